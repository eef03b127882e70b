// WAV parsing and Ogg Vorbis decoding from memory, on images made by the
// tests: hostile WAV chunks, and Ogg Vorbis files encoded here with exact
// lengths.
#include "sound/decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "tools/sound_fixtures.h"

namespace kiru {
namespace {

namespace fx = fixtures;
using Bytes = std::vector<uint8_t>;

// Copies exactly four bytes without the terminator, so the text must have at least four
// characters; "fmt " needs its trailing space.
Bytes Tag(const char* t) { return Bytes(t, t + 4); }

// RIFF numbers are little-endian, whatever the byte order of the host.
Bytes U32(uint32_t v) {
  Bytes b(4);
  LeU32Put(b.data(), v);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A format chunk body: tag, channels, rate, bytes per second, align, bits.
Bytes FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size) {
  // The size must be at least 16, because the fields below fill bytes 0 to 15. With 18, the last
  // two bytes stay zero.
  Bytes b(size, 0);
  LeU16Put(b.data(), tag);
  LeU16Put(b.data() + 2, channels);
  LeU32Put(b.data() + 4, rate);
  // For two channels of 16 bits at 44100 this gives 176400 bytes per second, and the alignment
  // below is 4.
  LeU32Put(b.data() + 8, rate * channels * bits / 8);
  LeU16Put(b.data() + 12, static_cast<uint16_t>(channels * bits / 8));
  LeU16Put(b.data() + 14, bits);
  return b;
}

// The stated size is separate from the body so that a case can claim a wrong length. No padding is
// added: an odd chunk has to bring its own pad byte, as the body {9, 0} with size 1 does.
Bytes Chunk(const char* id, const Bytes& body, uint32_t statedSize) { return Cat({Tag(id), U32(statedSize), body}); }
Bytes Chunk(const char* id, const Bytes& body) { return Chunk(id, body, static_cast<uint32_t>(body.size())); }

// The checksum of an Ogg page (its checksum field taken as 0).
uint32_t OggPageCrc(const uint8_t* page, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    // Bytes 22 to 25 hold the checksum itself and count as zero while it is computed.
    const uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
    crc ^= static_cast<uint32_t>(byte) << 24;
    // Works from the highest bit down, with a start value of 0 and no final inversion, as Ogg
    // requires; the more common reflected CRC-32 would give other values.
    for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The RIFF size leaves out its own 8 bytes but includes the 4 of "WAVE".
Bytes Riff(const Bytes& inside) {
  return Cat({Tag("RIFF"), U32(static_cast<uint32_t>(4 + inside.size())), Tag("WAVE"), inside});
}

// The parser returns true even for images it refuses, so a caller has to tell a refusal by the
// empty samples.
TEST(WaveMemoryParseTest, HostileImages) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes fmt16 = Chunk("fmt ", FormatBody(1, 2, 44100, 16, 16));
  struct Case {
    const char* name;
    Bytes image;
    size_t samples;  // 0: refused
  };
  // The format chunk must come first, so a LIST before it is refused, while chunks between format
  // and data are skipped. A data size beyond the end is cut to the 8 bytes present. A skip of
  // 0xFFFFFFFF must end the search instead of wrapping round to the data chunk behind it.
  const Case cases[] = {
      {"plain", Riff(Cat({fmt16, Chunk("data", data)})), 8},
      {"18-byte format", Riff(Cat({Chunk("fmt ", FormatBody(1, 2, 44100, 16, 18)), Chunk("data", data)})), 8},
      {"a chunk between", Riff(Cat({fmt16, Chunk("fact", {0, 0, 0, 0}), Chunk("data", data)})), 8},
      {"odd chunk padded", Riff(Cat({fmt16, Chunk("junk", {9, 0}, 1), Chunk("data", data)})), 8},
      {"LIST first", Riff(Cat({Chunk("LIST", Cat({Tag("INFO")})), fmt16, Chunk("data", data)})), 0},
      {"not PCM", Riff(Cat({Chunk("fmt ", FormatBody(3, 2, 44100, 32, 16)), Chunk("data", data)})), 0},
      {"no data chunk", Riff(fmt16), 0},
      {"not WAVE", Cat({Tag("RIFF"), U32(20), Tag("AVI "), fmt16}), 0},
      {"data larger than the file", Riff(Cat({fmt16, Chunk("data", data, 0xFFFFFFF0u)})), 8},
      {"format cut short", Cat({Tag("RIFF"), U32(20), Tag("WAVE"), Tag("fmt "), U32(16), Bytes{1, 0, 2, 0}}), 0},
      {"huge chunk skipped past the end", Riff(Cat({fmt16, Chunk("junk", data, 0xFFFFFFFFu), Chunk("data", data)})), 0},
      {"tiny", Tag("RIFF"), 0},
      {"empty", Bytes{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaveFormat format;
    // The old content must be gone afterwards, also when the image is refused.
    Bytes samples = {42};
    EXPECT_TRUE(WaveMemoryParse(c.image.data(), c.image.size(), format, samples));
    EXPECT_EQ(samples.size(), c.samples);
    if (c.samples > 0) {
      EXPECT_EQ(samples, data);
      EXPECT_EQ(format.FormatTag, 1);
      EXPECT_EQ(format.Channels, 2);
      EXPECT_EQ(format.SamplesPerSec, 44100u);
      EXPECT_EQ(format.BlockAlign, 4);
      EXPECT_EQ(format.BitsPerSample, 16);
    }
  }
  // A 16-byte format chunk last in a file that ends right after it: the 18
  // bytes read cross the end of the file.
  const Bytes shortFile = Riff(fmt16);
  WaveFormat format;
  Bytes samples;
  // The image has 12 + 8 + 16 = 36 bytes and only 35 are passed. The format body starts at byte
  // 20, so 18 bytes from there would reach 38.
  WaveMemoryParse(shortFile.data(), shortFile.size() - 1, format, samples);
  EXPECT_TRUE(samples.empty());
}

TEST(OggMemoryTest, LengthsFormatsAndTheStream) {
  struct Case {
    int channels;
    int rate;
    size_t frames;
  };
  // The 1234 frames do not fill whole Vorbis blocks, so the decoder must cut the last block to the
  // exact length.
  for (const Case c : {Case{1, 22050, 44100}, Case{2, 44100, 44100}, Case{2, 32000, 1234}}) {
    SCOPED_TRACE(std::to_string(c.channels) + "ch " + std::to_string(c.rate));
    const std::vector<int16_t> tone = fx::ToneSamples(c.frames, c.channels, c.rate, 440, 0.5);
    const Bytes ogg = fx::OggVorbisEncode(tone, c.channels, c.rate);
    ASSERT_FALSE(ogg.empty());
    WaveFormat format;
    Bytes samples;
    ASSERT_TRUE(OggMemoryDecode(ogg.data(), ogg.size(), format, samples));
    EXPECT_EQ(format.FormatTag, 1);
    EXPECT_EQ(format.Channels, c.channels);
    EXPECT_EQ(format.SamplesPerSec, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(format.AvgBytesPerSec, static_cast<uint32_t>(2 * c.rate * c.channels));
    EXPECT_EQ(format.BlockAlign, 2 * c.channels);
    EXPECT_EQ(format.BitsPerSample, 16);
    // A frame holds one 16-bit sample per channel: 1234 stereo frames make 4936 bytes.
    EXPECT_EQ(samples.size(), c.frames * c.channels * 2);

    Bytes wave;
    const int64_t n = OggMemoryToWave(ogg.data(), ogg.size(), wave);
    // The header takes 12 bytes for RIFF and WAVE, 8 + 18 for the format chunk and 8 for the data
    // chunk's head, 46 in all. The RIFF size omits the first 8, hence the 38 below.
    ASSERT_EQ(n, static_cast<int64_t>(samples.size() + 46));
    ASSERT_EQ(wave.size(), static_cast<size_t>(n));
    const uint8_t* h = wave.data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 4), "RIFF");
    EXPECT_EQ(LeU32At(h + 4), samples.size() + 38);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 8), 8), "WAVEfmt ");
    EXPECT_EQ(LeU32At(h + 16), 18u);
    EXPECT_EQ(LeU16At(h + 20), 1);
    EXPECT_EQ(LeU16At(h + 22), c.channels);
    EXPECT_EQ(LeU32At(h + 24), static_cast<uint32_t>(c.rate));
    EXPECT_EQ(LeU32At(h + 28), static_cast<uint32_t>(c.rate * c.channels * 2));
    EXPECT_EQ(LeU16At(h + 32), 2 * c.channels);
    EXPECT_EQ(LeU16At(h + 34), 16);
    EXPECT_EQ(LeU16At(h + 36), 18);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 38), 4), "data");
    EXPECT_EQ(LeU32At(h + 42), samples.size());
    EXPECT_EQ(std::memcmp(h + 46, samples.data(), samples.size()), 0);
    // The WAVE image parses back to the same samples.
    WaveFormat back;
    Bytes parsed;
    WaveMemoryParse(wave.data(), wave.size(), back, parsed);
    EXPECT_EQ(parsed, samples);

    OggMemoryStream stream;
    ASSERT_TRUE(OggMemoryStreamOpen(stream, ogg.data(), ogg.size()));
    uint64_t total = 0;
    OggMemoryStreamFormatGet(stream, format, &total);
    // The stream states its total in bytes, not in frames.
    EXPECT_EQ(total, samples.size());
    // The buffer is 100 bytes too large on purpose: the read must stop at the end with a short
    // count, and the next one must give 0.
    Bytes read(samples.size() + 100);
    EXPECT_EQ(OggMemoryStreamRead(stream, read.data(), static_cast<int32_t>(read.size())),
              static_cast<int32_t>(samples.size()));
    EXPECT_EQ(std::memcmp(read.data(), samples.data(), samples.size()), 0);
    EXPECT_EQ(OggMemoryStreamRead(stream, read.data(), 100), 0);
    // After the end was reached, a rewind must deliver the first bytes again.
    OggMemoryStreamRewind(stream);
    ASSERT_EQ(OggMemoryStreamRead(stream, read.data(), 1000), 1000);
    EXPECT_EQ(std::memcmp(read.data(), samples.data(), 1000), 0);
    OggMemoryStreamClose(stream);
  }
}

TEST(OggMemoryTest, DamagedFiles) {
  // Noise: many audio pages, which outweigh the headers.
  std::vector<int16_t> tone(2 * 44100);
  // A fixed seed makes the noise, and so the encoded file, the same on each run. The samples lie
  // between -6000 and 5999; the cast to a signed type comes before the subtraction so that it can
  // go below zero.
  uint32_t seed = 1;
  for (int16_t& s : tone) {
    seed = seed * 1103515245u + 12345u;
    s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % 12000 - 6000);
  }
  const Bytes ogg = fx::OggVorbisEncode(tone, 1, 44100);
  WaveFormat format;
  Bytes samples;
  Bytes wave;

  // Not Ogg at all, and too short to be anything.
  for (const Bytes& junk : {Bytes{'O', 'g'}, Bytes(100, 7), Bytes{}}) {
    EXPECT_FALSE(OggMemoryDecode(junk.data(), junk.size(), format, samples));
    EXPECT_TRUE(samples.empty());
    // The capture starts after the decode and covers only the conversion, whose message on stderr
    // is compared word for word.
    testing::internal::CaptureStderr();
    EXPECT_EQ(OggMemoryToWave(junk.data(), junk.size(), wave), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Input does not appear to be an Ogg bitstream.\n");
  }

  // Cut in the middle: the decoder delivers what is there, no more.
  const Bytes half(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(ogg.size() / 2));
  // A truncated file still counts as decoded, so success alone does not mean that the audio is
  // complete.
  ASSERT_TRUE(OggMemoryDecode(half.data(), half.size(), format, samples));
  EXPECT_GT(samples.size(), 0u);
  EXPECT_LT(samples.size(), tone.size() * 2);

  // One page taken out of the middle: a hole, stepped over.
  std::vector<size_t> pages;
  for (size_t i = 0; i + 4 <= ogg.size(); ++i) {
    if (std::memcmp(ogg.data() + i, "OggS", 4) == 0) pages.push_back(i);
  }
  // With at least seven pages the middle one lies behind the header pages, which the decoder
  // cannot do without, and has a page after it.
  ASSERT_GT(pages.size(), 6u);
  const size_t cut = pages.size() / 2;
  Bytes holed(ogg.begin(), ogg.begin() + static_cast<std::ptrdiff_t>(pages[cut]));
  holed.insert(holed.end(), ogg.begin() + static_cast<std::ptrdiff_t>(pages[cut + 1]), ogg.end());
  ASSERT_TRUE(OggMemoryDecode(holed.data(), holed.size(), format, samples));
  // The tone has 88200 samples of 2 bytes, so its sample count equals half of the full length in
  // bytes.
  EXPECT_GT(samples.size(), tone.size());  // more than half: decoding went on after the hole
  EXPECT_LE(samples.size(), tone.size() * 2);
  EXPECT_GT(OggMemoryToWave(holed.data(), holed.size(), wave), static_cast<int64_t>(tone.size()) + 46);

  // A last page that claims an absurd length: the decode is bounded by what
  // really decodes.
  Bytes lying = ogg;
  const size_t last = pages.back();
  // Bytes 6 to 13 of a page hold its 64-bit end position, low half first, which becomes
  // 0x0000FFFFFFFFFFF0 frames.
  LeU32Put(lying.data() + last + 6, 0xFFFFFFF0u);
  LeU32Put(lying.data() + last + 10, 0x0000FFFFu);
  // The checksum has to be written last, since it covers the changed position; with the old one
  // the decoder would drop the page. The last page runs to the end of the file, which gives its
  // size.
  LeU32Put(lying.data() + last + 22, OggPageCrc(lying.data() + last, lying.size() - last));
  OggMemoryStream stream;
  ASSERT_TRUE(OggMemoryStreamOpen(stream, lying.data(), lying.size()));
  uint64_t claimed = 0;
  OggMemoryStreamFormatGet(stream, format, &claimed);
  // Opening the stream takes over the false length, so the total is only a claim and no basis for
  // reserving memory.
  EXPECT_GT(claimed, uint64_t(1) << 40);
  ASSERT_TRUE(OggMemoryDecode(lying.data(), lying.size(), format, samples));
  EXPECT_GE(samples.size(), tone.size() * 2);
  EXPECT_LE(samples.size(), tone.size() * 2 + 8192);  // the last block is no longer cut
  // The capacity shows that the output grew with the decoded data and was not reserved from the
  // claimed length.
  EXPECT_LT(samples.capacity(), size_t(8) << 20);
}

}  // namespace
}  // namespace kiru
