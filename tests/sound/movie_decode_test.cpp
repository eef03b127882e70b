// The movie decoder over tiny generated movies (tools/movie_writer.h): the
// pictures' colours second by second and their times, the tone, movies of
// one stream only, the picture size the caller asks for, and files that are
// no movie or are cut short or damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/movie_decode.h"
#include "support/temp_dir.h"
#include "tools/movie_writer.h"

namespace kiru {
namespace {

struct Decoded {
  std::vector<int64_t> pictureMs;
  std::vector<uint32_t> centreColour;  // the picture's middle pixel
  int32_t width = 0;
  int32_t height = 0;
  std::vector<int16_t> sound;
  int64_t firstSoundMs = -1;
};

Decoded DecodeAll(MovieDecoder& d) {
  Decoded r;
  MovieOutput out;
  out.picture = [&r](int64_t ms, int64_t, const uint32_t* pixels, int32_t width, int32_t height) {
    r.pictureMs.push_back(ms);
    r.centreColour.push_back(pixels[static_cast<size_t>(height / 2) * width + width / 2] & 0xFFFFFF);
    r.width = width;
    r.height = height;
  };
  out.sound = [&r](int64_t ms, const int16_t* samples, size_t frames) {
    if (r.firstSoundMs < 0) r.firstSoundMs = ms;
    r.sound.insert(r.sound.end(), samples, samples + 2 * frames);
  };
  for (int guard = 0; guard < 100000 && d.Step(out); ++guard) {
  }
  return r;
}

// Near a colour: each channel within a codec's rounding.
bool Near(uint32_t got, uint32_t want) {
  for (int shift = 0; shift <= 16; shift += 8) {
    if (std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 40) return false;
  }
  return true;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t frames) {
  double sum = 0;
  for (size_t i = from; i < from + frames; ++i) sum += static_cast<double>(s[2 * i]) * s[2 * i];
  return std::sqrt(sum / static_cast<double>(frames));
}

std::string Make(const test::TempDir& dir, const std::string& name, const tools::MovieSpec& spec) {
  const std::string path = dir.Path(name);
  std::string why;
  EXPECT_TRUE(tools::MovieWrite(path, spec, &why)) << why;
  return path;
}

TEST(MovieDecode, PicturesChangeColourEachSecondOverATone) {
  test::TempDir dir("kiru-movie");
  tools::MovieSpec spec;
  spec.seconds = 3.0;
  const std::string path = Make(dir, "solid.mpg", spec);
  std::string why;
  std::unique_ptr<MovieDecoder> d = MovieDecoder::Open(MovieSource::File(path), &why);
  ASSERT_NE(d, nullptr) << why;
  EXPECT_TRUE(d->HasVideo());
  EXPECT_TRUE(d->HasAudio());
  EXPECT_EQ(d->VideoWidth(), 32);
  EXPECT_EQ(d->VideoHeight(), 32);
  const Decoded r = DecodeAll(*d);
  EXPECT_TRUE(d->Finished());
  ASSERT_GE(r.pictureMs.size(), 70u);  // 25 a second for three seconds, give or take the codec's last ones
  for (size_t i = 1; i < r.pictureMs.size(); ++i) EXPECT_GT(r.pictureMs[i], r.pictureMs[i - 1]) << i;
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (size_t i = 0; i < r.pictureMs.size(); ++i) {
    const int64_t ms = r.pictureMs[i];
    if (ms % 1000 < 100 || ms % 1000 > 900) continue;  // the codec blends around a change
    EXPECT_TRUE(Near(r.centreColour[i], colours[std::min<int64_t>(ms / 1000, 2)]))
        << ms << " ms: " << std::hex << r.centreColour[i];
  }
  // A 440 Hz tone at half of full scale for about three seconds, resampled
  // to 44100 Hz stereo.
  const size_t frames = r.sound.size() / 2;
  EXPECT_NEAR(static_cast<double>(frames), 3.0 * kMovieAudioRate, 0.15 * kMovieAudioRate);
  ASSERT_GT(frames, 2 * kMovieAudioRate);
  EXPECT_NEAR(Rms(r.sound, kMovieAudioRate / 2, kMovieAudioRate), 0.5 * 32767 / std::sqrt(2.0), 2500);
  EXPECT_LT(r.firstSoundMs, 100);
}

TEST(MovieDecode, MoviesOfOneStreamAndThePictureSize) {
  test::TempDir dir("kiru-movie");
  struct Case {
    const char* name;
    bool video;
    bool audio;
  };
  for (const Case& c : {Case{"picture.mpg", true, false}, Case{"sound.mpg", false, true}}) {
    SCOPED_TRACE(c.name);
    tools::MovieSpec spec;
    spec.seconds = 1.0;
    spec.video = c.video;
    spec.audio = c.audio;
    const std::string path = Make(dir, c.name, spec);
    std::string why;
    std::unique_ptr<MovieDecoder> d = MovieDecoder::Open(MovieSource::File(path), &why);
    ASSERT_NE(d, nullptr) << why;
    EXPECT_EQ(d->HasVideo(), c.video);
    EXPECT_EQ(d->HasAudio(), c.audio);
    d->PictureSizeSet(64, 48);  // stretched over the window's picture
    const Decoded r = DecodeAll(*d);
    EXPECT_EQ(r.pictureMs.empty(), !c.video);
    EXPECT_EQ(r.sound.empty(), !c.audio);
    if (c.video) {
      EXPECT_EQ(r.width, 64);
      EXPECT_EQ(r.height, 48);
      EXPECT_TRUE(Near(r.centreColour.front(), 0xFF0000)) << std::hex << r.centreColour.front();
    }
  }
}

TEST(MovieDecode, WhatIsNoMovieIsRefusedAndADamagedOneEnds) {
  test::TempDir dir("kiru-movie");
  tools::MovieSpec spec;
  spec.seconds = 2.0;
  Make(dir, "good.mpg", spec);
  const std::vector<uint8_t> good = dir.Read("good.mpg");
  ASSERT_GT(good.size(), 4096u);
  // Refused: nothing, a missing file, a folder, text, a cut-off header.
  const std::vector<uint8_t> text = {'n', 'o', ' ', 'm', 'o', 'v', 'i', 'e'};
  EXPECT_EQ(MovieDecoder::Open(MovieSource::Memory(nullptr, 0)), nullptr);
  EXPECT_EQ(MovieDecoder::Open(MovieSource::Memory(text.data(), text.size())), nullptr);
  EXPECT_EQ(MovieDecoder::Open(MovieSource::File(dir.Path("missing.mpg"))), nullptr);
  EXPECT_EQ(MovieDecoder::Open(MovieSource::File(dir.MakeDir("folder.mpg"))), nullptr);
  EXPECT_EQ(MovieDecoder::Open(MovieSource::Memory(good.data(), 16)), nullptr);
  // Cut in half: the first half plays and the movie ends.
  {
    std::unique_ptr<MovieDecoder> d = MovieDecoder::Open(MovieSource::Memory(good.data(), good.size() / 2));
    ASSERT_NE(d, nullptr);
    const Decoded r = DecodeAll(*d);
    EXPECT_TRUE(d->Finished());
    EXPECT_FALSE(r.pictureMs.empty());
  }
  // Damaged all through after its headers: whatever decodes comes out, and
  // the movie ends.
  std::vector<uint8_t> damaged = good;
  uint32_t seed = 12345;
  for (size_t i = 2048; i < damaged.size(); i += 7) {
    seed = seed * 1103515245u + 12345u;
    damaged[i] = static_cast<uint8_t>(seed >> 16);
  }
  std::unique_ptr<MovieDecoder> d = MovieDecoder::Open(MovieSource::Memory(damaged.data(), damaged.size()));
  if (d != nullptr) {
    DecodeAll(*d);
    EXPECT_TRUE(d->Finished());
  }
}

}  // namespace
}  // namespace kiru
