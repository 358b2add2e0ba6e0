// Tiny movies made at test time with FFmpeg's encoders: one solid colour per frame that names the
// frame, and a sine tone, in an MPEG-1 system stream or an AVI file.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace vk::test {

struct MovieShape {
  int width = 64, height = 48;
  int frames = 16;
  int fps = 25;
  bool audio = true;
  double hz = 440, amplitude = 0.5;
  const char* container = "mpeg";  // "mpeg" or "avi"
  const char* video_codec = "mpeg1video";
  const char* audio_codec = "mp2";
  int channels = 2, rate = 44100;   // of the sound
  bool tone_on_odd_frames = false;  // the tone sounds only during odd frames, silence during even ones
  bool textured = false;            // moving detail over the colour, so that decoding costs what real pictures cost
  int bit_rate = 0;                 // with textured pictures: the video bit rate (0: a fixed fine quantiser)
  int audio_block = 0;              // frames per sound packet for codecs that take any size (0: 1024)
};

// The colour of frame i (red, green, blue): red and green count the frame in steps of 16.
struct Rgb {
  int r, g, b;
};
inline Rgb FrameColour(int i) { return Rgb{8 + 16 * (i % 16), 8 + 16 * (i / 16 % 16), 128}; }
// The frame a decoded colour names, or -1 when it is none of them.
inline int FrameOfColour(int r, int g, int b) {
  if (std::abs(b - 128) > 10) return -1;
  int lo = (r - 8 + 8) / 16, hi = (g - 8 + 8) / 16;
  if (lo < 0 || lo > 15 || hi < 0 || hi > 15) return -1;
  if (std::abs(r - (8 + 16 * lo)) > 6 || std::abs(g - (8 + 16 * hi)) > 6) return -1;
  return lo + 16 * hi;
}

namespace detail {
inline bool Encode(AVFormatContext* oc, AVCodecContext* c, AVStream* st, AVFrame* f) {
  if (avcodec_send_frame(c, f) < 0) return false;
  AVPacket* p = av_packet_alloc();
  int r;
  while ((r = avcodec_receive_packet(c, p)) == 0) {
    av_packet_rescale_ts(p, c->time_base, st->time_base);
    p->stream_index = st->index;
    if (av_interleaved_write_frame(oc, p) < 0) {
      av_packet_free(&p);
      return false;
    }
  }
  av_packet_free(&p);
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}
}  // namespace detail

// Writes the movie to path; false with a reason when an encoder or the muxer is missing.
inline bool WriteMovie(const std::string& path, const MovieShape& m, std::string* why) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, m.container, path.c_str()) < 0 || !oc) {
    *why = "no muxer";
    return false;
  }
  const AVCodec* vc = avcodec_find_encoder_by_name(m.video_codec);
  const AVCodec* ac = m.audio ? avcodec_find_encoder_by_name(m.audio_codec) : nullptr;
  if (!vc || (m.audio && !ac)) {
    *why = "no encoder";
    avformat_free_context(oc);
    return false;
  }
  bool jpeg = std::string(m.video_codec) == "mjpeg";
  AVStream* vs = avformat_new_stream(oc, nullptr);
  AVCodecContext* v = avcodec_alloc_context3(vc);
  v->width = m.width;
  v->height = m.height;
  v->time_base = AVRational{1, m.fps};
  v->framerate = AVRational{m.fps, 1};
  v->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  v->gop_size = 5;
  v->max_b_frames = 0;
  if (m.bit_rate > 0) {
    v->bit_rate = m.bit_rate;
  } else {
    v->flags |= AV_CODEC_FLAG_QSCALE;
    v->global_quality = FF_QP2LAMBDA * 2;
  }
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  bool ok = avcodec_open2(v, vc, nullptr) >= 0;
  ok = ok && avcodec_parameters_from_context(vs->codecpar, v) >= 0;
  vs->time_base = v->time_base;

  AVStream* as = nullptr;
  AVCodecContext* a = nullptr;
  if (ok && ac) {
    as = avformat_new_stream(oc, nullptr);
    a = avcodec_alloc_context3(ac);
    a->sample_fmt = AV_SAMPLE_FMT_S16;
    a->sample_rate = m.rate;
    av_channel_layout_default(&a->ch_layout, m.channels);
    a->bit_rate = m.rate < 32000 ? 64000 : 192000;
    a->time_base = AVRational{1, m.rate};
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(a, ac, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, a) >= 0;
    as->time_base = a->time_base;
  }
  ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(oc, nullptr) >= 0;

  AVFrame* vf = av_frame_alloc();
  vf->format = v->pix_fmt;
  vf->width = m.width;
  vf->height = m.height;
  ok = ok && av_frame_get_buffer(vf, 0) >= 0;
  AVFrame* af = nullptr;
  int frame_size = 0;
  if (ok && a) {
    af = av_frame_alloc();
    frame_size = a->frame_size > 0 ? a->frame_size : m.audio_block > 0 ? m.audio_block : 1024;
    af->format = a->sample_fmt;
    af->nb_samples = frame_size;
    av_channel_layout_copy(&af->ch_layout, &a->ch_layout);
    af->sample_rate = a->sample_rate;
    ok = av_frame_get_buffer(af, 0) >= 0;
  }
  int64_t total_samples = int64_t(m.frames) * m.rate / m.fps;
  int64_t sample = 0;
  for (int i = 0; ok && i < m.frames; ++i) {
    ok = av_frame_make_writable(vf) >= 0;
    Rgb c = FrameColour(i);
    int y = ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16;
    int u = ((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128;
    int w = ((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128;
    if (jpeg) {  // full range
      y = int(0.299 * c.r + 0.587 * c.g + 0.114 * c.b + 0.5);
      u = int(128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b + 0.5);
      w = int(128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b + 0.5);
    }
    uint32_t noise = 2463534242u + uint32_t(i);
    for (int row = 0; row < m.height; ++row)
      for (int x = 0; x < m.width; ++x) {
        int luma = y;
        if (m.textured) {
          noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
          luma = std::clamp(y + ((((x + 4 * i) ^ (3 * row)) & 63) - 32) + int(noise & 15) - 8, 16, 235);
        }
        vf->data[0][row * vf->linesize[0] + x] = uint8_t(luma);
      }
    for (int row = 0; row < (m.height + 1) / 2; ++row)
      for (int x = 0; x < (m.width + 1) / 2; ++x) {
        vf->data[1][row * vf->linesize[1] + x] = uint8_t(u);
        vf->data[2][row * vf->linesize[2] + x] = uint8_t(w);
      }
    vf->pts = i;
    if (m.bit_rate == 0) vf->quality = FF_QP2LAMBDA * 2;
    ok = ok && detail::Encode(oc, v, vs, vf);
    // The sound up to the end of this frame.
    int64_t until = int64_t(i + 1) * m.rate / m.fps;
    while (ok && af && sample + frame_size <= std::max(until, int64_t(frame_size)) && sample < total_samples) {
      ok = av_frame_make_writable(af) >= 0;
      auto* s = reinterpret_cast<int16_t*>(af->data[0]);
      for (int k = 0; k < frame_size; ++k) {
        int16_t val = int16_t(m.amplitude * 32767 * std::sin(2 * M_PI * m.hz * double(sample + k) / m.rate));
        if (m.tone_on_odd_frames && (sample + k) * m.fps / m.rate % 2 == 0) val = 0;
        for (int ch = 0; ch < m.channels; ++ch) s[m.channels * k + ch] = val;
      }
      af->pts = sample;
      sample += frame_size;
      ok = ok && detail::Encode(oc, a, as, af);
    }
  }
  if (ok) ok = detail::Encode(oc, v, vs, nullptr);
  if (ok && a) ok = detail::Encode(oc, a, as, nullptr);
  if (ok) ok = av_write_trailer(oc) >= 0;
  av_frame_free(&vf);
  av_frame_free(&af);
  avcodec_free_context(&v);
  avcodec_free_context(&a);
  if (oc->pb) avio_closep(&oc->pb);
  avformat_free_context(oc);
  if (!ok) *why = "encoding failed";
  return ok;
}

}  // namespace vk::test
