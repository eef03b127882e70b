// The device set-up, the sound lock, and the helpers every sound object uses:
// volume curves, fade rates, file reading and TAB lists.
//
// Threads: SoundDeviceInit and SoundDeviceShutdown run on the main thread
// before the game thread starts and after it has ended. Init starts the fade
// timer (both device kinds) and, when the audio device opens, the stream
// thread; shutdown stops them in that order and closes the device.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "shell/application.h"
#include "shell/game_file.h"
#include "shell/util.h"
#include "sound/sound.h"

namespace kiru {

namespace {

std::atomic<int32_t> g_soundDeviceMode{kSoundDeviceNone};

}  // namespace

RecursiveLock& SoundLockGet() {
  // Lives until the process ends; a release may wake the fade timer.
  static RecursiveLock* lock = [] {
    auto* made = new RecursiveLock;
    made->ReleaseHookSet(&SoundTimerLockReleased, nullptr);
    return made;
  }();
  return *lock;
}

int32_t SoundDeviceMode() { return g_soundDeviceMode.load(std::memory_order_acquire); }

void SoundDeviceModeSet(int32_t mode) { g_soundDeviceMode.store(mode); }

bool SoundDeviceInit(MessageTarget* applicationWindow, int32_t deviceType) {
  g_soundDeviceMode.store(kSoundDeviceNone);
  SoundTimerStart();
  if (deviceType == kSoundDeviceNone) return true;
  if (deviceType != kSoundDeviceDirect) return false;
  if (!DirectSoundInit(applicationWindow)) return false;
  g_soundDeviceMode.store(kSoundDeviceDirect);
  return true;
}

void SoundDeviceShutdown() {
  SoundTimer& timer = SoundTimerGet();
  timer.ThreadStopWithEvent(timer.TimerEvent);
  if (SoundDeviceMode() == kSoundDeviceDirect) DirectSoundShutdown();
  g_soundDeviceMode.store(kSoundDeviceNone);
}

bool DirectSoundInit(MessageTarget*) {
  if (!AudioDeviceOpen()) return false;
  SoundStreamThreadStart();
  return true;
}

void DirectSoundShutdown() {
  SoundStreamThread& stream = SoundStreamThreadGet();
  stream.ThreadStopWithEvent(stream.WakeEvent);
  AudioDeviceClose();
}

bool DirectSoundBufferWrite(AudioBuffer* buffer, uint32_t offset, const void* data, uint32_t size) {
  return buffer != nullptr && buffer->Write(offset, data, size);
}

int32_t SoundVolumeToDecibels(int32_t effective, bool logarithmic) {
  if (effective <= 0) return kAudioVolumeMin;
  if (effective >= 1000) return kAudioVolumeMax;
  const double db = logarithmic ? std::log10(static_cast<double>(effective)) * 3333.333333333333 - 10000.0
                                : effective * 10.0 - 10000.0;
  return static_cast<int32_t>(std::trunc(db));
}

double SoundFadeRate(double delta, double ms) {
  if (ms <= 0 || delta == 0) return kSoundFadeImmediate;
  return delta / ms;
}

double SoundFadeRateNonZero(double rate) { return rate == 0 || std::isnan(rate) ? kSoundFadeImmediate : rate; }

bool SoundFileRead(const std::string& name, std::vector<uint8_t>& image) {
  image.clear();
  if (name.empty()) return false;
  return GameFileLoad(name, image);
}

bool SoundListEntry(const std::string& list, int32_t index, std::string& entry) {
  entry.clear();
  if (index < 0) return false;
  const int length = StringFieldGet(list.c_str(), nullptr, 0, '\t', index);
  if (length <= 0) return false;
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  StringFieldGet(list.c_str(), buffer.data(), buffer.size(), '\t', index);
  entry = buffer.data();
  return true;
}

std::vector<std::string> SoundListEntries(const std::string& list) {
  std::vector<std::string> entries;
  const char* p = list.c_str();
  // An entry starts at the start of the text and after every TAB; one that
  // starts at the end of the text is none.
  while (*p != '\0') {
    const char* tab = StringCharFind(p, '\t');
    const char* end = tab != nullptr ? tab : p + std::strlen(p);
    entries.emplace_back(p, end);
    if (tab == nullptr) break;
    p = tab + 1;
  }
  return entries;
}

int32_t SoundListEntryCount(const std::string& list) {
  int32_t count = 0;
  for (const char* p = list.c_str(); *p != '\0'; ++p) {
    ++count;
    p = StringCharFind(p, '\t');
    if (p == nullptr) break;
  }
  return count;
}

int32_t SoundListTabCount(const std::string& list) {
  int32_t count = 0;
  for (const char* p = list.c_str(); (p = StringCharFind(p, '\t')) != nullptr; ++p) ++count;
  return count;
}

bool SoundImageDecode(const std::vector<uint8_t>& image, WaveFormat& format, std::vector<uint8_t>& samples) {
  samples.clear();
  if (SoundImageHasMagic(image.data(), image.size(), "RIFF")) {
    WaveMemoryParse(image.data(), image.size(), format, samples);
  } else if (SoundImageHasMagic(image.data(), image.size(), "Ogg")) {
    OggMemoryDecode(image.data(), image.size(), format, samples);
  }
  return !samples.empty();
}

bool SoundSilentListContains(int32_t soundNumber) {
  const std::vector<int32_t>& list = ApplicationGet().SoundSilentList;
  return soundNumber >= 0 && std::find(list.begin(), list.end(), soundNumber) != list.end();
}

}  // namespace kiru
