// Movie files: demuxing and decoding with FFmpeg (libavformat, libavcodec,
// libswscale, libswresample).
//
// A MovieDecoder reads one movie through a reader of our own: the bytes of
// one host file, or bytes in memory. The demuxer is given nothing else to
// open: no protocols, no second files (a playlist, a reference to another
// file or a URL inside a movie opens nothing), so a movie makes the engine
// read no more than itself.
//
// It takes the best video stream and the best audio stream of the file,
// either of which may be missing (not both). Pictures come out converted
// to a size the caller gives (0x00RRGGBB, rows top-down, stretched over the
// whole picture); sound comes out as 44100 Hz 16-bit stereo. Times are in
// milliseconds from the start of the movie (its earliest stream start).
//
// Reading and decoding are apart: Read takes the next packet of the file
// into the queue of its stream, Decode decodes the oldest packet of one
// stream, so a caller reads as far as its streams need (a file may put one
// stream's packets well ahead of the other's) and decodes each stream as
// far ahead as it wants.
//
// Bounded whatever the file holds: a picture larger than kMovieSideMax on a
// side or kMoviePixelsMax in all, a sound of more than kMovieChannelsMax
// channels or outside 1000 to 384000 Hz, or no stream that decodes is
// refused by Open; after it, a run of more than kMovieBadPacketsMax packets
// in a row that do not decode, or of more than kMovieIdlePacketsMax packets
// in a row that bring nothing for the two streams, ends the movie. The
// demuxer looks at most at its usual few megabytes before the first packet,
// and each decode is one packet's work and memory.
//
// One thread at a time uses a decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiru {

inline constexpr int32_t kMovieSideMax = 8192;
inline constexpr int64_t kMoviePixelsMax = int64_t{4096} * 4096;
inline constexpr int32_t kMovieChannelsMax = 8;
inline constexpr int32_t kMovieBadPacketsMax = 256;
inline constexpr int32_t kMovieIdlePacketsMax = 100000;
inline constexpr uint32_t kMovieAudioRate = 44100;

// Where a decoder reads from: a host file or bytes in memory (not copied:
// they must outlive the decoder).
struct MovieSource {
  std::string hostPath;
  const uint8_t* data = nullptr;
  size_t size = 0;

  static MovieSource File(std::string path) {
    MovieSource s;
    s.hostPath = std::move(path);
    return s;
  }
  static MovieSource Memory(const uint8_t* bytes, size_t count) {
    MovieSource s;
    s.data = bytes;
    s.size = count;
    return s;
  }
};

// What a step hands out. A picture: `pixels` is width x height words
// 0x00RRGGBB, rows top-down, valid during the call; `ms` its start and
// `durationMs` how long it lasts (from the stream's frame rate when the
// file does not say). Sound: `frames` stereo frames, interleaved.
struct MovieOutput {
  std::function<void(int64_t ms, int64_t durationMs, const uint32_t* pixels, int32_t width, int32_t height)> picture;
  std::function<void(int64_t ms, const int16_t* samples, size_t frames)> sound;
};

class MovieDecoder {
 public:
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  // Opens the movie; null (and why, in a few words) when it cannot be
  // played: it cannot be read, is no movie, or has no stream that decodes
  // within the bounds above.
  static std::unique_ptr<MovieDecoder> Open(const MovieSource& source, std::string* why = nullptr);

  bool HasVideo() const;
  bool HasAudio() const;
  // The video's own size (0 without video).
  int32_t VideoWidth() const;
  int32_t VideoHeight() const;
  // The length the file gives, in ms; -1 when it does not say.
  int64_t DurationMs() const;

  // The size pictures are converted to (at most kMovieSideMax on a side;
  // the video's own size until it is set).
  void PictureSizeSet(int32_t width, int32_t height);

  enum Stream { kVideo = 0, kAudio = 1 };

  // Reads the next packet of the two streams into its stream's queue.
  // False once nothing more comes in: the end of the file, a read error, or
  // the bound of idle packets.
  bool Read();
  // Packets waiting for their decoder (one stream; all of them), and their
  // bytes in all.
  size_t Waiting(Stream stream) const;
  size_t WaitingPackets() const;
  size_t WaitingBytes() const;
  // Decodes the oldest waiting packet of the stream and hands out what comes
  // out; once nothing more comes in and none waits, empties the stream's
  // decoder (once). False when it did nothing: the stream has none, none
  // waits (and the decoder was emptied or the file goes on), or the bound of
  // bad packets ended the movie.
  bool Decode(Stream stream, const MovieOutput& out);
  // Whether the movie has given everything: nothing more comes in, nothing
  // waits and both decoders are emptied; or a bound ended it.
  bool Finished() const;

  // Read, then Decode everything that waits. False once Finished.
  bool Step(const MovieOutput& out);

  // Packets that did not decode (counted, skipped) and pictures handed out.
  uint64_t BadPackets() const;
  uint64_t Pictures() const;

 private:
  MovieDecoder();
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace kiru
