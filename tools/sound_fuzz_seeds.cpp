// Writes the seed files of the WAV and Ogg Vorbis fuzz targets into a folder
// (default fuzz/corpus): wave_fuzz/ with PCM files of both format chunk
// sizes, 8-bit mono and a file whose first chunk is not the format, and
// ogg_fuzz/ with short mono and stereo Ogg Vorbis files.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/file_write.h"
#include "tools/sound_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fx = kiru::fixtures;

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "fuzz/corpus";
  ::mkdir((root + "/wave_fuzz").c_str(), 0777);
  ::mkdir((root + "/ogg_fuzz").c_str(), 0777);
  bool ok = true;
  const std::vector<int16_t> stereo = fx::ToneSamples(64, 2, 44100, 440, 0.5);
  const std::vector<int16_t> mono = fx::ToneSamples(48, 1, 22050, 440, 0.5);
  ok &= kiru::tools::FileWrite(root + "/wave_fuzz/pcm16_stereo.wav", fx::WaveImage16(stereo, 2, 44100));
  ok &= kiru::tools::FileWrite(root + "/wave_fuzz/pcm16_fmt18.wav",
                               fx::WaveImage(mono.data(), mono.size() * 2, 1, 22050, 16, 18));
  Bytes eight(37);
  for (size_t i = 0; i < eight.size(); ++i) eight[i] = static_cast<uint8_t>(128 + (i % 7) * 9);
  ok &= kiru::tools::FileWrite(root + "/wave_fuzz/pcm8_mono_odd.wav",
                               fx::WaveImage(eight.data(), eight.size(), 1, 11025, 8));
  // "LIST" before "fmt ": refused.
  Bytes list = fx::WaveImage16(mono, 1, 22050);
  const Bytes info = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
  list.insert(list.begin() + 12, info.begin(), info.end());
  ok &= kiru::tools::FileWrite(root + "/wave_fuzz/list_first.wav", list);
  ok &= kiru::tools::FileWrite(root + "/ogg_fuzz/mono.ogg",
                               fx::OggVorbisEncode(fx::ToneSamples(2205, 1, 22050, 330, 0.4), 1, 22050));
  ok &= kiru::tools::FileWrite(root + "/ogg_fuzz/stereo.ogg",
                               fx::OggVorbisEncode(fx::ToneSamples(4410, 2, 44100, 660, 0.4), 2, 44100));
  if (!ok) {
    std::fprintf(stderr, "sound_fuzz_seeds: cannot write into %s\n", root.c_str());
    return 1;
  }
  return 0;
}
