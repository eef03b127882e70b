// Makes movie files from generated pictures and sound (tools/movie_writer.h).
//
// Usage:
//   make_movie sample FOLDER
//       the bundled game's opening movie, FOLDER/opening.mpg: four seconds of
//       an evening sky in which the sun sets and the first stars come out,
//       over a soft chord that swells and fades (320 x 240, 25 pictures a
//       second, MPEG-1 video and MPEG audio layer 2)
//   make_movie solid FILE [WIDTH HEIGHT SECONDS]
//       a tiny movie as the tests make them: red, green and blue pictures,
//       one colour a second, and a 440 Hz tone (default 32 x 32, 3 seconds)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/movie_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

uint32_t Mix(uint32_t a, uint32_t b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double ca = (a >> shift) & 0xFF;
    const double cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

// The evening sky at `seconds` of four: the sky darkens from orange to
// violet, the sun sinks below the hills and stars come out.
void Sky(int32_t width, int32_t height, double seconds, std::vector<uint32_t>& rgb) {
  const double t = seconds / 4.0;
  const uint32_t top = Mix(0xF08040, 0x302060, t);
  const uint32_t horizon = Mix(0xFFD080, 0xC05070, t);
  const double sunX = width * 0.62;
  const double sunY = height * (0.35 + 0.45 * t);
  const double sunR = height * 0.09;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double hillTop = height * 0.78 + height * 0.05 * std::sin(x * 2 * kPi / width * 1.5);
      uint32_t c = Mix(top, horizon, static_cast<double>(y) / (height * 0.8));
      const double dx = x - sunX;
      const double dy = y - sunY;
      if (dx * dx + dy * dy < sunR * sunR) c = Mix(0xFFF0C0, 0xFF9050, t);
      // Stars: a fixed scatter, brighter as the sky darkens.
      const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
      if (y < hillTop && hash % 611 == 0 && t > 0.4) c = Mix(c, 0xFFFFF0, (t - 0.4) / 0.6);
      if (y >= hillTop) c = Mix(0x403020, 0x101018, t);
      rgb[static_cast<size_t>(y) * width + x] = c;
    }
  }
}

// A C major chord that swells in and fades out over four seconds.
double Chord(double seconds, int channel) {
  const double hz[] = {261.63, 329.63, 392.00, 523.25};
  const double env = std::min(1.0, seconds / 0.8) * std::clamp((4.0 - seconds) / 1.2, 0.0, 1.0);
  double v = 0;
  for (int i = 0; i < 4; ++i) {
    const double pan = channel == 0 ? 1.0 - 0.2 * i : 0.4 + 0.2 * i;
    v += pan * std::sin(2 * kPi * hz[i] * seconds + i);
  }
  return 0.12 * env * v;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  kiru::tools::MovieSpec spec;
  std::string file;
  if (mode == "sample" && argc == 3) {
    file = std::string(argv[2]) + "/opening.mpg";
    spec.width = 320;
    spec.height = 240;
    spec.seconds = 4.0;
    spec.videoBitRate = 600000;
    spec.picture = [&spec](int32_t, double seconds, std::vector<uint32_t>& rgb) {
      Sky(spec.width, spec.height, seconds, rgb);
    };
    spec.sound = Chord;
  } else if (mode == "solid" && (argc == 3 || argc == 6)) {
    file = argv[2];
    spec.seconds = 3.0;
    if (argc == 6) {
      spec.width = std::atoi(argv[3]);
      spec.height = std::atoi(argv[4]);
      spec.seconds = std::atof(argv[5]);
    }
  } else {
    std::fprintf(stderr, "usage: make_movie sample FOLDER | make_movie solid FILE [WIDTH HEIGHT SECONDS]\n");
    return 2;
  }
  std::string why;
  if (!kiru::tools::MovieWrite(file, spec, &why)) {
    std::fprintf(stderr, "make_movie: %s: %s\n", file.c_str(), why.c_str());
    return 1;
  }
  return 0;
}
