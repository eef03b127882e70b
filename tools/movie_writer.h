// Writes movie files from generated pictures and a tone, with libavcodec
// and libavformat: the bundled game's opening movie, the tests' tiny movies
// (solid colours that change every second, a tone), the fuzz seeds and the
// benchmarks' movies. By default MPEG-1 video and MPEG audio layer 2 in an
// MPEG program stream (".mpg"), a movie either stream may be left out of.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiru::tools {

// Turns a MovieSpec into a finished movie file. MovieWrite sets up one encoder and one stream for
// each enabled kind, opens the file and writes the header, then loops making one picture or one
// block of sound, whichever is due first. Each goes through Encode, which moves the finished
// packets into the container. Encoders are flushed before the trailer is written, because the
// trailer closes the stream data. The library objects live in a Writer, so an early return at any
// stage releases what was made so far.
struct MovieSpec {
  int32_t width = 32;
  int32_t height = 32;
  int32_t fps = 25;
  double seconds = 2.0;
  bool video = true;
  bool audio = true;
  // The colour of second s is colours[s % size] (0x00RRGGBB), over the whole
  // picture, unless `picture` draws frame `index` (at `seconds` into the
  // movie) into `rgb` (width x height pixels 0x00RRGGBB, rows top-down).
  std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF};
  // The same vector is handed over for each frame and still holds the previous picture (zeros
  // before the first). A callback must leave its size alone, since the colour conversion reads
  // width x height pixels from it.
  std::function<void(int32_t index, double seconds, std::vector<uint32_t>& rgb)> picture;
  // The sound: a sine of this pitch and level (of full scale), or, when
  // `sound` is set, what it gives for a moment in seconds (-1 to 1).
  double toneHz = 440;
  double toneLevel = 0.5;
  // Asked once per channel for each sample; values beyond -1 to 1 are clamped. The built-in tone
  // ignores the channel.
  std::function<double(double seconds, int channel)> sound;
  int32_t sampleRate = 44100;
  int32_t channels = 2;
  // The container ("mpeg", "avi", "matroska", ...) and the encoders.
  std::string format = "mpeg";
  std::string videoCodec = "mpeg1video";
  std::string audioCodec = "mp2";
  int64_t videoBitRate = 400000;
  // Pictures from one key frame to the next: 12 at 25 fps is about half a second.
  int32_t gop = 12;
};

namespace movie_writer_detail {

// The result is false in every case, so a caller can report and leave in one `return Fail(...)`.
inline bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

// Sends one frame (null: the end) to the encoder and writes what comes out.
inline bool Encode(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, AVFrame* frame, AVPacket* packet) {
  // The encoder can take this frame because the loop below emptied it after the previous one.
  if (avcodec_send_frame(codec, frame) < 0) return false;
  for (;;) {
    const int r = avcodec_receive_packet(codec, packet);
    // Both are normal ends: EAGAIN means the encoder wants another frame, EOF that it has given
    // its last packet after the null frame.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // Encoder times count frames or samples, but the container may have chosen its own unit in the
    // header. With a 1/90000 unit, frame 1 at 25 fps becomes 3600.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    // This call takes over the packet's data and leaves the packet blank, so one packet serves the
    // whole movie.
    if (av_interleaved_write_frame(out, packet) < 0) return false;
  }
}

// Owns the objects of one MovieWrite call, except the two streams, which belong to `out` and go
// with it. Members stay null until made, and the libraries' free functions accept null.
struct Writer {
  AVFormatContext* out = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  ~Writer() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // The file has to be closed while `out` still exists, as the handle is stored in it. Formats
    // flagged NOFILE do their own input and output.
    if (out != nullptr && out->pb != nullptr && (out->oformat->flags & AVFMT_NOFILE) == 0) avio_closep(&out->pb);
    avformat_free_context(out);
  }
};

}  // namespace movie_writer_detail

// Writes the movie to `path`; false (and why) when it could not be made.
inline bool MovieWrite(const std::string& path, const MovieSpec& spec, std::string* why = nullptr) {
  using movie_writer_detail::Fail;
  // The level is global to the FFmpeg libraries and stays set after the call.
  av_log_set_level(AV_LOG_ERROR);
  movie_writer_detail::Writer w;
  if (avformat_alloc_output_context2(&w.out, nullptr, spec.format.c_str(), path.c_str()) < 0 || w.out == nullptr) {
    return Fail(why, "no container " + spec.format);
  }
  w.packet = av_packet_alloc();
  w.frame = av_frame_alloc();
  if (w.packet == nullptr || w.frame == nullptr) return Fail(why, "out of memory");

  if (spec.video) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.videoCodec.c_str());
    if (codec == nullptr) return Fail(why, "no encoder " + spec.videoCodec);
    w.video = avcodec_alloc_context3(codec);
    w.video->width = spec.width;
    w.video->height = spec.height;
    // One tick per frame, so a picture's pts is simply its frame number.
    w.video->time_base = AVRational{1, spec.fps};
    w.video->framerate = AVRational{spec.fps, 1};
    w.video->gop_size = spec.gop;
    w.video->max_b_frames = 0;
    w.video->bit_rate = spec.videoBitRate;
    // Raw video is stored as BGR24; the other encoders get planar 4:2:0.
    w.video->pix_fmt = codec->id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
    if (codec->id == AV_CODEC_ID_H264) av_opt_set(w.video->priv_data, "preset", "veryfast", 0);
    // Such containers keep the codec headers once, in the file header. The flag only works when
    // set before the encoder opens.
    if ((w.out->oformat->flags & AVFMT_GLOBALHEADER) != 0) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.video, codec, nullptr) < 0) return Fail(why, "the video encoder does not open");
    w.videoStream = avformat_new_stream(w.out, nullptr);
    w.videoStream->time_base = w.video->time_base;
    // Copied after opening, when the encoder has filled in its header data.
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    // A pixel 0x00RRGGBB lies in little-endian memory as B, G, R, 0, which is BGR0. Both sizes are
    // equal, so only the format changes.
    w.sws = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGR0, spec.width, spec.height, w.video->pix_fmt,
                           SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (w.sws == nullptr) return Fail(why, "no colour conversion");
  }
  if (spec.audio) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.audioCodec.c_str());
    if (codec == nullptr) return Fail(why, "no encoder " + spec.audioCodec);
    w.audio = avcodec_alloc_context3(codec);
    w.audio->sample_rate = spec.sampleRate;
    av_channel_layout_default(&w.audio->ch_layout, spec.channels);
    // Takes the first format the encoder lists; the sample loop below must have a case for it.
    w.audio->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    w.audio->bit_rate = spec.channels == 1 ? 64000 : 128000;
    w.audio->time_base = AVRational{1, spec.sampleRate};
    if ((w.out->oformat->flags & AVFMT_GLOBALHEADER) != 0) w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.audio, codec, nullptr) < 0) return Fail(why, "the audio encoder does not open");
    w.audioStream = avformat_new_stream(w.out, nullptr);
    w.audioStream->time_base = w.audio->time_base;
    avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
  }
  // Opened only once the encoders are ready, so a missing encoder leaves an existing file at
  // `path` untouched.
  if ((w.out->oformat->flags & AVFMT_NOFILE) == 0 && avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
    return Fail(why, "cannot write " + path);
  }
  if (avformat_write_header(w.out, nullptr) < 0) return Fail(why, "the container refuses the streams");

  const auto frames = static_cast<int64_t>(std::llround(spec.seconds * spec.fps));
  const auto samples = static_cast<int64_t>(std::llround(spec.seconds * spec.sampleRate));
  // MP2 wants 1152 samples a block. Encoders without a fixed size, such as PCM, report 0 and get
  // 1024.
  const int32_t audioFrameSize = w.audio != nullptr && w.audio->frame_size > 0 ? w.audio->frame_size : 1024;
  // A stream that is left out starts at its own end, so the loop never picks it.
  int64_t nextFrame = w.video != nullptr ? 0 : frames;
  int64_t nextSample = w.audio != nullptr ? 0 : samples;
  std::vector<uint32_t> rgb(static_cast<size_t>(spec.width) * spec.height);
  constexpr double kPi = 3.14159265358979323846;
  // The two streams in time order, so the container interleaves them.
  while (nextFrame < frames || nextSample < samples) {
    // Compares nextFrame / fps with nextSample / sampleRate, multiplied out to stay in integers; a
    // tie goes to the picture. At 25 fps and 44100 Hz with blocks of 1152, frame 1 (44100) waits
    // while the sound stands at 1152 (28800) and goes out once it reaches 2304 (57600).
    const bool videoNext =
        nextFrame < frames && (nextSample >= samples || nextFrame * spec.sampleRate <= nextSample * spec.fps);
    // Pictures and sound share this frame. Its old buffers and fields must go before new ones are
    // allocated; the encoder keeps its own reference if it still needs the data.
    av_frame_unref(w.frame);
    if (videoNext) {
      const double t = static_cast<double>(nextFrame) / spec.fps;
      if (spec.picture) {
        spec.picture(static_cast<int32_t>(nextFrame), t, rgb);
      } else {
        // The integer division gives the whole second: at 25 fps frame 60 lies in second 2 and
        // takes colours[2], frame 75 wraps round to colours[0]. At least one colour is required
        // here.
        const uint32_t colour = spec.colours[static_cast<size_t>(nextFrame / spec.fps) % spec.colours.size()];
        std::fill(rgb.begin(), rgb.end(), colour);
      }
      w.frame->format = w.video->pix_fmt;
      w.frame->width = spec.width;
      w.frame->height = spec.height;
      if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(why, "out of memory");
      const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
      const int srcStride[1] = {spec.width * 4};
      sws_scale(w.sws, src, srcStride, 0, spec.height, w.frame->data, w.frame->linesize);
      w.frame->pts = nextFrame++;
      if (!movie_writer_detail::Encode(w.out, w.video, w.videoStream, w.frame, w.packet)) {
        return Fail(why, "the video does not encode");
      }
    } else {
      // The last block may be short: 88200 samples are 76 blocks of 1152 and a rest of 648.
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(audioFrameSize, samples - nextSample));
      w.frame->format = w.audio->sample_fmt;
      // An encoder with a fixed block size gets a full block even at the end; the samples from `n`
      // on are filled with silence.
      w.frame->nb_samples = (w.audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 ? n : audioFrameSize;
      av_channel_layout_copy(&w.frame->ch_layout, &w.audio->ch_layout);
      w.frame->sample_rate = spec.sampleRate;
      if (av_frame_get_buffer(w.frame, 0) < 0) return Fail(why, "out of memory");
      for (int32_t i = 0; i < w.frame->nb_samples; ++i) {
        for (int32_t c = 0; c < spec.channels; ++c) {
          const double t = static_cast<double>(nextSample + i) / spec.sampleRate;
          const double v = i >= n       ? 0.0
                           : spec.sound ? spec.sound(t, c)
                                        : spec.toneLevel * std::sin(2 * kPi * spec.toneHz * t);
          // Keeps the 16-bit conversions in range: the extremes become 32767 and -32767.
          const double clamped = std::clamp(v, -1.0, 1.0);
          switch (w.audio->sample_fmt) {
            case AV_SAMPLE_FMT_S16:
              // Interleaved formats keep all channels in data[0], so sample 3 of channel 1 in
              // stereo is at index 7. Planar formats have one array per channel.
              reinterpret_cast<int16_t*>(w.frame->data[0])[i * spec.channels + c] =
                  static_cast<int16_t>(std::lround(clamped * 32767));
              break;
            case AV_SAMPLE_FMT_S16P:
              reinterpret_cast<int16_t*>(w.frame->data[c])[i] = static_cast<int16_t>(std::lround(clamped * 32767));
              break;
            case AV_SAMPLE_FMT_FLTP:
              reinterpret_cast<float*>(w.frame->data[c])[i] = static_cast<float>(clamped);
              break;
            case AV_SAMPLE_FMT_FLT:
              reinterpret_cast<float*>(w.frame->data[0])[i * spec.channels + c] = static_cast<float>(clamped);
              break;
            default:
              return Fail(why, "an audio sample format this writer does not fill");
          }
        }
      }
      w.frame->pts = nextSample;
      // Advances by the real samples, not the padding, so the count ends exactly at `samples`.
      nextSample += n;
      if (!movie_writer_detail::Encode(w.out, w.audio, w.audioStream, w.frame, w.packet)) {
        return Fail(why, "the sound does not encode");
      }
    }
  }
  // A null frame makes the encoder hand out the packets it still holds.
  if (w.video != nullptr && !movie_writer_detail::Encode(w.out, w.video, w.videoStream, nullptr, w.packet)) {
    return Fail(why, "the video does not end");
  }
  if (w.audio != nullptr && !movie_writer_detail::Encode(w.out, w.audio, w.audioStream, nullptr, w.packet)) {
    return Fail(why, "the sound does not end");
  }
  if (av_write_trailer(w.out) < 0) return Fail(why, "the container does not end");
  return true;
}

}  // namespace kiru::tools
