// Movie decoding over FFmpeg's libraries: a reader of the engine's own, the demuxer and decoders of one
// picture and one sound stream, pictures scaled into blue-green-red rows and sound in the mixer's format.
#include "sound/movie_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vk {
namespace {

constexpr int kReadBlock = 32768;
constexpr int kMaxSide = 4096;            // larger pictures are not decoded
constexpr int kMaxQueuedPictures = 64;    // more are never needed between two frame updates
constexpr int64_t kMaxGapMs = 60000;      // a later time stamp is damage, not a still picture
constexpr int kMaxBadPackets = 4096;      // packets the decoders refuse in a row before giving up
constexpr int kMaxChunkFrames = 1 << 20;  // sound frames one decoded frame may give

int64_t Rescale(int64_t v, AVRational from, AVRational to) { return av_rescale_q(v, from, to); }

}  // namespace

struct MovieDecoder::State {
  ByteReader read;
  uint64_t size = 0, pos = 0;
  int64_t deadline = 0;  // ThreadWorkMs()

  AVIOContext* avio = nullptr;
  AVFormatContext* fmt = nullptr;
  int vidx = -1, aidx = -1;
  AVCodecContext* vdec = nullptr;
  AVCodecContext* adec = nullptr;
  MovieScaler scaler;
  SwrContext* swr = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  int rate = 0;
  int64_t start_us = 0;
  int64_t picture_step_ms = 40;

  std::deque<AVFrame*> pictures;
  std::deque<int64_t> picture_ms;
  std::deque<MovieAudioChunk> audio;
  // What is decoded is placed on a time line that runs on over the passes of a loop: the current
  // pass's media times are moved by these offsets.
  int64_t offset_ms = 0, offset_frames = 0;
  int64_t last_picture_ms = -1;  // media time of the pass
  int64_t picture_end_ms = 0;    // on the time line
  int64_t audio_next = -1;       // media frame of the pass of the next sound frame
  int64_t audio_end = 0;         // frames decoded, on the time line
  bool at_end = false;
  int bad_packets = 0;

  ~State() {
    ClearQueues();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    swr_free(&swr);
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    avformat_close_input(&fmt);
    if (avio) {
      av_freep(&avio->buffer);
      avio_context_free(&avio);
    }
  }
  void ClearQueues() {
    for (AVFrame* f : pictures) av_frame_free(&f);
    pictures.clear();
    picture_ms.clear();
    audio.clear();
  }
  void Arm() { deadline = ThreadWorkMs() + kStepBudgetMs; }

  static int Read(void* opaque, uint8_t* buf, int n) {
    auto* s = static_cast<State*>(opaque);
    if (n <= 0 || s->pos >= s->size) return AVERROR_EOF;
    size_t want = size_t(std::min<uint64_t>(uint64_t(n), s->size - s->pos));
    size_t got = s->read(s->pos, buf, want);
    if (got == 0) return AVERROR_EOF;
    s->pos += got;
    return int(got);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* s = static_cast<State*>(opaque);
    if (whence & AVSEEK_SIZE) return int64_t(s->size);
    whence &= ~AVSEEK_FORCE;
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? int64_t(s->pos)
                   : whence == SEEK_END ? int64_t(s->size)
                                        : -1;
    if (base < 0) return -1;
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0 || uint64_t(base + offset) > s->size) return -1;
    s->pos = uint64_t(base + offset);
    return int64_t(s->pos);
  }
  static int Interrupted(void* opaque) { return ThreadWorkMs() > static_cast<State*>(opaque)->deadline ? 1 : 0; }
  // A movie never names other files: playlists and references inside the data are refused.
  static int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

  int64_t MediaMs(int64_t ts, AVRational tb) const { return Rescale(ts, tb, AVRational{1, 1000}) - start_us / 1000; }

  void TakePictures() {
    const AVStream* st = fmt->streams[vidx];
    while (avcodec_receive_frame(vdec, frame) == 0) {
      int64_t ts = frame->best_effort_timestamp;
      int64_t ms = ts != AV_NOPTS_VALUE ? MediaMs(ts, st->time_base)
                                        : (last_picture_ms >= 0 ? last_picture_ms + picture_step_ms : 0);
      if (last_picture_ms < 0 && (ms > kMaxGapMs || ms < -kMaxGapMs)) {
        av_frame_unref(frame);  // a first time stamp far from the start is damage: the picture goes
        continue;
      }
      if (last_picture_ms >= 0 && ms > last_picture_ms + kMaxGapMs) {
        at_end = true;
        av_frame_unref(frame);
        return;
      }
      // The data ends where its latest picture ends, so that one damaged stamp does not stretch it.
      last_picture_ms = ms;
      picture_end_ms = offset_ms + ms + picture_step_ms;
      if (int(pictures.size()) >= kMaxQueuedPictures) {
        av_frame_free(&pictures.front());
        pictures.pop_front();
        picture_ms.pop_front();
      }
      AVFrame* keep = av_frame_alloc();
      if (!keep) {
        av_frame_unref(frame);
        return;
      }
      av_frame_move_ref(keep, frame);
      pictures.push_back(keep);
      picture_ms.push_back(offset_ms + ms);
    }
  }

  void TakeSound() {
    const AVStream* st = fmt->streams[aidx];
    while (avcodec_receive_frame(adec, frame) == 0) {
      int64_t ts = frame->best_effort_timestamp;
      int64_t at = -1;
      if (ts != AV_NOPTS_VALUE)
        at = Rescale(ts, st->time_base, AVRational{1, rate}) -
             Rescale(start_us, AVRational{1, AV_TIME_BASE}, AVRational{1, rate});
      // Small differences are the resampler's delay and rounding: the sound runs on without a gap.
      if (audio_next < 0) {
        if (at > kMaxGapMs * rate / 1000) {
          av_frame_unref(frame);
          continue;
        }
        audio_next = std::max<int64_t>(at, 0);
      } else if (at >= 0 && std::llabs(at - audio_next) > rate / 10) {
        if (at > audio_next + kMaxGapMs * rate / 1000) {
          at_end = true;
          av_frame_unref(frame);
          return;
        }
        audio_next = at;
      }
      // The sound's format may change inside the stream (or claim to): the converter follows it.
      if (!FitResampler(frame)) {
        av_frame_unref(frame);
        continue;
      }
      Convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame);
    }
  }

  // Converts `count` input frames (none: what the converter still holds) into a chunk.
  void Convert(const uint8_t** in, int count) {
    if (!swr) return;
    int out_max = swr_get_out_samples(swr, count);
    if (out_max <= 0 || out_max > kMaxChunkFrames || audio_next < 0) return;
    MovieAudioChunk chunk;
    chunk.samples.resize(size_t(out_max) * 2);
    uint8_t* out = reinterpret_cast<uint8_t*>(chunk.samples.data());
    int got = swr_convert(swr, &out, out_max, in, count);
    if (got <= 0) return;
    chunk.samples.resize(size_t(got) * 2);
    chunk.first = offset_frames + audio_next;
    audio_next += got;
    audio_end = offset_frames + audio_next;
    audio.push_back(std::move(chunk));
  }

  int in_format = -1, in_rate = 0, in_channels = 0;

  bool FitResampler(const AVFrame* f) {
    int channels = f->ch_layout.nb_channels;
    if (f->nb_samples <= 0 || channels <= 0 || channels > 16 || f->sample_rate <= 0 || f->sample_rate > 384000 ||
        !f->extended_data)
      return false;
    for (int c = 0; c < (av_sample_fmt_is_planar(AVSampleFormat(f->format)) ? channels : 1); ++c)
      if (!f->extended_data[c]) return false;
    if (swr && f->format == in_format && f->sample_rate == in_rate && channels == in_channels) return true;
    swr_free(&swr);
    in_format = -1;
    AVChannelLayout in{};  // zeroed: the copy below first releases what the target holds
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
      av_channel_layout_default(&in, channels);
    else
      av_channel_layout_copy(&in, &f->ch_layout);
    AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    bool ok = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &in, AVSampleFormat(f->format), f->sample_rate,
                                  0, nullptr) >= 0 &&
              swr_init(swr) >= 0;
    av_channel_layout_uninit(&in);
    if (!ok) {
      swr_free(&swr);
      return false;
    }
    in_format = f->format;
    in_rate = f->sample_rate;
    in_channels = channels;
    return true;
  }

  void Drain() {
    if (vdec && avcodec_send_packet(vdec, nullptr) >= 0) TakePictures();
    if (adec && avcodec_send_packet(adec, nullptr) >= 0) TakeSound();
    Convert(nullptr, 0);  // the converter's last samples end the sound
    at_end = true;
  }
};

MovieDecoder::MovieDecoder() : s_(std::make_unique<State>()) {}
MovieDecoder::~MovieDecoder() = default;

namespace {
AVCodecContext* OpenCodec(AVStream* st, std::string* why) {
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) {
    *why = "no decoder for " + std::string(avcodec_get_name(st->codecpar->codec_id));
    return nullptr;
  }
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  if (avcodec_parameters_to_context(c, st->codecpar) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  c->thread_count = 1;
  c->pkt_timebase = st->time_base;
  c->max_pixels = int64_t(kMaxSide) * kMaxSide;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    *why = "the decoder does not open";
    avcodec_free_context(&c);
    return nullptr;
  }
  return c;
}
}  // namespace

std::unique_ptr<MovieDecoder> MovieDecoder::Open(ByteReader read, uint64_t size, int audio_rate, std::string* why) {
  static bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  std::string ignored;
  if (!why) why = &ignored;
  std::unique_ptr<MovieDecoder> d(new MovieDecoder());
  State& s = *d->s_;
  s.read = std::move(read);
  s.size = size;
  uint8_t* block = static_cast<uint8_t*>(av_malloc(kReadBlock));
  if (!block) return nullptr;
  s.avio = avio_alloc_context(block, kReadBlock, 0, &s, State::Read, nullptr, State::Seek);
  if (!s.avio) {
    av_free(block);
    return nullptr;
  }
  s.fmt = avformat_alloc_context();
  if (!s.fmt) return nullptr;
  s.fmt->pb = s.avio;
  s.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.fmt->interrupt_callback = AVIOInterruptCB{State::Interrupted, &s};
  s.fmt->io_open = State::RefuseOpen;
  s.fmt->probesize = 5 << 20;
  s.fmt->max_analyze_duration = 5 * int64_t(AV_TIME_BASE);
  s.deadline = ThreadWorkMs() + 4 * kStepBudgetMs;
  if (avformat_open_input(&s.fmt, nullptr, nullptr, nullptr) < 0) {
    *why = "not a movie the libraries know";
    return nullptr;  // the failed open freed the context
  }
  if (avformat_find_stream_info(s.fmt, nullptr) < 0) {
    *why = "the streams cannot be read";
    return nullptr;
  }
  s.start_us = s.fmt->start_time != AV_NOPTS_VALUE ? s.fmt->start_time : 0;

  int v = av_find_best_stream(s.fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0) {
    AVStream* st = s.fmt->streams[v];
    const AVCodecParameters* p = st->codecpar;
    bool still = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (!still && p->width > 0 && p->height > 0 && p->width <= kMaxSide && p->height <= kMaxSide) {
      s.vdec = OpenCodec(st, why);
      if (s.vdec) {
        s.vidx = v;
        AVRational fr =
            st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (fr.num > 0 && fr.den > 0)
          s.picture_step_ms = std::clamp<int64_t>(Rescale(1, av_inv_q(fr), AVRational{1, 1000}), 1, 1000);
      }
    }
  }
  if (audio_rate > 0) {
    int a = av_find_best_stream(s.fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (a >= 0) {
      AVStream* st = s.fmt->streams[a];
      const AVCodecParameters* p = st->codecpar;
      if (p->sample_rate > 0 && p->sample_rate <= 384000 && p->ch_layout.nb_channels > 0 &&
          p->ch_layout.nb_channels <= 16) {
        s.adec = OpenCodec(st, why);
        if (s.adec) {
          // The converter is made for the first decoded frame's format.
          s.aidx = a;
          s.rate = audio_rate;
        }
      }
    }
  }
  if (s.vidx < 0 && s.aidx < 0) {
    if (why->empty()) *why = "neither picture nor sound";
    return nullptr;
  }
  for (unsigned i = 0; i < s.fmt->nb_streams; ++i)
    if (int(i) != s.vidx && int(i) != s.aidx) s.fmt->streams[i]->discard = AVDISCARD_ALL;
  s.pkt = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (!s.pkt || !s.frame) return nullptr;
  return d;
}

bool MovieDecoder::HasVideo() const { return s_->vidx >= 0; }
bool MovieDecoder::HasAudio() const { return s_->aidx >= 0; }
int MovieDecoder::Width() const { return s_->vdec ? s_->vdec->width : 0; }
int MovieDecoder::Height() const { return s_->vdec ? s_->vdec->height : 0; }
int64_t MovieDecoder::DeclaredLengthMs() const {
  return s_->fmt->duration != AV_NOPTS_VALUE && s_->fmt->duration > 0 ? s_->fmt->duration / 1000 : -1;
}

bool MovieDecoder::Step() {
  State& s = *s_;
  if (s.at_end) return false;
  s.Arm();
  int r = av_read_frame(s.fmt, s.pkt);
  if (r < 0) {
    s.Drain();
    return false;
  }
  if (s.pkt->stream_index == s.vidx || s.pkt->stream_index == s.aidx) {
    AVCodecContext* c = s.pkt->stream_index == s.vidx ? s.vdec : s.adec;
    int sent = avcodec_send_packet(c, s.pkt);
    if (sent == AVERROR(EAGAIN)) {
      // The decoder's output must be taken first; then the packet goes in.
      if (c == s.vdec)
        s.TakePictures();
      else
        s.TakeSound();
      sent = avcodec_send_packet(c, s.pkt);
    }
    s.bad_packets = sent < 0 ? s.bad_packets + 1 : 0;
    if (c == s.vdec)
      s.TakePictures();
    else
      s.TakeSound();
  }
  av_packet_unref(s.pkt);
  if (s.bad_packets > kMaxBadPackets) s.Drain();
  return !s.at_end;
}

bool MovieDecoder::AtEnd() const { return s_->at_end; }

int64_t MovieDecoder::EndMs() const {
  const State& s = *s_;
  int64_t end = s.vidx >= 0 ? s.picture_end_ms : 0;
  if (s.aidx >= 0 && s.rate > 0) end = std::max(end, s.audio_end * 1000 / s.rate);
  return std::max<int64_t>(end, 0);  // stamps before the start end nothing earlier than it
}

bool MovieDecoder::Seek(int64_t ms) { return Restart(ms, 0, 0, false); }

bool MovieDecoder::Restart(int64_t ms, int64_t offset_ms, int64_t offset_frames, bool keep_queued) {
  State& s = *s_;
  s.Arm();
  // Containers that seek by their time stamps (MPEG system streams) may land on the key picture
  // just after the time asked for: the seek aims half a second early, and the pictures before
  // the time are decoded and passed over.
  int64_t ts = s.start_us + std::max<int64_t>(ms - 500, 0) * 1000;
  // A key picture shortly before that first, so that little has to be decoded and thrown away;
  // any earlier one when the stream has none there.
  if (avformat_seek_file(s.fmt, -1, ts - 5 * int64_t(AV_TIME_BASE), ts, ts, 0) < 0 &&
      avformat_seek_file(s.fmt, -1, INT64_MIN, ts, ts, 0) < 0)
    return false;
  if (s.vdec) avcodec_flush_buffers(s.vdec);
  if (s.adec) avcodec_flush_buffers(s.adec);
  swr_free(&s.swr);  // made again for the next frame
  s.in_format = -1;
  if (!keep_queued) s.ClearQueues();
  s.offset_ms = offset_ms;
  s.offset_frames = offset_frames;
  s.last_picture_ms = -1;
  s.picture_end_ms = offset_ms;
  s.audio_next = -1;
  s.audio_end = offset_frames;
  s.at_end = false;
  s.bad_packets = 0;
  return true;
}

int MovieDecoder::QueuedPictures() const { return int(s_->pictures.size()); }
int64_t MovieDecoder::PictureTimeMs(int index) const { return s_->picture_ms[size_t(index)]; }
void MovieDecoder::DropPicture() {
  State& s = *s_;
  if (s.pictures.empty()) return;
  av_frame_free(&s.pictures.front());
  s.pictures.pop_front();
  s.picture_ms.pop_front();
}

std::unique_ptr<MoviePicture> MovieDecoder::TakePicture() {
  State& s = *s_;
  if (s.pictures.empty()) return nullptr;
  auto p = std::make_unique<MoviePicture>(s.pictures.front(), s.picture_ms.front());
  s.pictures.pop_front();
  s.picture_ms.pop_front();
  return p;
}

bool MovieDecoder::DrawPicture(int width, int height, uint8_t* out, int stride) {
  State& s = *s_;
  if (s.pictures.empty()) return false;
  return s.scaler.Draw(s.pictures.front(), width, height, out, stride);
}

MoviePicture::~MoviePicture() { av_frame_free(&frame_); }

MovieScaler::~MovieScaler() { sws_freeContext(sws_); }

bool MovieScaler::Draw(const AVFrame* f, int width, int height, uint8_t* out, int stride) {
  if (!f || width <= 0 || height <= 0) return false;
  if (f->width <= 0 || f->height <= 0 || !sws_isSupportedInput(AVPixelFormat(f->format))) return false;
  sws_ = sws_getCachedContext(sws_, f->width, f->height, AVPixelFormat(f->format), width, height, AV_PIX_FMT_BGR24,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
  int dst_stride[4] = {stride, 0, 0, 0};
  return sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dst_stride) > 0;
}

std::deque<MovieAudioChunk>& MovieDecoder::Audio() { return s_->audio; }
int64_t MovieDecoder::AudioDecodedTo() const { return s_->audio_end; }
int64_t MovieDecoder::PictureEndMs() const { return s_->vidx >= 0 ? s_->picture_end_ms : 0; }

void MovieDecoder::SetTimeOffset(int64_t offset_ms, int64_t offset_frames) {
  State& s = *s_;
  s.offset_ms = offset_ms;
  s.offset_frames = offset_frames;
  s.picture_end_ms = std::max(s.picture_end_ms, offset_ms);
  s.audio_end = std::max(s.audio_end, offset_frames);
}

int64_t ThreadWorkMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

ByteReader OwnedFileReader(FILE* file, uint64_t offset, uint64_t size) {
  std::shared_ptr<FILE> f(file, [](FILE* p) {
    if (p) std::fclose(p);
  });
  return [f, offset, size](uint64_t position, void* out, size_t n) -> size_t {
    if (!f || position >= size) return 0;
    n = size_t(std::min<uint64_t>(n, size - position));
    if (fseeko(f.get(), off_t(offset + position), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, n, f.get());
  };
}

}  // namespace vk
