// The movie player (see movie_player.h).
#include "sound/movie_player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/messagebox.h"
#include "platform/messages.h"
#include "platform/movie_picture.h"
#include "platform/sync.h"
#include "shell/application.h"
#include "shell/doors.h"
#include "shell/game_file.h"
#include "shell/game_wait.h"
#include "shell/listener.h"
#include "sound/movie_decode.h"

namespace kiru {

namespace {

constexpr uint32_t kLoopPollMs = 100;  // the wait's time-out
constexpr int kStartPolls = 10;        // the start poll's looks, 100 ms apart
constexpr uint32_t kStartPollMs = 100;
constexpr int kFadeSteps = 10;  // the fade: ten steps of 50 ms
constexpr uint32_t kFadeStepMs = 50;
constexpr uint32_t kVoiceFrames = 2 * kMovieAudioRate;      // two seconds of sound in the voice's ring
constexpr size_t kPicturesAhead = 8;                        // pictures decoded ahead
constexpr int64_t kSoundAheadMs = 1000;                     // sound decoded ahead
constexpr int64_t kPrerollMs = 500;                         // the sound starts with this much ahead
constexpr size_t kOverflowFramesMax = 5 * kMovieAudioRate;  // decoded sound beyond the voice
constexpr size_t kPacketBytesMax = size_t{16} << 20;        // packets read ahead of their decoder
constexpr size_t kPacketsMax = 20000;
constexpr size_t kQueueBytesMax = size_t{64} << 20;  // pictures waiting, in all
constexpr int64_t kLeadSilenceMaxMs = 10000;         // sound that starts late begins with silence, at most this
// Without sound, a picture due this far after the clock makes the clock
// jump to it: a broken time stamp does not hold the game.
constexpr int64_t kPictureGapMaxMs = 30000;
constexpr uint32_t kDecodeIdleMs = 20;  // the decoder looks again this often while it is ahead
constexpr uint32_t kClockLookMs = 10;   // the clock thread looks at least this often

constexpr char kDecoderErrorText[] = "DirectShow VideoDecoderError";
constexpr char kDecoderErrorCaption[] = "Error";

// ---- one playing movie ------------------------------------------------------

struct Picture {
  int64_t ms = 0;
  int64_t durationMs = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// A movie being played: its decoder, its voice, and the decode and clock
// threads. The clock starts once enough is decoded ahead (the sound has
// kPrerollMs, or the pictures their queue), so a slow start does not begin
// with dropped pictures or a gap in the sound.
class Movie {
 public:
  Movie(std::unique_ptr<MovieDecoder> decoder, std::function<void()> onEnd)
      : decoder_(std::move(decoder)), onEnd_(std::move(onEnd)) {}
  ~Movie() { Halt(); }
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  bool HasVideo() const { return decoder_->HasVideo(); }

  // The sound at `volume` (hundredths of a decibel); the threads start.
  void Start(int32_t volume) {
    if (decoder_->HasAudio()) voice_ = AudioStreamVoiceCreate(kVoiceFrames);
    if (voice_ != nullptr) voice_->VolumeSet(volume);
    decode_ = std::thread([this] { DecodeRun(); });
    clock_ = std::thread([this] { ClockRun(); });
  }

  // Stops at once: no picture or sound after this; the last picture stays.
  void StopNow() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      if (voice_ != nullptr) voice_->Pause();
    }
    changed_.notify_all();
  }

  // Stops and waits for the threads (each ends within one decoded packet).
  void Halt() {
    StopNow();
    if (decode_.joinable()) decode_.join();
    if (clock_.joinable()) clock_.join();
  }

  int64_t PositionMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return PositionLocked();
  }
  bool Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }
  void VolumeSet(int32_t volume) {
    if (voice_ != nullptr) voice_->VolumeSet(volume);
  }
  int32_t Volume() { return voice_ != nullptr ? voice_->VolumeGet() : kAudioVolumeMin; }
  void Counts(uint64_t& shown, uint64_t& dropped) {
    std::lock_guard<std::mutex> lock(mutex_);
    shown = shown_;
    dropped = dropped_;
  }

 private:
  bool SoundPlays() const { return voice_ != nullptr; }
  size_t OverflowFrames() const { return (overflow_.size() - overflowHead_) / 2; }

  // ---- the clock ----
  // 0 until the clock starts; then the sound's clock while it plays (what
  // the mixer has played of it), and the platform clock on from where the
  // sound ended; the platform clock from the start for a movie without sound.
  int64_t PositionLocked() {
    if (!started_) return 0;
    const uint32_t now = timeGetTime();
    int64_t ms;
    if (!SoundPlays()) {
      ms = static_cast<int64_t>(static_cast<uint32_t>(now - startedAt_)) + clockShiftMs_;
    } else if (soundEndedAt_) {
      ms = soundEndMs_ + static_cast<int64_t>(static_cast<uint32_t>(now - *soundEndedAt_)) + clockShiftMs_;
    } else {
      const uint64_t played = voice_->FramesPlayed();
      ms = static_cast<int64_t>(played * 1000 / kMovieAudioRate);
      if (soundFed_ && played >= voice_->FramesWritten()) {
        soundEndedAt_ = now;
        soundEndMs_ = ms;
      }
    }
    return std::max(ms, lastPositionMs_);
  }

  int64_t SoundAheadMs() {
    return static_cast<int64_t>((voice_->QueuedFrames() + OverflowFrames()) * 1000 / kMovieAudioRate);
  }

  // Starts the clock (and the sound) once enough waits, or the decoder has
  // given all it has.
  void StartWhenReadyLocked() {
    if (started_ || stop_) return;
    const bool finished = decoder_->Finished();
    if (HasVideo() && queue_.size() < kPicturesAhead && !finished) return;
    if (SoundPlays() && SoundAheadMs() < kPrerollMs && !finished) return;
    started_ = true;
    startedAt_ = timeGetTime();
    if (voice_ != nullptr) voice_->Play();
    changed_.notify_all();
  }

  // ---- the decode thread ----
  void DecodeRun() {
    MovieOutput out;
    out.picture = [this](int64_t ms, int64_t duration, const uint32_t* pixels, int32_t width, int32_t height) {
      PictureAdd(ms, duration, pixels, width, height);
    };
    out.sound = [this](int64_t ms, const int16_t* samples, size_t frames) { SoundAdd(ms, samples, frames); };
    MovieDecoder& d = *decoder_;
    for (;;) {
      SoundFeed();
      bool needPictures = false;
      bool needSound = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        StartWhenReadyLocked();
        if (stop_) break;
        needPictures = HasVideo() && queue_.size() < kPicturesAhead;
        if (SoundPlays()) {
          needSound = OverflowFrames() < kOverflowFramesMax && SoundAheadMs() < kSoundAheadMs;
        } else if (d.HasAudio()) {
          // Sound without a voice is decoded as time goes.
          needSound = silentSoundEndMs_ < PositionLocked() + kSoundAheadMs;
        }
        if (d.Finished()) {
          // The rest of the sound goes into the voice as it makes room.
          decodeEnded_ = true;
          if (OverflowFrames() == 0) {
            soundFed_ = true;
            break;
          }
          ClockWait(lock, changed_, kDecodeIdleMs, [this] { return stop_; });
          continue;
        }
        if (!needPictures && !needSound) {
          const uint64_t seen = taken_;
          ClockWait(lock, changed_, kDecodeIdleMs, [this, seen] { return stop_ || taken_ != seen; });
          continue;
        }
      }
      // Each stream as far as it needs; packets are read as the streams
      // need them, up to a bound; beyond it the other stream's packets are
      // decoded on so the file goes on (its pictures past the queue's
      // bound drop the oldest).
      if (needSound && d.Decode(MovieDecoder::kAudio, out)) continue;
      if (needPictures && d.Decode(MovieDecoder::kVideo, out)) continue;
      if (d.WaitingBytes() < kPacketBytesMax && d.WaitingPackets() < kPacketsMax && d.Read()) continue;
      if (d.Decode(MovieDecoder::kVideo, out) || d.Decode(MovieDecoder::kAudio, out)) continue;
      std::unique_lock<std::mutex> lock(mutex_);
      const uint64_t seen = taken_;
      ClockWait(lock, changed_, kDecodeIdleMs, [this, seen] { return stop_ || taken_ != seen; });
    }
    changed_.notify_all();
  }

  void PictureAdd(int64_t ms, int64_t duration, const uint32_t* pixels, int32_t width, int32_t height) {
    std::vector<uint32_t> buffer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    buffer.assign(pixels, pixels + static_cast<size_t>(width) * height);
    const size_t bytes = buffer.size() * sizeof(uint32_t);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Far ahead of a sound that has not come yet: the oldest picture goes
      // rather than memory without end.
      while (!queue_.empty() && (queueBytes_ + bytes > kQueueBytesMax)) {
        DropFront();
        ++dropped_;
      }
      Picture p;
      p.ms = ms;
      p.durationMs = duration;
      p.width = width;
      p.height = height;
      p.pixels = std::move(buffer);
      queueBytes_ += bytes;
      queue_.push_back(std::move(p));
    }
    changed_.notify_all();
  }

  void SoundAdd(int64_t ms, const int16_t* samples, size_t frames) {
    if (!SoundPlays()) {
      // No audio device: the sound still takes its time.
      std::lock_guard<std::mutex> lock(mutex_);
      silentSoundEndMs_ = std::max(silentSoundEndMs_, ms + static_cast<int64_t>(frames * 1000 / kMovieAudioRate));
      return;
    }
    if (!soundBegun_) {
      // Sound that begins after the movie's start begins after silence.
      soundBegun_ = true;
      const int64_t lead = std::clamp<int64_t>(ms, 0, kLeadSilenceMaxMs);
      overflow_.insert(overflow_.end(), static_cast<size_t>(lead * kMovieAudioRate / 1000) * 2, 0);
    }
    overflow_.insert(overflow_.end(), samples, samples + frames * 2);
  }

  // What waits beyond the voice goes into it as far as it has room.
  void SoundFeed() {
    if (!SoundPlays() || OverflowFrames() == 0) return;
    const uint32_t n = voice_->Write(overflow_.data() + overflowHead_,
                                     static_cast<uint32_t>(std::min<size_t>(OverflowFrames(), kVoiceFrames)));
    overflowHead_ += static_cast<size_t>(n) * 2;
    if (overflowHead_ == overflow_.size()) {
      overflow_.clear();
      overflowHead_ = 0;
    } else if (overflowHead_ > overflow_.size() / 2) {
      overflow_.erase(overflow_.begin(), overflow_.begin() + static_cast<ptrdiff_t>(overflowHead_));
      overflowHead_ = 0;
    }
  }

  // ---- the clock thread ----
  void ClockRun() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (!started_) {
        ClockWait(lock, changed_, kClockLookMs, [this] { return stop_ || started_; });
        continue;
      }
      int64_t now = PositionLocked();
      // Without sound a picture far ahead of the clock brings the clock to it.
      if (!queue_.empty() && (!SoundPlays() || soundEndedAt_) && queue_.front().ms - now > kPictureGapMaxMs) {
        clockShiftMs_ += queue_.front().ms - now;
        now = PositionLocked();
      }
      lastPositionMs_ = now;
      // A due picture whose successor is due too is late: it is dropped.
      while (queue_.size() >= 2 && queue_[1].ms <= now) {
        DropFront();
        ++dropped_;
      }
      if (!queue_.empty() && queue_.front().ms <= now) {
        Picture p = std::move(queue_.front());
        queue_.pop_front();
        queueBytes_ -= p.pixels.size() * sizeof(uint32_t);
        shownEndMs_ = std::max(shownEndMs_, p.ms + p.durationMs);
        ++shown_;
        ++taken_;
        lock.unlock();
        changed_.notify_all();
        MoviePictureFrameSet(p.pixels.data(), p.width, p.height, p.width);
        lock.lock();
        spare_.push_back(std::move(p.pixels));
        continue;
      }
      if (decodeEnded_ && queue_.empty() && (!SoundPlays() || soundEndedAt_) && now >= shownEndMs_ &&
          now >= silentSoundEndMs_) {
        ended_ = true;
        lock.unlock();
        if (onEnd_) onEnd_();
        return;
      }
      uint32_t wait = kClockLookMs;
      if (!queue_.empty()) wait = static_cast<uint32_t>(std::clamp<int64_t>(queue_.front().ms - now, 1, kClockLookMs));
      ClockWait(lock, changed_, wait, [this] { return stop_; });
    }
  }

  void DropFront() {
    ++taken_;
    queueBytes_ -= queue_.front().pixels.size() * sizeof(uint32_t);
    spare_.push_back(std::move(queue_.front().pixels));
    queue_.pop_front();
  }

  std::unique_ptr<MovieDecoder> decoder_;
  std::function<void()> onEnd_;
  std::unique_ptr<AudioStreamVoice> voice_;
  std::thread decode_;
  std::thread clock_;

  // The decode thread's own.
  std::vector<int16_t> overflow_;  // decoded sound not yet in the voice
  size_t overflowHead_ = 0;
  bool soundBegun_ = false;

  // Guarded by mutex_ (the decoder's Finished is read under it by the decode
  // thread only).
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Picture> queue_;
  size_t queueBytes_ = 0;
  std::vector<std::vector<uint32_t>> spare_;
  bool stop_ = false;
  bool started_ = false;
  uint32_t startedAt_ = 0;
  bool decodeEnded_ = false;
  bool soundFed_ = false;  // every decoded sample is in the voice
  bool ended_ = false;
  std::optional<uint32_t> soundEndedAt_;
  int64_t soundEndMs_ = 0;
  int64_t clockShiftMs_ = 0;
  int64_t lastPositionMs_ = 0;
  int64_t shownEndMs_ = 0;
  uint64_t shown_ = 0;
  uint64_t dropped_ = 0;
  uint64_t taken_ = 0;            // pictures taken from the queue, shown or not
  int64_t silentSoundEndMs_ = 0;  // without a voice: where the decoded sound ends
};

// ---- the MoviePlayer ----------------------------------------------------------

int MovieMessageFilter(uint32_t msg, uintptr_t wParam, intptr_t lParam);

class MoviePlayerListener : public WindowListener {
 public:
  MoviePlayerListener() : WindowListener(kListenerKindMovie) {}
  int OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    return MovieMessageFilter(msg, wParam, lParam);
  }
};

struct Player {
  std::atomic<int32_t> volume{1000};
  std::atomic<uint8_t> cursorWasHidden{0};
  std::atomic<uint8_t> skippable{0};
  std::atomic<uint8_t> playing{0};  // the wait loop runs while it is 1
  std::atomic<bool> registered{false};
  MoviePlayerListener listener;
  // Guards the playing movie and its wait, for the listener (main thread)
  // and the movie's clock thread. Taken before a movie's own lock.
  std::mutex mutex;
  Movie* movie = nullptr;
  GameWait* wait = nullptr;
  int systemCount = 0;  // movie system requests not yet released
};

Player& PlayerGet() {
  static Player* player = new Player;  // lives until the process ends
  return *player;
}

// Wakes the wait loop (any thread but the game thread's own).
void LoopWake(Player& p) {
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.wait != nullptr) p.wait->Wake();
}

// Ends the playing movie at once (the window ends every wait).
void StopWhenReady(Player& p) {
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.movie != nullptr) p.movie->StopNow();
  p.playing = 0;
  if (p.wait != nullptr) p.wait->Wake();
}

int MovieMessageFilter(uint32_t msg, uintptr_t, intptr_t) {
  Player& p = PlayerGet();
  switch (msg) {
    case WM_DESTROY:
    case ListenerWakeMessage:
      // Only once the movie's wait runs: a wake posted when the wait before
      // the movie ended, and handed out after the movie began, is no request
      // to end it (a load or a return to the title asked for meanwhile is
      // seen by the wait itself).
      if (p.playing == 1) StopWhenReady(p);
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
      if (p.skippable != 0) {
        p.playing = 0;
        LoopWake(p);
      }
      break;
    case WM_DISPLAYCHANGE:
      if (ApplicationGet().FullScreen) {
        p.playing = 0;
        LoopWake(p);
      }
      break;
    case WM_PAINT:
      // The movie's picture paints itself over the window.
      MoviePictureRepaint();
      break;
    default:
      break;
  }
  return 1;
}

bool MoviePlayFile(const MovieWindow& window, const std::string& fileName, bool skippable) {
  Player& p = PlayerGet();
  Application& app = ApplicationGet();
  WindowDoor& door = WindowDoorGet();
  p.skippable = skippable ? 1 : 0;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.systemCount <= 0) return true;  // no movie system: nothing plays, no box
  }
  bool result = true;
  std::unique_ptr<MovieDecoder> decoder;
  if (const std::optional<std::string> path = GameFileHostPath(fileName)) {
    decoder = MovieDecoder::Open(MovieSource::File(*path));
  }
  if (decoder == nullptr) {
    result = false;
  } else {
    decoder->PictureSizeSet(window.width, window.height);
    const int32_t volume = MovieVolumeToDecibels(p.volume, app.SoundVolumeType);
    auto movie = std::make_unique<Movie>(std::move(decoder), [&p] { LoopWake(p); });
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      p.movie = movie.get();
    }
    movie->Start(volume);
    // Playback begins before the picture shows.
    for (int i = 0; i < kStartPolls; ++i) {
      SleepMs(kStartPollMs);
      if (movie->PositionMs() > 0) break;
    }
    SleepMs(kStartPollMs);
    if (movie->HasVideo()) MoviePictureShow(true);
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    if (p.cursorWasHidden == 0) door.CursorShowSend(false);
    door.MousePosition(cursorX, cursorY);

    {
      GameWait wait(kWaitOnAllRequests);
      {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.wait = &wait;
      }
      p.playing = 1;
      for (;;) {
        if (wait.Sleep(kLoopPollMs)) StopWhenReady(p);
        if (movie->Ended()) break;
        int32_t x = 0;
        int32_t y = 0;
        if (p.cursorWasHidden == 0 && door.MousePosition(x, y) && (x != cursorX || y != cursorY)) {
          door.CursorShowSend(true);
        }
        if (p.playing != 1) break;
      }
      std::lock_guard<std::mutex> lock(p.mutex);
      p.wait = nullptr;
    }

    // The sound fades from where it plays to silence; the movie plays on
    // meanwhile.
    for (int n = kFadeSteps; n >= 1; --n) {
      movie->VolumeSet(MovieFadeStep(volume, n));
      SleepMs(kFadeStepMs);
    }
    movie->VolumeSet(kAudioVolumeMin);
    // Paused on its last picture, which stays until the scene is shown again.
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      p.movie = nullptr;
    }
    movie->Halt();
    p.playing = 0;
    MoviePictureShow(false);
  }
  door.CursorShowSend(p.cursorWasHidden == 0);
  if (!result) {
    MessageBoxShow(app.ApplicationWindow, kDecoderErrorText, kDecoderErrorCaption, MB_OK | MB_ICONEXCLAMATION);
  }
  return result;
}

}  // namespace

int32_t MovieVolumeGet() { return PlayerGet().volume; }

void MovieVolumeSet(int32_t volume) { PlayerGet().volume = volume; }

int32_t MovieVolumeToDecibels(int32_t volume, bool logarithmic) {
  if (volume <= 0) return kAudioVolumeMin;
  if (volume >= 1000) return kAudioVolumeMax;
  const double db =
      logarithmic ? std::log10(static_cast<double>(volume)) * 3333.333333333333 - 10000.0 : volume * 10.0 - 10000.0;
  return std::clamp(static_cast<int32_t>(std::trunc(db)), kAudioVolumeMin, kAudioVolumeMax);
}

int32_t MovieFadeStep(int32_t playing, int32_t n) {
  const int64_t span = static_cast<int64_t>(std::clamp(playing, kAudioVolumeMin, kAudioVolumeMax)) - kAudioVolumeMin;
  return static_cast<int32_t>(kAudioVolumeMin + span * std::clamp(n, 0, kFadeSteps) / kFadeSteps);
}

bool MovieRun(const MovieWindow& window, const std::string& fileName, bool skippable) {
  Player& p = PlayerGet();
  Application& app = ApplicationGet();
  WindowDoor& door = WindowDoorGet();
  if (app.ApplicationWindow != nullptr) MessageSend(app.ApplicationWindow, MovieCreateMessage);
  p.cursorWasHidden = door.CursorHidden() ? 1 : 0;
  p.registered = door.ListenerAdd(&p.listener);
  const bool result = MoviePlayFile(window, fileName, skippable);
  door.ListenerRemove(&p.listener);
  p.registered = false;
  if (app.ApplicationWindow != nullptr) MessagePost(app.ApplicationWindow, MovieReleaseMessage);
  return result;
}

bool MovieIsPlaying() { return PlayerGet().registered; }

void MovieSystemInit() {
  Player& p = PlayerGet();
  std::lock_guard<std::mutex> lock(p.mutex);
  ++p.systemCount;
}

void MovieSystemRelease() {
  Player& p = PlayerGet();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (p.systemCount > 0) --p.systemCount;
}

void MovieSystemShutdown() {
  Player& p = PlayerGet();
  StopWhenReady(p);
  std::lock_guard<std::mutex> lock(p.mutex);
  p.systemCount = 0;
}

MoviePlayerState MoviePlayerStateGet() {
  Player& p = PlayerGet();
  MoviePlayerState s;
  s.playing = p.playing == 1;
  s.registered = p.registered;
  std::lock_guard<std::mutex> lock(p.mutex);
  s.systemMade = p.systemCount > 0;
  if (p.movie != nullptr) {
    s.audioVolume = p.movie->Volume();
    p.movie->Counts(s.picturesShown, s.picturesDropped);
    s.positionMs = p.movie->PositionMs();
    s.ended = p.movie->Ended();
  }
  return s;
}

}  // namespace kiru
