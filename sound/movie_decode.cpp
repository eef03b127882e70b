// The movie decoder over FFmpeg (see movie_decode.h).
#include "sound/movie_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

namespace kiru {

namespace {

constexpr int kReadBufferSize = 64 * 1024;
constexpr AVRational kMs{1, 1000};
constexpr AVRational kTimeBase{1, AV_TIME_BASE};  // the container's times
// A picture whose stream gives no rate lasts this long.
constexpr int64_t kDefaultPictureMs = 40;
constexpr int64_t kPictureMsMax = 1000;

// The library's own messages would only repeat, on stderr, what a hostile
// or broken file does to it; the engine says what matters itself.
void LibraryQuiet() {
  // The log level belongs to the whole process, so one call does for every decoder, and call_once
  // lets decoders be opened on several threads at the same time.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The reader: one host file (a regular file, opened for reading only) or
// bytes in memory.
struct Reader {
  // Below 0 the reader serves the bytes at data; Read and Seek choose the source by this sign
  // alone.
  int fd = -1;
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t at = 0;

  ~Reader() {
    if (fd >= 0) ::close(fd);
  }

  bool OpenFile(const std::string& path) {
    // O_NONBLOCK: a FIFO at the name must not hold the open; only a regular
    // file is read.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // On this failure fd stays set, and the destructor closes it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size = st.st_size;
    return true;
  }

  static int Read(void* opaque, uint8_t* buf, int want) {
    auto* r = static_cast<Reader*>(opaque);
    if (want <= 0) return 0;
    if (r->fd < 0) {
      // A Seek may leave the position past the end, which makes the rest negative and so reads as
      // the end. With 100 bytes, position 90 and 64 wanted, this call gives 10 and the next one
      // AVERROR_EOF.
      const int64_t n = std::min<int64_t>(want, r->size - r->at);
      if (n <= 0) return AVERROR_EOF;
      std::memcpy(buf, r->data + r->at, static_cast<size_t>(n));
      r->at += n;
      return static_cast<int>(n);
    }
    for (;;) {
      const ssize_t n = ::read(r->fd, buf, static_cast<size_t>(want));
      if (n > 0) {
        r->at += n;
        return static_cast<int>(n);
      }
      // libavformat expects the end as AVERROR_EOF, not as a count of 0. A read broken off by a
      // signal is tried again; other errors become EIO.
      if (n == 0) return AVERROR_EOF;
      if (errno != EINTR) return AVERROR(EIO);
    }
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* r = static_cast<Reader*>(opaque);
    // This is a question about the size, not a move, so the position stays as it is.
    if ((whence & AVSEEK_SIZE) != 0) return r->size;
    int64_t to;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        to = offset;
        break;
      case SEEK_CUR:
        to = r->at + offset;
        break;
      case SEEK_END:
        to = r->size + offset;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    // The host file moves first, so a failed lseek leaves the recorded position where it was. A
    // target past the end is accepted here; the next Read then reports the end.
    if (r->fd >= 0 && ::lseek(r->fd, to, SEEK_SET) < 0) return AVERROR(errno);
    r->at = to;
    return to;
  }
};

// Nothing a movie names is opened.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The sides are tested before the product and all are 64-bit, so the product cannot overflow. 8192
// x 2048 is exactly the 16777216 pixels allowed; 8192 x 2049 is refused although both sides fit.
bool PictureSizeFits(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMovieSideMax && height <= kMovieSideMax &&
         width * height <= kMoviePixelsMax;
}

}  // namespace

// Everything one movie owns. Open fills it in stages and may give up after any of them, so each
// pointer starts null and the destructor copes with a half-built state. It lives on the heap and
// never moves, because the I/O context keeps the address of reader.
struct MovieDecoder::State {
  using Stream = MovieDecoder::Stream;
  static constexpr Stream kVideo = MovieDecoder::kVideo;
  static constexpr Stream kAudio = MovieDecoder::kAudio;

  Reader reader;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  int videoIndex = -1;
  AVCodecContext* video = nullptr;
  SwsContext* scaler = nullptr;
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
  std::vector<uint32_t> picture;
  int64_t pictureMs = kDefaultPictureMs;  // from the stream's rate
  int64_t nextPictureMs = 0;              // where a picture without a time goes

  int audioIndex = -1;
  AVCodecContext* audio = nullptr;
  SwrContext* resampler = nullptr;
  // What the resampler was set up for.
  AVChannelLayout resamplerLayout{};
  int resamplerRate = 0;
  int resamplerFormat = -1;
  std::vector<int16_t> sound;
  int64_t nextSoundMs = 0;

  int64_t originMs = 0;  // the movie's start in the streams' time
  int64_t durationMs = -1;
  std::deque<AVPacket*> waiting[2];  // read, not yet decoded, by stream
  size_t waitingBytes = 0;
  bool readEnded = false;  // nothing more comes in
  // Set once the stream's decoder has been told that no more packets come; Finished waits for it,
  // since a decoder may hold back frames until then.
  bool emptied[2] = {false, false};
  bool failed = false;  // a bound ended the movie
  // Both runs count packets in a row: one good packet resets badRun, one packet for either stream
  // resets idleRun. badPackets below only grows.
  int32_t badRun = 0;
  int32_t idleRun = 0;
  uint64_t badPackets = 0;
  uint64_t pictures = 0;

  ~State() {
    for (std::deque<AVPacket*>& q : waiting) {
      for (AVPacket* p : q) av_packet_free(&p);
    }
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_frame_free(&frame);
    av_packet_free(&packet);
    // The demuxer goes before the I/O context it reads through. With AVFMT_FLAG_CUSTOM_IO set it
    // leaves that context to us.
    avformat_close_input(&format);
    if (io != nullptr) {
      // Freed through the context and not through the pointer Open allocated, because libavformat
      // may have put another buffer in its place.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // Stream time to movie time. With a base of 1/90000 and an origin of 500 ms, pts 180000 is 2000
  // ms in the stream and 1500 ms in the movie.
  int64_t Ms(int64_t pts, AVRational base) const { return av_rescale_q(pts, base, kMs) - originMs; }

  // The decoder of a stream, opened; null when there is none for it.
  static AVCodecContext* DecoderOpen(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (c == nullptr) return nullptr;
    if (avcodec_parameters_to_context(c, stream->codecpar) < 0) {
      avcodec_free_context(&c);
      return nullptr;
    }
    c->pkt_timebase = stream->time_base;
    // One thread: the movie's own decode thread does the work, and a
    // picture never holds more than one frame's buffers in flight.
    c->thread_count = 1;
    // The size check in VideoOpen sees only what the container states; this bound also holds for a
    // size the coded data itself gives later.
    c->max_pixels = kMoviePixelsMax;
    if (avcodec_open2(c, codec, nullptr) < 0) {
      avcodec_free_context(&c);
      return nullptr;
    }
    return c;
  }

  bool VideoOpen() {
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return false;
    AVStream* stream = format->streams[index];
    if (!PictureSizeFits(stream->codecpar->width, stream->codecpar->height)) return false;
    video = DecoderOpen(stream);
    if (video == nullptr) return false;
    // Set only once the decoder is open. Until then it is -1, which matches no packet, so Read
    // drops the packets of a stream that cannot be decoded.
    videoIndex = index;
    pictureWidth = stream->codecpar->width;
    pictureHeight = stream->codecpar->height;
    // The average rate comes first, the library's guessed rate second, and kDefaultPictureMs stays
    // when neither is usable. 30000/1001 gives 1000 * 1001 / 30000 = 33 ms; one picture in five
    // seconds is cut to 1000 ms.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
      pictureMs = std::clamp<int64_t>(av_rescale(1000, rate.den, rate.num), 1, kPictureMsMax);
    }
    return true;
  }

  bool AudioOpen() {
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return false;
    AVStream* stream = format->streams[index];
    const AVCodecParameters* p = stream->codecpar;
    // Zero channels or a zero rate passes here, as the container may not know them yet; Sound
    // checks the real values on each frame.
    if (p->ch_layout.nb_channels > kMovieChannelsMax) return false;
    if (p->sample_rate != 0 && (p->sample_rate < 1000 || p->sample_rate > 384000)) return false;
    audio = DecoderOpen(stream);
    if (audio == nullptr) return false;
    audioIndex = index;
    return true;
  }

  // Converts one decoded frame to the caller's size and hands it out. A frame that cannot be
  // converted is left out: it is not counted and does not move nextPictureMs.
  void Picture(const AVFrame* f, const MovieOutput& out) {
    if (!PictureSizeFits(f->width, f->height)) return;
    // The context is kept while sizes and format stay the same and replaced when one changes, so
    // the result must be stored back. BGR0 puts blue first in memory: blue 0x11, green 0x22 and
    // red 0x33 make a little-endian word whose low 24 bits are 0x332211.
    scaler = sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), pictureWidth,
                                  pictureHeight, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler == nullptr) return;
    picture.resize(static_cast<size_t>(pictureWidth) * pictureHeight);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(picture.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {pictureWidth * 4, 0, 0, 0};
    if (sws_scale(scaler, f->data, f->linesize, 0, f->height, dst, dstStride) <= 0) return;
    const AVRational base = format->streams[videoIndex]->time_base;
    // A frame without a time follows the one before it: after a picture at 1000 ms lasting 40 ms
    // it starts at 1040 ms.
    int64_t ms = nextPictureMs;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE) ms = Ms(f->best_effort_timestamp, base);
    int64_t duration = pictureMs;
    if (f->pkt_duration > 0) duration = std::clamp<int64_t>(av_rescale_q(f->pkt_duration, base, kMs), 1, kPictureMsMax);
    nextPictureMs = ms + duration;
    ++pictures;
    if (out.picture) out.picture(ms, duration, picture.data(), pictureWidth, pictureHeight);
  }

  void Sound(const AVFrame* f, const MovieOutput& out) {
    // Checked on each frame, not just in AudioOpen, because the decoded format can differ from the
    // container's and change midway.
    if (f->nb_samples <= 0 || f->ch_layout.nb_channels <= 0 || f->ch_layout.nb_channels > kMovieChannelsMax ||
        f->sample_rate < 1000 || f->sample_rate > 384000) {
      return;
    }
    if (resampler == nullptr || av_channel_layout_compare(&resamplerLayout, &f->ch_layout) != 0 ||
        resamplerRate != f->sample_rate || resamplerFormat != f->format) {
      // A resampler serves one input format only. When setting up the new one fails it stays null,
      // so the next frame tries again.
      swr_free(&resampler);
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      // The library takes the layouts without const; it only reads them.
      if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kMovieAudioRate,
                              const_cast<AVChannelLayout*>(&f->ch_layout), static_cast<AVSampleFormat>(f->format),
                              f->sample_rate, 0, nullptr) < 0 ||
          swr_init(resampler) < 0) {
        swr_free(&resampler);
        return;
      }
      av_channel_layout_uninit(&resamplerLayout);
      av_channel_layout_copy(&resamplerLayout, &f->ch_layout);
      resamplerRate = f->sample_rate;
      resamplerFormat = f->format;
    }
    // An upper bound in frames, counting input the resampler still holds; the buffer needs twice
    // that for two channels. The frames really written come from swr_convert: 1024 at 48000 Hz
    // make about 941.
    const int room = swr_get_out_samples(resampler, f->nb_samples);
    if (room <= 0) return;
    sound.resize(static_cast<size_t>(room) * 2);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(sound.data())};
    const int n = swr_convert(resampler, dst, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (n <= 0) return;
    int64_t ms = nextSoundMs;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE) {
      ms = Ms(f->best_effort_timestamp, format->streams[audioIndex]->time_base);
    }
    // The guess for a next frame without a time, rounded down: 941 frames add 941000 / 44100 = 21
    // ms.
    nextSoundMs = ms + n * 1000 / kMovieAudioRate;
    if (out.sound) out.sound(ms, sound.data(), static_cast<size_t>(n));
  }

  // Hands out every frame the decoder has ready; false when it reported a
  // fault.
  bool Drain(AVCodecContext* c, const MovieOutput& out, bool& gave) {
    for (;;) {
      const int r = avcodec_receive_frame(c, frame);
      // Both are normal ends: the decoder wants another packet, or it has been emptied.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      gave = true;
      if (c == video) {
        Picture(frame, out);
      } else {
        Sound(frame, out);
      }
      // The frame is reused for both streams, and its buffers go back here, so Picture and Sound
      // must be done with them by now.
      av_frame_unref(frame);
    }
  }

  AVCodecContext* Decoder(Stream stream) const { return stream == kVideo ? video : audio; }
};

MovieDecoder::MovieDecoder() : s_(std::make_unique<State>()) {}

// Defined here because unique_ptr can delete State only where the type is complete.
MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::Open(const MovieSource& source, std::string* why) {
  LibraryQuiet();
  // Each failure returns through this; the half-built decoder d is then destroyed and State frees
  // what it had got so far.
  const auto fail = [why](const char* text) {
    if (why != nullptr) *why = text;
    return std::unique_ptr<MovieDecoder>();
  };
  std::unique_ptr<MovieDecoder> d(new MovieDecoder());
  State& s = *d->s_;
  // A host path wins over bytes in memory when both are given.
  if (!source.hostPath.empty()) {
    if (!s.reader.OpenFile(source.hostPath)) return fail("the file cannot be read");
  } else {
    if (source.data == nullptr && source.size != 0) return fail("no bytes");
    s.reader.data = source.data;
    s.reader.size = static_cast<int64_t>(source.size);
  }
  auto* buffer = static_cast<uint8_t*>(av_malloc(kReadBufferSize));
  if (buffer == nullptr) return fail("out of memory");
  s.io = avio_alloc_context(buffer, kReadBufferSize, 0, &s.reader, &Reader::Read, nullptr, &Reader::Seek);
  if (s.io == nullptr) {
    // Without an I/O context, State does not know this buffer, so it is freed here.
    av_free(buffer);
    return fail("out of memory");
  }
  s.format = avformat_alloc_context();
  if (s.format == nullptr) return fail("out of memory");
  // The reader and the refusal must be in place before avformat_open_input, which already reads
  // the file to find its format.
  s.format->pb = s.io;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.format->io_open = RefuseOpen;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "none", 0);
  const int opened = avformat_open_input(&s.format, "", nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    // avformat_open_input frees the context on failure (not our reader).
    s.format = nullptr;
    return fail("no movie");
  }
  // Some containers give the stream parameters only in their packets. VideoOpen and AudioOpen read
  // those parameters, so this comes first.
  if (avformat_find_stream_info(s.format, nullptr) < 0) return fail("no streams");
  // The results are not needed: one missing stream is fine, and the test below catches two.
  s.VideoOpen();
  s.AudioOpen();
  if (s.video == nullptr && s.audio == nullptr) return fail("no stream that decodes");
  for (unsigned i = 0; i < s.format->nb_streams; ++i) {
    if (static_cast<int>(i) != s.videoIndex && static_cast<int>(i) != s.audioIndex) {
      s.format->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  // start_time is in microseconds: 1400000 gives an origin of 1400 ms, and Ms then puts a frame
  // stamped 1400 ms at 0.
  if (s.format->start_time != AV_NOPTS_VALUE) s.originMs = av_rescale_q(s.format->start_time, kTimeBase, kMs);
  if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0) {
    s.durationMs = av_rescale_q(s.format->duration, kTimeBase, kMs);
  }
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (s.packet == nullptr || s.frame == nullptr) return fail("out of memory");
  return d;
}

bool MovieDecoder::HasVideo() const { return s_->video != nullptr; }
bool MovieDecoder::HasAudio() const { return s_->audio != nullptr; }
int32_t MovieDecoder::VideoWidth() const { return s_->video != nullptr ? s_->video->width : 0; }
int32_t MovieDecoder::VideoHeight() const { return s_->video != nullptr ? s_->video->height : 0; }
int64_t MovieDecoder::DurationMs() const { return s_->durationMs; }
uint64_t MovieDecoder::BadPackets() const { return s_->badPackets; }
uint64_t MovieDecoder::Pictures() const { return s_->pictures; }

// Each side is cut on its own, so 10000 x 5000 becomes 8192 x 5000. It takes effect with the next
// picture decoded, where the scaler and the buffer follow the new size.
void MovieDecoder::PictureSizeSet(int32_t width, int32_t height) {
  if (s_->video == nullptr || width <= 0 || height <= 0) return;
  s_->pictureWidth = std::min(width, kMovieSideMax);
  s_->pictureHeight = std::min(height, kMovieSideMax);
}

// Takes one packet per call. True means only that the file goes on: the packet may have been
// dropped, so a caller must look at the queues and call again.
bool MovieDecoder::Read() {
  State& s = *s_;
  if (s.readEnded) return false;
  const int r = av_read_frame(s.format, s.packet);
  if (r < 0 && r != AVERROR(EAGAIN)) {
    // The end of the file, or a read that failed: what came in plays.
    s.readEnded = true;
    return false;
  }
  int stream = -1;
  if (r >= 0 && s.packet->stream_index == s.videoIndex) stream = kVideo;
  if (r >= 0 && s.packet->stream_index == s.audioIndex) stream = kAudio;
  if (stream < 0) {
    av_packet_unref(s.packet);
    // A retry answer (EAGAIN) counts as idle too, so a source that never delivers still ends.
    // Setting failed as well makes Decode refuse what is queued.
    if (++s.idleRun > kMovieIdlePacketsMax) {
      s.readEnded = true;
      s.failed = true;
      return false;
    }
    return true;
  }
  s.idleRun = 0;
  AVPacket* kept = av_packet_alloc();
  if (kept == nullptr) {
    av_packet_unref(s.packet);
    // Out of memory ends the reading but not the movie: packets already queued are still decoded.
    s.readEnded = true;
    return false;
  }
  // Moves the data without a copy and leaves s.packet blank for the next av_read_frame; the queue
  // now owns kept.
  av_packet_move_ref(kept, s.packet);
  s.waitingBytes += static_cast<size_t>(std::max(kept->size, 0));
  s.waiting[stream].push_back(kept);
  return true;
}

size_t MovieDecoder::Waiting(Stream stream) const { return s_->waiting[stream].size(); }

size_t MovieDecoder::WaitingPackets() const { return s_->waiting[kVideo].size() + s_->waiting[kAudio].size(); }

size_t MovieDecoder::WaitingBytes() const { return s_->waitingBytes; }

bool MovieDecoder::Decode(Stream stream, const MovieOutput& out) {
  State& s = *s_;
  AVCodecContext* c = s.Decoder(stream);
  if (c == nullptr || s.failed) return false;
  std::deque<AVPacket*>& queue = s.waiting[stream];
  bool gave = false;
  if (queue.empty()) {
    // An empty queue is no end while the file goes on, and a decoder is emptied only once.
    if (!s.readEnded || s.emptied[stream]) return false;
    // Nothing more comes in: what the decoder still holds comes out.
    s.emptied[stream] = true;
    // A null packet starts the emptying, after which the decoder takes no more packets; that is
    // why readEnded must hold first. The result is true even if no frame came out.
    if (avcodec_send_packet(c, nullptr) >= 0) s.Drain(c, out, gave);
    return true;
  }
  AVPacket* packet = queue.front();
  queue.pop_front();
  s.waitingBytes -= static_cast<size_t>(std::max(packet->size, 0));
  bool bad = false;
  int sent = avcodec_send_packet(c, packet);
  if (sent == AVERROR(EAGAIN)) {
    // The decoder wants its frames taken first.
    if (!s.Drain(c, out, gave)) bad = true;
    // The same packet again: the refused send did not take it.
    sent = avcodec_send_packet(c, packet);
  }
  if (sent < 0) bad = true;
  if (!s.Drain(c, out, gave)) bad = true;
  av_packet_free(&packet);
  if (!bad) {
    s.badRun = 0;
    return true;
  }
  ++s.badPackets;
  // A bad packet within the bound still counts as work done, so a caller's loop goes on. 256 in a
  // row are skipped; the next one ends the movie.
  if (++s.badRun > kMovieBadPacketsMax) {
    s.failed = true;
    return false;
  }
  return true;
}

bool MovieDecoder::Finished() const {
  const State& s = *s_;
  if (s.failed) return true;
  if (!s.readEnded) return false;
  for (int stream : {kVideo, kAudio}) {
    // A stream without a decoder is never marked emptied, so waiting for it would never end.
    if (s.Decoder(static_cast<Stream>(stream)) == nullptr) continue;
    if (!s.waiting[stream].empty() || !s.emptied[stream]) return false;
  }
  return true;
}

bool MovieDecoder::Step(const MovieOutput& out) {
  // The result is ignored on purpose: after the last packet the loops below must still run to
  // empty both decoders. They end because each true from Decode uses up a packet or the single
  // emptying.
  Read();
  for (Stream stream : {kVideo, kAudio}) {
    while (Decode(stream, out)) {
    }
  }
  return !Finished();
}

}  // namespace kiru
