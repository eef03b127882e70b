// Feeds arbitrary TAB-separated sound lists to the list readers and to a
// static sound load, in a game folder with two sound files beside a sound
// outside it. The entries read in one pass are the entries read one by one,
// and joined with TABs they give the list back; every entry is looked up
// through the lookup of game-named files, which finds only the folder's own
// files.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/hostfile.h"
#include "platform/text.h"
#include "sound/sound.h"
#include "tools/sound_fixtures.h"

namespace {

namespace fs = std::filesystem;

fs::path& Root() {
  static fs::path root;
  return root;
}

void RootRemove() {
  std::error_code ec;
  if (!Root().empty()) fs::remove_all(Root(), ec);
}

std::vector<uint8_t>& Inside(int i) {
  static std::vector<uint8_t> files[2];
  return files[i];
}

// Whether the text ends in a TAB that is a character of its own.
bool EndsInTab(const std::string& text) {
  bool tab = false;
  for (size_t i = 0; i < text.size(); i += kiru::SjisCharLength(text.c_str() + i)) tab = text[i] == '\t';
  return tab;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/kiru-sound-list-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  Root() = folder;
  std::atexit(RootRemove);
  fs::create_directories(Root() / "game" / "Voice");
  const int16_t a[] = {1, 2, 3, 4};
  const int16_t b[] = {5, 6};
  const int16_t out[] = {9, 9, 9};
  Inside(0) = kiru::fixtures::WaveImage(a, sizeof a, 1, 22050);
  Inside(1) = kiru::fixtures::WaveImage(b, sizeof b, 2, 44100);
  if (!kiru::HostFileReplaceHostPath((Root() / "game" / "a.wav").string(), Inside(0)) ||
      !kiru::HostFileReplaceHostPath((Root() / "game" / "Voice" / "B.wav").string(), Inside(1)) ||
      !kiru::HostFileReplaceHostPath((Root() / "out.wav").string(),
                                     kiru::fixtures::WaveImage(out, sizeof out, 1, 8000))) {
    std::abort();
  }
  if (::chdir((Root() / "game").c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kiru::VirtualClock clock(1000);
  static kiru::ScopedClockOverride useClock(&clock);
  static kiru::SoundManager* manager = [] {
    if (!kiru::AudioDeviceOpenTest(false)) std::abort();
    kiru::SoundDeviceModeSet(kiru::kSoundDeviceDirect);
    return new kiru::SoundManager();
  }();

  // A list is a script's text: it ends at its first NUL.
  std::string list(reinterpret_cast<const char*>(data), size);
  list.resize(std::strlen(list.c_str()));

  const std::vector<std::string> entries = kiru::SoundListEntries(list);
  if (kiru::SoundListEntryCount(list) != static_cast<int32_t>(entries.size())) std::abort();
  std::string joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string one;
    if (!kiru::SoundListEntry(list, static_cast<int32_t>(i), one) || one != entries[i]) std::abort();
    if (i > 0) joined += '\t';
    joined += entries[i];
  }
  std::string none = "x";
  if (kiru::SoundListEntry(list, static_cast<int32_t>(entries.size()), none) || !none.empty()) std::abort();
  if (EndsInTab(list)) joined += '\t';
  if (joined != list) std::abort();
  const int32_t tabs = kiru::SoundListTabCount(list);
  if (tabs != (entries.empty() ? 0 : static_cast<int32_t>(entries.size()) - 1 + (EndsInTab(list) ? 1 : 0))) {
    std::abort();
  }

  for (const std::string& entry : entries) {
    std::vector<uint8_t> image;
    if (kiru::SoundFileRead(entry, image) && image != Inside(0) && image != Inside(1)) std::abort();
  }
  auto sound = kiru::SoundManagerCreate(*manager, 1);
  sound->Load(list);
  kiru::SoundManagerDeleteAll(*manager);
  return 0;
}
