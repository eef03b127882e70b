// Streamed sounds: Ogg Vorbis files (or a TAB-separated list of them) played
// through a 640000-byte ring buffer that loops and is refilled half by half.
//
// Threads and locks: LoadStream, Play, Stop and Unload run on the game thread
// (Play and Stop also on the main thread for the session pause) holding the
// sound lock; StreamRefill runs on the stream thread, which holds the sound
// lock and then its table lock for the whole pass, so a refill never overlaps
// a change of the same stream. A refill that ends its stream calls Stop,
// which takes both locks again on the same thread (both are re-entrant).
#include <algorithm>
#include <cstring>

#include "sound/sound.h"

namespace kiru {

namespace {

// Whether x lies strictly inside the `length` bytes from `start` of the ring.
bool InsideHalf(uint32_t x, uint32_t start, uint32_t length) {
  if (start < x && x < start + length) return true;
  return start + length > kStreamBufferSize && x < start && x < start + length - kStreamBufferSize;
}

}  // namespace

bool StreamHalfDue(uint32_t play, uint32_t write, uint32_t writeOffset, uint32_t lastHalfStart) {
  if (play == 0 && write == 0 && writeOffset == 0 && lastHalfStart == 0) return true;
  return InsideHalf(play, lastHalfStart, kStreamHalfSize) && !InsideHalf(write, writeOffset, kStreamHalfSize);
}

bool DirectSoundObject::LoadStream(const std::string& names, int32_t loopStart) {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  Unload();
  Name = names;
  Streaming = 1;
  if (SoundNumber == 0 || !AudioDeviceIsOpen()) return false;
  if (loopStart >= 0) LoopStartIndex = loopStart;
  CurrentFileIndex = 0;
  std::string first;
  SoundListEntry(Name, 0, first);
  SoundFileRead(first, FileImage);
  if (SoundImageHasMagic(FileImage.data(), FileImage.size(), "Ogg")) {
    OggStream = std::make_unique<OggMemoryStream>();
    if (OggMemoryStreamOpen(*OggStream, FileImage.data(), FileImage.size())) {
      WaveFormat format;
      OggMemoryStreamFormatGet(*OggStream, format, nullptr);
      OggStreaming = 1;
      Pcm.assign(kStreamHalfSize, 0);
      Buffer = AudioBufferCreate(format, kStreamBufferSize);
      WriteOffset = 0;
      LastHalfStart = 0;
      if (Buffer) return true;
    }
  }
  if (OggStream) OggMemoryStreamClose(*OggStream);
  OggStream.reset();
  OggStreaming = 0;
  FileImage = {};
  Pcm = {};
  Buffer.reset();
  return false;
}

bool DirectSoundObject::StreamPlay() {
  const uint8_t wasPlaying = Playing;
  const uint8_t loop = Loop;
  Stop();
  Loop = loop;
  Playing = wasPlaying;
  PreviousBuffer.reset();
  if (!Buffer) return false;
  const WaveFormat format = Buffer->Format();
  PreviousBuffer = std::move(Buffer);
  Buffer = AudioBufferCreate(format, kStreamBufferSize);
  if (!Buffer) return false;
  Buffer->VolumeSet(kAudioVolumeMin);
  WriteOffset = 0;
  LastHalfStart = 0;
  SilentHalfCount = 0;
  Buffer->CurrentPositionSet(0);
  if (OggStream) OggMemoryStreamRewind(*OggStream);
  // The first call writes the first half; the second finds nothing due.
  StreamRefill();
  StreamRefill();
  StreamEvent = std::make_unique<Event>(true, false);
  if (!SoundStreamThreadAdd(StreamEvent.get(), this)) {
    // The stream table is full: the sound does not start at all rather than
    // loop its first half for ever.
    StreamEvent.reset();
    return false;
  }
  const bool started = Buffer->Play(true);
  VolumeSet(Volume);
  return started;
}

void DirectSoundObject::StreamEntryOpen(int32_t index) {
  CurrentFileIndex = index;
  if (!OggStream) OggStream = std::make_unique<OggMemoryStream>();
  OggMemoryStreamClose(*OggStream);
  FileImage = {};
  std::string name;
  if (SoundListEntry(Name, index, name)) SoundFileRead(name, FileImage);
  // An entry that cannot be read or is not Ogg Vorbis leaves no decoder and
  // counts as an entry without samples.
  if (SoundImageHasMagic(FileImage.data(), FileImage.size(), "Ogg")) {
    OggMemoryStreamOpen(*OggStream, FileImage.data(), FileImage.size());
  }
}

bool DirectSoundObject::StreamRefill() {
  std::lock_guard<RecursiveLock> hold(SoundLockGet());
  if (!Buffer) return false;
  uint32_t play = 0;
  uint32_t write = 0;
  Buffer->CurrentPositionGet(&play, &write);
  const uint32_t offset = WriteOffset;
  if (!StreamHalfDue(play, write, offset, LastHalfStart)) return true;
  LastHalfStart = offset;
  if (!OggStreaming) return true;
  if (Pcm.size() != kStreamHalfSize) Pcm.assign(kStreamHalfSize, 0);

  // Entries that end without giving a sample, one after the other: once a
  // whole round of the list gave nothing, the loop plays silence instead of
  // going round for ever.
  const int32_t entries = SoundListEntryCount(Name);
  int32_t emptyEnds = 0;
  size_t filledAtLastEnd = SIZE_MAX;
  size_t filled = 0;
  bool silentFromStart = false;
  while (filled < kStreamHalfSize) {
    const int32_t r =
        OggStream ? OggMemoryStreamRead(*OggStream, Pcm.data() + filled, static_cast<int32_t>(kStreamHalfSize - filled))
                  : 0;
    if (r > 0) {
      filled += static_cast<size_t>(r);
      continue;
    }
    // The current entry has ended (a decoder error counts as its end).
    emptyEnds = filled == filledAtLastEnd ? emptyEnds + 1 : 0;
    filledAtLastEnd = filled;
    if (Loop && emptyEnds <= entries) {
      if (CurrentFileIndex + 1 < entries) {
        StreamEntryOpen(CurrentFileIndex + 1);
      } else if (CurrentFileIndex != LoopStartIndex) {
        StreamEntryOpen(LoopStartIndex);
      } else if (OggStream) {
        OggMemoryStreamRewind(*OggStream);
      }
      continue;
    }
    silentFromStart = filled == 0;
    std::memset(Pcm.data() + filled, 0, kStreamHalfSize - filled);
    filled = kStreamHalfSize;
  }
  DirectSoundBufferWrite(Buffer.get(), offset, Pcm.data(), kStreamHalfSize);
  WriteOffset = (offset + kStreamHalfSize) % kStreamBufferSize;
  if (silentFromStart && ++SilentHalfCount >= 2) Stop();
  return true;
}

}  // namespace kiru
