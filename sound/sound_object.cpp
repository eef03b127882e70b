// Sound objects: static sounds, volume, stops and fades, and the kind made
// without an audio device. Streamed sounds are in sound_stream.cpp.
//
// Locks: every operation takes the sound lock for its whole run, except
// StopToFade and PauseToFade, which take it only to set the fade up and to
// finish it and sleep in between without it (the fade timer's tick, which
// needs the lock, lowers the volume meanwhile). A stream's Stop and Unload
// take the stream thread's table lock inside the sound lock; buffer calls
// take the mixer lock innermost.
#include <cmath>

#include "platform/clock.h"
#include "shell/application.h"
#include "sound/sound.h"

namespace kiru {

namespace {

bool DeviceOpen() { return AudioDeviceIsOpen(); }

}  // namespace

// Unload clears Name, so the new name is stored after it. Nothing is read here; for a static sound
// DirectSoundObject::Play loads the file when it finds no buffer.
bool SoundObject::NameSet(const std::string& name) {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  Unload();
  Name = name;
  return true;
}

bool SoundObject::PlayOnce() { return Play(false); }

// The kind is fixed when the object is made; a later change of the device mode does not convert
// it.
std::shared_ptr<SoundObject> SoundObjectMake() {
  if (SoundDeviceMode() == kSoundDeviceDirect) return std::make_shared<DirectSoundObject>();
  return std::make_shared<PlaySoundObject>();
}

// ---- DirectSoundObject ---------------------------------------------------------

DirectSoundObject::~DirectSoundObject() { Unload(); }

// Volume, SoundNumber and Manager are kept, so a sound loaded next plays at the volume set before.
bool DirectSoundObject::Unload() {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  Stop();
  // Stop returns early for sound 0, a closed device or a missing buffer and then leaves the stream
  // entry in place, so it is removed here, before the stream and the buffers go.
  if (StreamEvent) {
    SoundStreamThreadRemove(StreamEvent.get(), this);
    StreamEvent.reset();
  }
  if (OggStream) {
    if (OggStreaming) OggMemoryStreamClose(*OggStream);
    OggStream.reset();
  }
  OggStreaming = 0;
  Buffer.reset();
  PreviousBuffer.reset();
  Name.clear();
  FileImage = {};
  Pcm = {};
  FadeTarget = 0;
  StopAfterFade = 0;
  FadeRate = 0;
  DeleteAfterFade = 0;
  DeleteWhenFinished = 0;
  Loop = 0;
  Streaming = 0;
  LoopStartIndex = 0;
  CurrentFileIndex = 0;
  SilentHalfCount = 0;
  WriteOffset = 0;
  LastHalfStart = 0;
  return true;
}

bool DirectSoundObject::Load(const std::string& name) {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  Unload();
  Name = name;
  // Name is kept on the failing paths too, so a later Play can try the load again.
  if (SoundNumber == 0) return true;
  if (!DeviceOpen()) return false;
  StaticLoad();
  return Buffer != nullptr;
}

void DirectSoundObject::StaticLoad() {
  if (!DeviceOpen() || Buffer) return;
  WaveFormat format;
  std::vector<uint8_t> samples;
  std::vector<uint8_t> image;
  if (SoundListTabCount(Name) == 0) {
    SoundFileRead(Name, image);
    SoundImageDecode(image, format, samples);
  } else {
    // The files one after the other, joined byte for byte in the format of
    // the last one that gave samples.
    std::vector<uint8_t> part;
    for (const std::string& entry : SoundListEntries(Name)) {
      if (entry.empty()) continue;
      SoundFileRead(entry, image);
      WaveFormat partFormat;
      // A file that cannot be read or decoded is left out and the rest are still joined.
      if (!SoundImageDecode(image, partFormat, part)) continue;
      format = partFormat;
      samples.insert(samples.end(), part.begin(), part.end());
      // Drops an odd last byte, 7 bytes becoming 6, so that the next file's 16-bit samples do not
      // start in the middle of one.
      if (samples.size() % 2 != 0) samples.pop_back();
    }
  }
  if (samples.empty()) return;
  Buffer = AudioBufferCreateWith(format, std::move(samples));
}

bool DirectSoundObject::Play(bool loop) {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  Loop = loop ? 1 : 0;
  // Set before the checks, so the sound counts as playing for the pause, the resume and the tick
  // even when nothing can be heard.
  Playing = 1;
  if (SoundNumber == 0) return true;
  if (!DeviceOpen()) return false;
  if (OggStreaming) return StreamPlay();
  if (!Buffer) StaticLoad();
  if (!Buffer) return true;
  // Silent at the start, then the real volume: no click.
  Buffer->VolumeSet(kAudioVolumeMin);
  Buffer->Play(Loop != 0);
  VolumeSet(Volume);
  return true;
}

bool DirectSoundObject::Stop() {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  // Cleared on each path, so that the tick no longer moves the volume of a stopped sound.
  // DeleteAfterFade is left alone because SoundManagerPurge still needs it.
  FadeRate = 0;
  StopAfterFade = 0;
  DeleteWhenFinished = 0;
  if (SoundNumber == 0) {
    PlaySoundMemory(nullptr, 0, false);
    return true;
  }
  if (!DeviceOpen()) {
    Playing = 0;
    return false;
  }
  if (!Buffer) {
    Playing = 0;
    return true;
  }
  Buffer->VolumeSet(kAudioVolumeMin);
  Buffer->Stop();
  if (StreamEvent) {
    SoundStreamThreadRemove(StreamEvent.get(), this);
    StreamEvent.reset();
  }
  Playing = 0;
  return true;
}

// Blocks for ms milliseconds. The caller must not hold the sound lock: it is re-entrant, so the
// tick would stay locked out during the sleep and the sound would be cut instead of faded.
bool DirectSoundObject::StopToFade(int32_t ms) {
  if (ms == 0) return Stop();
  RecursiveLock& lock = SoundLockGet();
  int32_t kept;
  {
    std::lock_guard<RecursiveLock> hold(lock);
    if (SoundNumber == 0) {
      PlaySoundMemory(nullptr, 0, false);
      Playing = 0;
      return true;
    }
    if (!DeviceOpen()) {
      Playing = 0;
      return false;
    }
    if (!Buffer) {
      Playing = 0;
      return true;
    }
    // The volume to put back at the end. During a fade that is its target and not the value
    // halfway: at 700 on the way to 900, 900 is kept.
    kept = FadeRate != 0 ? FadeTarget : Volume;
    StopAfterFade = 1;
    FadeTarget = 0;
    FadeRate = SoundFadeRate(-static_cast<double>(Volume), ms);
  }
  if (ms > 0) SleepMs(static_cast<uint32_t>(ms));
  // Stops the sound even if the tick has not reached the end of the fade by now.
  Stop();
  std::lock_guard<RecursiveLock> hold(lock);
  FadeRate = 0;
  // The fade has taken Volume down towards 0; without this the next Play would be silent.
  Volume = kept;
  Playing = 0;
  return true;
}

bool DirectSoundObject::PauseToFade() {
  uint8_t wasPlaying;
  {
    std::lock_guard<RecursiveLock> hold(SoundLockGet());
    // StopToFade clears Playing, so it is saved and put back: SessionResume restarts just the
    // loops still marked as playing, and can take their volume from SavedVolume.
    wasPlaying = Playing;
    SavedVolume = Volume;
  }
  StopToFade(1000);
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  Playing = wasPlaying;
  return true;
}

// Unlike Stop, this leaves the fade fields and the stream entry as they are.
bool DirectSoundObject::BufferStop() {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  if (SoundNumber == 0) {
    PlaySoundMemory(nullptr, 0, false);
    return true;
  }
  if (!DeviceOpen()) return false;
  if (Playing && Buffer) Buffer->Stop();
  Playing = 0;
  return true;
}

int32_t DirectSoundObject::PlayStatusGet() {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  if (!DeviceOpen() || !Buffer) return 0;
  const uint32_t status = Buffer->StatusGet();
  // A streamed sound can play once over a looping buffer, so Loop decides: 1 for once, 4 for a
  // loop. The voice checks look for 1.
  if (status & kAudioStatusLooping) return OggStreaming && !Loop ? 1 : 4;
  if (status & kAudioStatusPlaying) return 1;
  return 0;
}

bool DirectSoundObject::VolumeSet(int32_t v) {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  // Volume holds the sound's own volume, stored even when there is no buffer yet. With 500 in a
  // group at 800 the effective volume is 400, which is -6000 on the linear curve.
  Volume = v;
  if (SoundNumber == 0) return true;
  if (!DeviceOpen() || !Buffer) return false;
  const int32_t effective = SoundEffectiveVolume(*this, v);
  Buffer->VolumeSet(SoundVolumeToDecibels(effective, ApplicationGet().SoundVolumeType));
  return true;
}

// ---- PlaySoundObject --------------------------------------------------------------

PlaySoundObject::~PlaySoundObject() { Unload(); }

bool PlaySoundObject::Unload() {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  // The player must not go on reading an image that is freed.
  if (!Pcm.empty() && PlaySoundStateGet().image == Pcm.data()) PlaySoundMemory(nullptr, 0, false);
  Name.clear();
  Pcm = {};
  Loop = 0;
  return true;
}

bool PlaySoundObject::Load(const std::string& name) {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  Unload();
  Name = name;
  // Without an audio device just sound 0 can be heard; for other numbers the name is kept and the
  // load reports false.
  if (SoundNumber != 0) return false;
  std::vector<uint8_t> image;
  SoundFileRead(name, image);
  if (SoundImageHasMagic(image.data(), image.size(), "RIFF")) {
    Pcm = std::move(image);
  } else if (SoundImageHasMagic(image.data(), image.size(), "Ogg")) {
    // The player takes a wave image, so Ogg data is converted first, while a RIFF file is used
    // whole.
    OggMemoryToWave(image.data(), image.size(), Pcm);
  }
  return true;
}

bool PlaySoundObject::Play(bool loop) {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  Loop = loop ? 1 : 0;
  // Also set for numbers that cannot be heard here, so the list shows the same state as with a
  // device.
  Playing = 1;
  if (SoundNumber != 0) return false;
  if (!Pcm.empty()) PlaySoundMemory(Pcm.data(), Pcm.size(), loop);
  return true;
}

bool PlaySoundObject::Stop() {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  if (SoundNumber == 0) PlaySoundMemory(nullptr, 0, false);
  Playing = 0;
  return true;
}

// This kind has no volume control, so there is nothing to fade and the time is ignored.
bool PlaySoundObject::StopToFade(int32_t) { return Stop(); }

bool PlaySoundObject::VolumeSet(int32_t v) {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  Volume = v;
  // The value is kept for later reads, but false tells that nothing was applied.
  return false;
}

}  // namespace kiru
