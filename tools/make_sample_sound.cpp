// Makes the sample game's sounds: "music.ogg", twelve seconds of soft chords
// and an arpeggio that loop without a seam (Ogg Vorbis, streamed by the
// game), and "click.wav", a short chime (mono, 22050 Hz).
//
// Usage: make_sample_sound FOLDER
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/file_write.h"
#include "tools/sound_fixtures.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

double NoteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// Adds a note with a soft attack and release. The track is a loop: a note
// that rings on past its end goes on at its start, so the last sample leads
// into the first as any two samples of the track do.
void AddNote(std::vector<double>& left, std::vector<double>& right, double start, double length, double hz,
             double level, double pan) {
  const auto first = static_cast<size_t>(start * kRate);
  const auto count = static_cast<size_t>(length * kRate);
  for (size_t i = 0; i < count && i < left.size(); ++i) {
    const size_t at = (first + i) % left.size();
    const double t = static_cast<double>(i) / kRate;
    const double attack = std::min(1.0, t / 0.08);
    const double release = std::min(1.0, (length - t) / 0.6);
    const double env = attack * std::max(0.0, release) * std::exp(-t * 0.6);
    const double v = level * env * (std::sin(2 * kPi * hz * t) + 0.25 * std::sin(4 * kPi * hz * t));
    left[at] += v * (1.0 - pan);
    right[at] += v * pan;
  }
}

std::vector<int16_t> Music() {
  constexpr double kBar = 3.0;
  // C, A minor, F, G: root position triads, semitones from A4.
  const int chords[4][3] = {{-9, -5, -2}, {-12, -9, -5}, {-16, -12, -9}, {-14, -10, -7}};
  const size_t frames = static_cast<size_t>(4 * kBar * kRate);
  std::vector<double> left(frames), right(frames);
  for (int bar = 0; bar < 4; ++bar) {
    const double start = bar * kBar;
    for (int n = 0; n < 3; ++n) {
      AddNote(left, right, start, kBar, NoteHz(chords[bar][n] - 12), 0.16, 0.3 + 0.2 * n);
    }
    for (int step = 0; step < 8; ++step) {
      const int note = chords[bar][step % 3] + (step >= 3 && step < 6 ? 12 : 0);
      AddNote(left, right, start + step * kBar / 8, 0.9, NoteHz(note), 0.11, step % 2 == 0 ? 0.35 : 0.65);
    }
  }
  std::vector<int16_t> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    out[2 * i] = static_cast<int16_t>(std::lround(std::clamp(left[i], -1.0, 1.0) * 32767));
    out[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(right[i], -1.0, 1.0) * 32767));
  }
  return out;
}

std::vector<int16_t> Click() {
  constexpr int kClickRate = 22050;
  const size_t frames = kClickRate / 8;
  std::vector<int16_t> out(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kClickRate;
    const double v =
        0.35 * std::exp(-t * 40.0) * (std::sin(2 * kPi * 1568.0 * t) + 0.5 * std::sin(2 * kPi * 2349.0 * t));
    out[i] = static_cast<int16_t>(std::lround(v * 32767));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_sound FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<uint8_t> music = kiru::fixtures::OggVorbisEncode(Music(), 2, kRate, 0.1f);
  const std::vector<uint8_t> click = kiru::fixtures::WaveImage16(Click(), 1, 22050);
  if (music.empty() || !kiru::tools::FileWrite(folder + "/music.ogg", music) ||
      !kiru::tools::FileWrite(folder + "/click.wav", click)) {
    std::fprintf(stderr, "make_sample_sound: cannot write the sounds into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
