// Sound files made from generated samples: tones, RIFF WAVE images and Ogg
// Vorbis files encoded with libvorbisenc (link PkgConfig::VORBISENC). Used by
// the sample game's generator, the sound tests, the fuzz seeds and the
// benchmarks.
#pragma once

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kiru::fixtures {

// `frames` frames of a sine tone (interleaved, every channel the same).
inline std::vector<int16_t> ToneSamples(size_t frames, int channels, int rate, double hz, double amplitude) {
  std::vector<int16_t> out(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    // The phase is computed from `i` each time, so no rounding error builds up. At 1000 Hz and
    // rate 8000, frame 2 is the peak, 32767 for amplitude 1. Amplitudes beyond 1 would not fit 16
    // bits.
    const double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * static_cast<double>(i) / rate);
    const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
    for (int c = 0; c < channels; ++c) out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = s;
  }
  return out;
}

// Writes the low `bytes` bytes of `v`, lowest first: 44100 (0xAC44) in 2 bytes gives 0x44, 0xAC.
inline void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

inline void PutBytes(std::vector<uint8_t>& out, const void* data, size_t n) {
  const size_t at = out.size();
  out.resize(at + n);
  // With n = 0 `data` may be null, which memcpy does not allow.
  if (n > 0) std::memcpy(out.data() + at, data, n);
}

// A RIFF WAVE image: "fmt " chunk of `formatSize` bytes (16 or 18), then the
// "data" chunk with the raw sample bytes.
inline std::vector<uint8_t> WaveImage(const void* data, size_t bytes, int channels, int rate, int bits = 16,
                                      uint32_t formatSize = 16) {
  std::vector<uint8_t> out;
  // Bytes of one frame over all channels: 4 for 16-bit stereo.
  const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
  PutTag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field but includes the pad byte. For 100 data
  // bytes and a 16-byte format it is 136, in a file of 144.
  PutLe(out, static_cast<uint32_t>(4 + 8 + formatSize + 8 + bytes + (bytes & 1)), 4);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutLe(out, formatSize, 4);
  // Format tag 1 is plain PCM.
  PutLe(out, 1, 2);
  PutLe(out, static_cast<uint32_t>(channels), 2);
  PutLe(out, static_cast<uint32_t>(rate), 4);
  PutLe(out, static_cast<uint32_t>(rate) * align, 4);
  PutLe(out, align, 2);
  PutLe(out, static_cast<uint32_t>(bits), 2);
  // The 18-byte form ends in a zero extension size.
  for (uint32_t i = 16; i < formatSize; ++i) out.push_back(0);
  PutTag(out, "data");
  // States the length without the pad byte that an odd count gets below.
  PutLe(out, static_cast<uint32_t>(bytes), 4);
  PutBytes(out, data, bytes);
  if (bytes & 1) out.push_back(0);
  return out;
}

inline std::vector<uint8_t> WaveImage16(const std::vector<int16_t>& samples, int channels, int rate) {
  return WaveImage(samples.data(), samples.size() * 2, channels, rate);
}

// An Ogg Vorbis file of the samples (interleaved 16-bit); its decoded length
// is exactly `frames`. Empty when the encoder refuses the settings.
inline std::vector<uint8_t> OggVorbisEncode(const int16_t* samples, size_t frames, int channels, int rate,
                                            float quality = 0.3f, int serial = 1) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    // Only `vi` exists yet, so it alone is cleared.
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  ogg_page og;
  ogg_packet op;
  // Copies the page at once, since `og` points into the stream's own memory, which later calls
  // reuse.
  auto page = [&] {
    PutBytes(out, og.header, static_cast<size_t>(og.header_len));
    PutBytes(out, og.body, static_cast<size_t>(og.body_len));
  };
  {
    ogg_packet header, comment, codebook;
    // Vorbis needs these three packets first and in this order. The flush after them ends the
    // page, so that sound data starts on a new one.
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &codebook);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &codebook);
    while (ogg_stream_flush(&os, &og) != 0) page();
  }
  // Runs after each block of input and once at the end: it encodes the blocks that are complete
  // and writes out the pages that have filled up.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) page();
      }
    }
  };
  constexpr size_t kChunk = 1024;
  for (size_t done = 0; done < frames;) {
    const size_t n = frames - done < kChunk ? frames - done : kChunk;
    // One float array per channel, to be filled and then reported with vorbis_analysis_wrote.
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) {
        // Splits the interleaved samples by channel and scales them: -32768 becomes -1.0.
        buffer[c][i] = samples[(done + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
      }
    }
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    drain();
    done += n;
  }
  // Zero samples mark the end. The encoder then finishes its last blocks and marks the final
  // packet so that a decoder trims the padding.
  vorbis_analysis_wrote(&vd, 0);
  // Collects the last packets; the flush after it writes the partly filled page that pageout holds
  // back.
  drain();
  while (ogg_stream_flush(&os, &og) != 0) page();
  // Torn down in reverse order of setup, `vi` last because the encoder state refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

inline std::vector<uint8_t> OggVorbisEncode(const std::vector<int16_t>& samples, int channels, int rate,
                                            float quality = 0.3f, int serial = 1) {
  // Turns the number of values into frames: 2000 stereo values are 1000 frames. An incomplete last
  // frame is dropped.
  return OggVorbisEncode(samples.data(), samples.size() / static_cast<size_t>(channels), channels, rate, quality,
                         serial);
}

}  // namespace kiru::fixtures
