// The audio engine: stream records, the stream thread that opens, refills, fades and removes them,
// the ring buffers they play from and the software mixer that sums the buffers for the output.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/report.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "resources/resource.h"
#include "sound/audio.h"
#include "sound/decode.h"

namespace vk {
namespace {

// Plays streamed sound files by keeping a ring buffer per stream filled ahead of the mixer. Most
// stream operations only mark a record under g_stream_mutex; a service pass then opens the file,
// decodes a chunk, converts it to the buffer's format, writes it into the ring and acts on volume,
// pause, fade and end marks. The output's thread runs MixAudio, which takes g_buffer_mutex rather
// than the stream lock and so does not wait for file reading. AudioStart must succeed before
// StreamPlay creates anything, and AudioShutdown stops the stream thread and the output before it
// frees the streams.
constexpr uint32_t kRing = kStreamBufferBytes;
// A refill needs more free bytes than this, that is at least 493920 or 70% of the ring. For 44100
// Hz 16-bit stereo the ring lasts 4 s, so topping up begins once 1.2 s or less is queued.
constexpr uint32_t kRefillFree = 493919;

// ---- Ring buffers and the mixer (the buffer lock) ----

struct MixBuffer {
  std::vector<uint8_t> data;
  PcmFormat format;
  uint32_t frames = 0;    // frames the ring holds
  // The upper 32 bits are the frame index and the lower 32 the fraction between that frame and the
  // next.
  uint64_t position = 0;  // play position in frames, 32.32 fixed point
  uint64_t step = 0;      // frames advanced per output frame, 32.32
  bool playing = false;
  int centibels = 0;  // volume last set
  // Tells a first request from a repeated one; without it a first request for 0 would look like a
  // repeat of the initial value.
  bool volume_set = false;
  int pan = 0;
  int gain_left = 65536, gain_right = 65536;
};

// Guards g_buffers and the contents of the buffers in it. Stream code takes it while holding
// g_stream_mutex, so code that holds this lock must not ask for the stream lock.
std::mutex g_buffer_mutex;
std::vector<MixBuffer*> g_buffers;
int g_out_rate = 44100;
const int g_out_channels = 2;

// Pan only attenuates the far side: a pan of 1000 lowers the left by 1000 hundredths of a decibel
// (gain 65536 to 20724) and leaves the right alone. Call it with the buffer lock held.
void UpdateGains(MixBuffer* b) {
  b->gain_left = CentibelsToGain(b->centibels - std::max(0, b->pan));
  b->gain_right = CentibelsToGain(b->centibels - std::max(0, -b->pan));
}

MixBuffer* CreateBuffer(const PcmFormat& f) {
  auto* b = new MixBuffer;
  b->format = f;
  // 8-bit samples are unsigned, so their silence is 0x80 and not 0.
  b->data.assign(kRing, f.bits == 8 ? 0x80 : 0);
  b->frames = kRing / uint32_t(f.BlockAlign());
  // A 22050 Hz buffer on a 44100 Hz output advances half a frame per output frame, a step of
  // 0x80000000. The step is computed only here, so the output rate must be settled before the
  // first buffer is made.
  b->step = (uint64_t(f.rate) << 32) / uint64_t(g_out_rate);
  std::lock_guard lock(g_buffer_mutex);
  g_buffers.push_back(b);
  return b;
}

void ReleaseBuffer(MixBuffer* b) {
  if (!b) return;
  {
    std::lock_guard lock(g_buffer_mutex);
    // Taken off the list under the lock first, so that the mixer cannot be using the buffer when
    // it is deleted.
    g_buffers.erase(std::remove(g_buffers.begin(), g_buffers.end(), b), g_buffers.end());
  }
  delete b;
}

// Setting the volume a buffer already has moves it by one step, so that every request is a change.
void SetBufferVolume(MixBuffer* b, int cb) {
  std::lock_guard lock(g_buffer_mutex);
  // A second request for -602 gives -603 and a third gives -602 again. At the floor the step goes
  // upward, from -10000 to -9999, to stay in range.
  if (b->volume_set && cb == b->centibels) cb = cb - 1 < -10000 ? cb + 1 : cb - 1;
  b->centibels = cb;
  b->volume_set = true;
  UpdateGains(b);
}

void SetBufferPan(MixBuffer* b, int pan) {
  std::lock_guard lock(g_buffer_mutex);
  b->pan = std::clamp(pan, -10000, 10000);
  UpdateGains(b);
}

void SetBufferPlaying(MixBuffer* b, bool on) {
  std::lock_guard lock(g_buffer_mutex);
  b->playing = on;
}

uint32_t BufferPlayCursor(MixBuffer* b) {
  std::lock_guard lock(g_buffer_mutex);
  // The fraction is dropped and the frame index turned into bytes, so the cursor always falls on
  // the start of a frame.
  return uint32_t((b->position >> 32) % b->frames) * uint32_t(b->format.BlockAlign());
}

void WriteBuffer(MixBuffer* b, uint32_t at, const uint8_t* src, uint32_t n) {
  std::lock_guard lock(g_buffer_mutex);
  n = std::min(n, kRing);
  // The copy is split at the end of the ring: 10000 bytes at offset 700000 put 5600 at the end and
  // 4400 at the start. The offset must be less than kRing.
  uint32_t first = std::min(n, kRing - at);
  std::memcpy(b->data.data() + at, src, first);
  std::memcpy(b->data.data(), src + first, n - first);
}

template <int Bits, int Channels>
inline void ReadFrame(const uint8_t* data, uint32_t i, int* l, int* r) {
  // The index counts whole frames. Both sample sizes come out on the 16-bit scale (an 8-bit 255
  // gives 127 << 8 = 32512), and mono is copied to both sides, so the mixing code needs no cases
  // of its own.
  const uint8_t* p = data + size_t(i) * size_t(Channels * Bits / 8);
  if constexpr (Bits == 8) {
    *l = (int(p[0]) - 128) << 8;
    *r = Channels == 2 ? (int(p[1]) - 128) << 8 : *l;
  } else {
    *l = int16_t(p[0] | p[1] << 8);
    *r = Channels == 2 ? int16_t(p[2] | p[3] << 8) : *l;
  }
}

// One buffer into the sum, specialised by sample format; equal rates skip the interpolation.
template <int Bits, int Channels, bool SameRate>
void MixFormat(MixBuffer& b, int32_t* acc, int frames) {
  const uint64_t wrap = uint64_t(b.frames) << 32;
  uint64_t pos = b.position % wrap;
  const int gl = b.gain_left, gr = b.gain_right;
  const uint8_t* data = b.data.data();
  for (int i = 0; i < frames; ++i) {
    uint32_t idx = uint32_t(pos >> 32);
    int l, r;
    ReadFrame<Bits, Channels>(data, idx, &l, &r);
    if constexpr (!SameRate) {
      // The top 16 bits of the fraction weigh the next frame: halfway between samples 1000 and
      // 2000 the weight is 32768 and the result 1500.
      int frac = int((pos >> 16) & 0xFFFF);
      int l2, r2;
      // The frame after the last one is frame 0, because the writer continues there.
      ReadFrame<Bits, Channels>(data, idx + 1 == b.frames ? 0 : idx + 1, &l2, &r2);
      l += ((l2 - l) * frac) >> 16;
      r += ((r2 - r) * frac) >> 16;
    }
    // Sums are left unclipped here; MixAudio limits them once every buffer has been added.
    acc[2 * i] += (l * gl) >> 16;
    acc[2 * i + 1] += (r * gr) >> 16;
    pos += b.step;
    // One subtraction is enough as long as a step is shorter than the whole ring.
    if (pos >= wrap) pos -= wrap;
  }
  b.position = pos;
}

void MixOne(MixBuffer& b, int32_t* acc, int frames) {
  // A silent buffer still has to advance: refills are measured from its play cursor, and the end
  // and stop times count on playback keeping its pace.
  if (b.gain_left == 0 && b.gain_right == 0) {
    // Silent: only the position moves.
    const uint64_t wrap = uint64_t(b.frames) << 32;
    b.position = (b.position % wrap + (b.step * uint64_t(frames)) % wrap) % wrap;
    return;
  }
  const bool same = b.step == (uint64_t(1) << 32);
  // Packs the format into a case number: 4 for 16-bit, 2 for stereo, 1 for equal rates. 16-bit
  // mono at half the output rate is case 4, and 16-bit stereo at the output rate is 7, the
  // default.
  const int kind = (b.format.bits == 8 ? 0 : 4) + (b.format.channels == 2 ? 2 : 0) + (same ? 1 : 0);
  switch (kind) {
    case 0:
      MixFormat<8, 1, false>(b, acc, frames);
      break;
    case 1:
      MixFormat<8, 1, true>(b, acc, frames);
      break;
    case 2:
      MixFormat<8, 2, false>(b, acc, frames);
      break;
    case 3:
      MixFormat<8, 2, true>(b, acc, frames);
      break;
    case 4:
      MixFormat<16, 1, false>(b, acc, frames);
      break;
    case 5:
      MixFormat<16, 1, true>(b, acc, frames);
      break;
    case 6:
      MixFormat<16, 2, false>(b, acc, frames);
      break;
    default:
      MixFormat<16, 2, true>(b, acc, frames);
      break;
  }
}

// ---- Stream records (the stream lock) ----

struct AudioStream {
  std::string file_name, loop_file_name;
  std::string file_path, loop_file_path;
  // The pair given by StreamReplace. EndOfFile moves it into the current names when the present
  // file, or its loop file, runs out.
  std::string next_file_name, next_loop_file_name;
  // Set by the first file opened and fixed once the buffer exists; later files are converted to
  // it.
  PcmFormat output_format;  // of the buffer
  MixBuffer* buffer = nullptr;
  // Byte offsets in the ring. play_cursor is the value read at the latest service, not a live
  // position.
  uint32_t write_cursor = 0, play_cursor = 0;
  // The file being read: WAV by its data region, Ogg by its decoder.
  bool is_ogg = false;
  WavInfo wav;
  std::string wav_path;   // physical file
  uint64_t wav_base = 0;  // absolute offset of the resource in it
  // Bytes already consumed, counted from the start of the WAV data region and not of the file.
  uint32_t data_position = 0;
  std::unique_ptr<OggDecoder> ogg_decoder;
  // Source bytes read and buffer bytes written for one chunk; they differ when the data is
  // compressed.
  uint32_t read_chunk = 0, write_chunk = 0;
  // Set when the first end has been heard, not when the last data was read; StreamStatus then
  // answers -1.
  bool played_through = false;
  bool on_loop_file = false;
  bool alive = true;
  bool data_done = false;  // a stream that plays once has given all its data: silence follows
  // 0 plays once, -1 repeats.
  int loop = 0, next_loop = 0;
  int volume = 1000;
  // Clock time at which the fade began; 0 means no fade is running.
  uint32_t fade_start = 0;
  int fade_duration = 0, fade_from = 0, fade_delta = 0;
  bool stop_after_fade = false;
  bool volume_dirty = false;
  // Both use 0 for unset and -1 for an end that has been read but has no clock time yet; other
  // values are milliseconds on the service clock. end_time sets the played-through mark, stop_time
  // ends the stream.
  int32_t stop_time = 0, end_time = 0;
  // 0 running, 1 pause requested, -1 paused by the service pass.
  int pause_state = 0;
  bool resume_requested = false;
  bool pan_dirty = false;
  int pan = 0;
  int32_t id = 0;
  bool fast = false;
  bool failed = false;  // stopped by a damaged or missing file
  // Where in the chunk being made the data ended, when that is before its end (Ogg pads the
  // rest with silence, which must not delay the end and stop times); -1 at the chunk's end.
  int64_t end_in_chunk = -1;
};

// Guards the list, its records and the settings waiting for the next stream. A pointer from
// FindStream is good only while this is held.
std::mutex g_stream_mutex;
// A list, because a pass lets go of the lock between streams and its iterator must survive new
// streams being put in front.
std::list<std::unique_ptr<AudioStream>> g_streams;  // newest first
uint32_t g_last_service = 0;
int32_t g_id_counter = 0;
bool g_next_fast = false;
bool g_has_next_pan = false;
int g_next_pan = 0;

// Device state.
std::mutex g_device_mutex;
AudioOutputKind g_output_kind = AudioOutputKind::Automatic;
bool g_started = false, g_start_failed = false;
// Atomic because stream operations and the stream thread test it without taking the device lock.
std::atomic<bool> g_device_up{false};
uint32_t (*g_clock)() = nullptr;
std::function<void(const int16_t*, int)> g_capture;
std::mutex g_capture_mutex;
void (*g_report)(const std::string&) = nullptr;
bool g_exit_handler = false;

// The stream thread.
std::thread g_thread;
std::mutex g_thread_mutex;
std::condition_variable g_thread_wake;
bool g_thread_quit = false;
std::atomic<bool> g_thread_running{false};

// Notices raised while servicing wait for the script thread.
std::mutex g_notice_mutex;
std::vector<std::string> g_notices;
std::vector<std::string> g_log_lines;  // debug log lines, written by the script thread too

uint32_t Now() { return g_clock ? g_clock() : SystemTime(); }

// A time counts as reached once it lies in the past, or when it is so far from now
// that the counter must have wrapped.
bool Reached(int32_t t, uint32_t now_u) {
  int32_t now = int32_t(now_u);
  // The comparison is strict, so a time equal to now waits for a later pass. With now at 1000, a
  // time of 80999 still waits, while 81000 lies 80000 ms away and counts as reached.
  return t < now || std::llabs(int64_t(t) - int64_t(now)) > 79999;
}

void PostNotice(const std::string& text) {
  std::lock_guard lock(g_notice_mutex);
  g_notices.push_back(text);
}

void PostLog(const std::string& text) {
  std::lock_guard lock(g_notice_mutex);
  g_log_lines.push_back(text);
}

void NoticeMissing(const std::string& name) {
  // Only the fixed text is converted; the name goes in as it is and so has to be CP932 already.
  // Damaged files are reported with the same words, and the reason goes to the log.
  PostNotice(Utf8ToCp932("ファイル[") + name + Utf8ToCp932("]が発見できませんでした。"));
}

AudioStream* FindStream(int32_t id) {
  if (id == 0) return nullptr;
  for (auto& s : g_streams)
    if (s->id == id) return s.get();
  return nullptr;
}

std::string Lower(const char* s) {
  std::string out = LowerCase(std::string_view(s ? s : ""));
  // Names keep at most 259 bytes. The lower case matters too, since OpenSource looks for ".wav"
  // and ".ogg" in lower case only.
  if (out.size() > 259) out.resize(259);
  return out;
}

// ---- Opening files ----

// Opens one file of the stream as its current source. False when it is missing or damaged
// (reported); the stream then stops.
bool OpenSource(AudioStream* s, const std::string& name) {
  s->ogg_decoder.reset();
  s->data_done = false;
  bool wav = name.find(".wav") != std::string::npos;
  bool ogg = !wav && name.find(".ogg") != std::string::npos;
  std::string path;
  uint64_t base = 0, size = 0;
  // A name with neither extension is not even looked up and is reported as missing.
  FILE* f = (wav || ogg) ? TryFfopen(name.c_str(), "rb") : nullptr;
  if (!f) {
    NoticeMissing(name);
    return false;
  }
  // Taken straight after opening, this is where the resource begins in its physical file, which
  // for an archive entry need not be 0. Later reads go through the path and this offset, so the
  // handle can be closed.
  long at = std::ftell(f);
  std::fclose(f);
  size = ResourceSize(name.c_str());
  if (at < 0 || !ResourcePath(name.c_str(), path)) {
    NoticeMissing(name);
    return false;
  }
  base = uint64_t(at);
  ByteReader reader = FileRegionReader(path, base, size);
  std::string why;
  if (wav) {
    WavInfo info;
    if (!ParseWav(reader, size, &info, &why)) {
      PostLog(name + " : " + why);
      NoticeMissing(name);
      return false;
    }
    if (info.data_size < info.declared_data_size)
      PostLog(name + " : data cut short (" + std::to_string(info.data_size) + " of " +
              std::to_string(info.declared_data_size) + " bytes)");
    s->is_ogg = false;
    s->wav = std::move(info);
    s->wav_path = path;
    s->wav_base = base;
    s->data_position = 0;
    s->played_through = false;
    s->read_chunk = s->wav.read_chunk;
    s->write_chunk = s->wav.write_chunk;
    // Only the first file may choose the format. Once the ring exists, its frame size and step
    // depend on that format.
    if (!s->buffer) s->output_format = s->wav.output;
  } else {
    auto dec = std::make_unique<OggDecoder>();
    if (!dec->Open(reader, size, &why)) {
      PostLog(name + " : " + why);
      NoticeMissing(name);
      return false;
    }
    s->is_ogg = true;
    if (!s->buffer) s->output_format = dec->Format();
    s->ogg_decoder = std::move(dec);
    // 35280 bytes are 200 ms of 44100 Hz 16-bit stereo, twice the 100 ms service period.
    s->read_chunk = s->write_chunk = 35280;
  }
  (s->on_loop_file ? s->loop_file_path : s->file_path) = path;
  return true;
}

// The end of a file's data: go on with the replacement pair, the loop file, the same file
// again, or nothing.
void EndOfFile(AudioStream* s) {
  // A replacement waits for the loop file if there is one that has not started: intro, loop file,
  // then the new pair. Without a loop file it follows the current file directly.
  if (!s->next_file_name.empty() && (s->loop_file_name.empty() || s->on_loop_file)) {
    s->file_name = s->next_file_name;
    s->loop_file_name = s->next_loop_file_name;
    s->loop = s->next_loop;
    s->next_file_name.clear();
    s->next_loop_file_name.clear();
    s->on_loop_file = false;
    // Left as pending, because the data just read has yet to be heard; WriteChunk turns it into a
    // clock time.
    if (s->end_time == 0) s->end_time = -1;
    if (!OpenSource(s, s->file_name)) s->alive = false, s->failed = true;
    return;
  }
  if (!s->loop_file_name.empty() && !s->on_loop_file && s->loop) {
    s->on_loop_file = true;
    if (!OpenSource(s, s->loop_file_name)) s->alive = false, s->failed = true;
    return;
  }
  // Once the stream counts as played through, later passes set no new marks until StreamClearEnd
  // or a replacement clears the flag.
  if (!s->played_through) {
    if (s->end_time == 0) s->end_time = -1;
    if (!s->loop && s->stop_time == 0) s->stop_time = -1;
  }
  if (!s->loop) {
    // What follows the end is never heard: the stream stops at its stop time.
    s->data_done = true;
    return;
  }
  // The Ogg decoder is opened afresh to start over, while a WAV only needs its position set back.
  if (s->is_ogg) {
    bool played = s->played_through;
    if (!OpenSource(s, s->on_loop_file ? s->loop_file_name : s->file_name)) s->alive = false, s->failed = true;
    s->played_through = played;
  } else {
    s->data_position = 0;
  }
}

// ---- Format conversion for a later file whose format differs from the buffer's ----

void ToInt16(const uint8_t* in, size_t bytes, int bits, std::vector<int16_t>* out) {
  if (bits == 8) {
    out->resize(bytes);
    // Moves unsigned 8-bit to the signed 16-bit scale: 200 becomes 72 << 8 = 18432. FromInt16
    // turns that back into 200.
    for (size_t i = 0; i < bytes; ++i) (*out)[i] = int16_t((int(in[i]) - 128) << 8);
  } else {
    out->resize(bytes / 2);
    for (size_t i = 0; i < out->size(); ++i) (*out)[i] = int16_t(in[2 * i] | in[2 * i + 1] << 8);
  }
}

void FromInt16(const std::vector<int16_t>& in, int bits, std::vector<uint8_t>* out) {
  if (bits == 8) {
    out->resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) (*out)[i] = uint8_t((in[i] >> 8) + 128);
  } else {
    out->resize(in.size() * 2);
    for (size_t i = 0; i < in.size(); ++i) {
      (*out)[2 * i] = uint8_t(in[i] & 0xFF);
      (*out)[2 * i + 1] = uint8_t(uint16_t(in[i]) >> 8);
    }
  }
}

// Goes through 16-bit samples, then channels, then rate, and replaces the bytes in place. No state
// is kept between calls, so each piece is resampled from its own first frame.
void Convert(const PcmFormat& from, const PcmFormat& to, std::vector<uint8_t>* bytes) {
  if (from == to) return;
  std::vector<int16_t> s;
  ToInt16(bytes->data(), bytes->size(), from.bits, &s);
  size_t frames = s.size() / size_t(from.channels);
  std::vector<int16_t> c(frames * size_t(to.channels));
  for (size_t i = 0; i < frames; ++i) {
    int l = s[i * size_t(from.channels)];
    int r = from.channels == 2 ? s[i * 2 + 1] : l;
    if (to.channels == 2) {
      c[2 * i] = int16_t(l);
      c[2 * i + 1] = int16_t(r);
    } else {
      c[i] = int16_t((l + r) / 2);
    }
  }
  if (from.rate != to.rate && frames > 0) {
    // Rounded down: 3 frames at 48000 Hz give 2 at 44100. The products are 64-bit so that long
    // pieces do not overflow.
    size_t out_frames = size_t(uint64_t(frames) * uint64_t(to.rate) / uint64_t(from.rate));
    std::vector<int16_t> r(out_frames * size_t(to.channels));
    for (size_t i = 0; i < out_frames; ++i) {
      // Takes the source frame at or before each output time without blending; from 22050 to 44100
      // Hz each frame is used twice.
      size_t src = size_t(uint64_t(i) * uint64_t(from.rate) / uint64_t(to.rate));
      for (int ch = 0; ch < to.channels; ++ch)
        r[i * size_t(to.channels) + size_t(ch)] = c[src * size_t(to.channels) + size_t(ch)];
    }
    c = std::move(r);
  }
  FromInt16(c, to.bits, bytes);
}

// ---- Producing and writing chunks ----

std::vector<uint8_t> Silence(const PcmFormat& f, size_t n) { return std::vector<uint8_t>(n, f.bits == 8 ? 0x80 : 0); }

// n chunks of sound in the buffer's format.
std::vector<uint8_t> Produce(AudioStream* s, int n) {
  std::vector<uint8_t> out;
  // Silence must still be written after the data has ended, or the mixer would come round to old
  // sound left in the ring.
  if (s->data_done || !s->alive) return Silence(s->output_format, size_t(n) * s->write_chunk);
  if (!s->is_ogg) {
    // A short file that loops is read again within the same chunk, so that a chunk still
    // covers the service period.
    uint32_t budget = uint32_t(n) * s->read_chunk;
    for (int restarts = 0;; ++restarts) {
      const WavInfo& w = s->wav;
      uint32_t want = std::min<uint32_t>(budget, w.data_size - s->data_position);
      std::vector<uint8_t> piece;
      // Reached when the file has no data at all; spending the whole budget on silence keeps the
      // loop from spinning on it.
      if (want == 0) {
        piece = Silence(s->output_format, size_t(n) * s->write_chunk);
        budget = 0;
      } else {
        std::vector<uint8_t> raw(want);
        // The reader covers the resource only up to the end of its sound data, and its offsets
        // count from the start of the resource.
        ByteReader reader = FileRegionReader(s->wav_path, s->wav_base, w.data_offset + w.data_size);
        size_t got = reader(w.data_offset + s->data_position, raw.data(), want);
        // A short read leaves silence for the missing part.
        if (got < want) std::fill(raw.begin() + long(got), raw.end(), w.tag == 1 && w.bits == 8 ? 0x80 : 0);
        if (w.tag == 1) {
          piece = std::move(raw);
        } else if (w.tag == 2) {
          std::vector<int16_t> pcm;
          DecodeAdpcm(w, raw.data(), raw.size(), &pcm);
          FromInt16(pcm, 16, &piece);
        } else {
          piece = Silence(w.output, size_t(want) * 4);
        }
        Convert(w.output, s->output_format, &piece);
        budget -= want;
      }
      out.insert(out.end(), piece.begin(), piece.end());
      s->data_position += want;
      // Data left over means the budget is used up, so the chunk is complete.
      if (s->data_position < w.data_size) break;
      s->data_position = 0;
      // Remembers whether a mark was already waiting, so that with several passes in one chunk
      // end_in_chunk keeps the place of the first end.
      bool pending = s->end_time == -1 || s->stop_time == -1;
      EndOfFile(s);
      if (!pending && (s->end_time == -1 || s->stop_time == -1)) s->end_in_chunk = int64_t(out.size());
      // If the next file is an Ogg, the chunk ends here and the decoder branch takes over at the
      // next request.
      if (budget == 0 || !s->alive || s->data_done || s->is_ogg || restarts >= 256) break;
    }
    return out;
  }
  // Ogg: the whole request is filled, across the ends of files.
  const size_t bytes = size_t(n) * s->write_chunk;
  int restarts = 0;
  while (out.size() < bytes && s->alive && !s->data_done && s->ogg_decoder) {
    PcmFormat f = s->ogg_decoder->Format();
    // Estimate in the decoder's format how much fills the rest of the request.
    size_t rest = bytes - out.size();
    // The rest of the request in frames. When formats differ it is scaled to the decoder's rate
    // and rounded up by one: 100 frames at 44100 Hz ask a 22050 Hz file for 51, which become 102.
    // The surplus is cut off below.
    size_t frames = rest / size_t(s->output_format.BlockAlign());
    if (!(f == s->output_format))
      frames = size_t(uint64_t(frames) * uint64_t(f.rate) / uint64_t(s->output_format.rate)) + 1;
    if (frames == 0) break;
    std::vector<int16_t> pcm(frames * size_t(f.channels));
    // The count returned is in samples, not frames, as is the size passed in.
    size_t got = s->ogg_decoder->Decode(pcm.data(), pcm.size());
    pcm.resize(got);
    std::vector<uint8_t> part;
    FromInt16(pcm, 16, &part);
    Convert(f, s->output_format, &part);
    out.insert(out.end(), part.begin(), part.end());
    if (s->ogg_decoder->AtEnd()) {
      // A file without sound, or with only a few samples, restarted over and over must not
      // hold the thread: the rest of such a chunk stays silent.
      ++restarts;
      if ((got == 0 && restarts > 2) || restarts > 256) break;
      bool pending = s->end_time == -1 || s->stop_time == -1;
      EndOfFile(s);
      if (!pending && (s->end_time == -1 || s->stop_time == -1)) s->end_in_chunk = int64_t(out.size());
    }
  }
  if (out.size() > bytes) out.resize(bytes - bytes % size_t(s->output_format.BlockAlign()));
  if (out.size() < bytes) {
    std::vector<uint8_t> pad = Silence(s->output_format, bytes - out.size());
    out.insert(out.end(), pad.begin(), pad.end());
  }
  return out;
}

void ResolvePendingTimes(AudioStream* s, uint32_t end_cursor) {
  // Time until the end is heard, from the bytes between the play cursor and the end. At 176400
  // bytes per second, a cursor at 100000 and an end at 135280 give 200 ms. Adding kRing first
  // keeps the difference positive across the wrap.
  int32_t queued = int32_t(uint64_t((end_cursor + kRing - s->play_cursor) % kRing) * 1000 /
                           uint64_t(s->output_format.BytesPerSecond()));
  int32_t now = int32_t(Now());
  if (s->end_time == -1) s->end_time = now + queued;
  if (s->stop_time == -1) s->stop_time = now + queued;
}

void WriteChunk(AudioStream* s, std::vector<uint8_t> bytes) {
  const PcmFormat& f = s->output_format;
  size_t made = bytes.size();
  // Time compression applies only to 16-bit mono of at least 512 samples; other streams marked
  // fast play at normal speed.
  if (s->fast && f.channels == 1 && f.bits == 16 && bytes.size() >= 1024) {
    std::vector<int16_t> samples;
    ToInt16(bytes.data(), bytes.size(), 16, &samples);
    CompressTime(&samples);
    FromInt16(samples, 16, &bytes);
  }
  uint32_t n = uint32_t(std::min<size_t>(bytes.size(), kRing));
  // Whole frames only, or the write cursor would drift off the frame grid and split samples.
  n -= n % uint32_t(f.BlockAlign());
  if (n) WriteBuffer(s->buffer, s->write_cursor, bytes.data(), n);
  uint32_t end_cursor = (s->write_cursor + n) % kRing;
  if (s->end_in_chunk >= 0 && made > 0) {
    // The end was noted before compression and has to be scaled with the chunk. If 35280 bytes
    // shrank to 17640, an end at 20000 moves to 10000. Rounding down keeps it on a frame.
    uint64_t at = uint64_t(s->end_in_chunk) * n / made;
    end_cursor = uint32_t((s->write_cursor + at - at % uint64_t(f.BlockAlign())) % kRing);
  }
  s->end_in_chunk = -1;
  s->write_cursor = (s->write_cursor + n) % kRing;
  ResolvePendingTimes(s, end_cursor);
}

void ApplyVolume(AudioStream* s) { SetBufferVolume(s->buffer, VolumeToCentibels(s->volume)); }

// ---- Servicing one stream; true when it is to be removed ----

bool ServiceOne(AudioStream* s) {
  uint32_t now = Now();
  // First service of the stream. Two chunks, the volume and any pan are in place before playing is
  // switched on, so the mixer never sees a half-prepared buffer.
  if (!s->buffer) {
    // Stopped before its file was ever opened, so there is nothing to load.
    if (!s->alive) return true;
    if (!OpenSource(s, s->file_name)) return true;
    s->buffer = CreateBuffer(s->output_format);
    s->write_cursor = s->play_cursor = 0;
    WriteChunk(s, Produce(s, 2));
    ApplyVolume(s);
    s->volume_dirty = false;
    if (s->pan_dirty) SetBufferPan(s->buffer, s->pan), s->pan_dirty = false;
    SetBufferPlaying(s->buffer, true);
    return !s->alive;
  }
  if (s->pause_state == 1) {
    SetBufferPlaying(s->buffer, false);
    s->pause_state = -1;
  } else if (s->resume_requested) {
    SetBufferPlaying(s->buffer, true);
    s->pause_state = 0;
    s->resume_requested = false;
  }
  if (s->volume_dirty) ApplyVolume(s), s->volume_dirty = false;
  if (s->pan_dirty) SetBufferPan(s->buffer, s->pan), s->pan_dirty = false;
  // Read before the refill, because both the free space and the pending end times are worked out
  // from this value.
  s->play_cursor = BufferPlayCursor(s->buffer);
  // Free space runs from the write cursor forward to the play cursor. Equal cursors give 0, which
  // counts as full, so nothing is written then.
  if ((s->play_cursor + kRing - s->write_cursor) % kRing > kRefillFree && s->alive) WriteChunk(s, Produce(s, 1));
  if (s->fade_start != 0) {
    int elapsed = int(std::min<int64_t>(std::llabs(int64_t(int32_t(now - s->fade_start))), s->fade_duration));
    // Linear in time: from 1000 to 0 over 2000 ms, 500 ms in gives 1000 - 250 = 750. The elapsed
    // time is capped at the duration, so the last step lands exactly on the target.
    s->volume = s->fade_from + int(int64_t(elapsed) * s->fade_delta / s->fade_duration);
    ApplyVolume(s);
    if (elapsed >= s->fade_duration) {
      s->fade_start = 0;
      if (s->stop_after_fade) s->alive = false;
    }
  }
  // The end mark fires once per pass, so that clearing it waits for the next end.
  if (s->end_time != 0 && s->end_time != -1 && Reached(s->end_time, now) && !s->played_through) {
    s->played_through = true;
    s->end_time = 0;
  }
  if (s->stop_time != 0 && s->stop_time != -1 && Reached(s->stop_time, now)) s->alive = false;
  return !s->alive;
}

void RemoveStream(std::list<std::unique_ptr<AudioStream>>::iterator it) {
  AudioStream* s = it->get();
  // The record holds a plain pointer and does not free its buffer itself, so streams that may own
  // one have to leave the list through here.
  if (s->buffer) {
    SetBufferPlaying(s->buffer, false);
    ReleaseBuffer(s->buffer);
    s->buffer = nullptr;
  }
  g_streams.erase(it);
}

void ServicePass(bool pause_between) {
  std::unique_lock lock(g_stream_mutex);
  g_last_service = Now();
  // Streams added while the lock is released go in front of this position and are met on the next
  // pass. Removal is left to whoever runs the pass, which keeps the iterator valid.
  for (auto it = g_streams.begin(); it != g_streams.end();) {
    if (pause_between) {
      // A short pause between streams lets the script thread post its requests; it is kept
      // short so that a pass over forty streams still fits in the 100 ms service period.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Lets a shutdown end the pass early instead of finishing every stream.
      if (!g_device_up) return;
      lock.lock();
    }
    // Taken before servicing, since RemoveStream destroys the element at this position.
    auto next = std::next(it);
    if (ServiceOne(it->get())) RemoveStream(it);
    it = next;
  }
}

void StreamThread() {
  std::unique_lock lock(g_thread_mutex);
  while (!g_thread_quit) {
    g_thread_wake.wait_for(lock, std::chrono::milliseconds(100));
    if (g_thread_quit) break;
    // Released for the pass, so that StopThread can set the quit flag without waiting for file
    // reading.
    lock.unlock();
    bool any;
    {
      std::lock_guard sl(g_stream_mutex);
      any = !g_streams.empty();
    }
    uint32_t now = Now();
    // The wait may end early, so a minimum of 80 ms since the last pass keeps the pace.
    if (g_device_up && any && std::llabs(int64_t(int32_t(now - g_last_service))) >= 80) ServicePass(true);
    lock.lock();
  }
}

void StartThread() {
  // In manual mode the caller runs ServiceAudioStreams itself, and a thread would compete with it.
  if (g_output_kind == AudioOutputKind::Manual || g_thread_running) return;
  g_thread_quit = false;
  g_thread_running = true;
  g_thread = std::thread(StreamThread);
}

void StopThread() {
  if (!g_thread_running) return;
  {
    std::lock_guard lock(g_thread_mutex);
    // Set under the mutex, so the thread either sees it before it waits or is woken by the notify.
    // Callers must not hold g_stream_mutex, because the join waits for a pass that may need it.
    g_thread_quit = true;
  }
  g_thread_wake.notify_all();
  if (g_thread.joinable()) g_thread.join();
  g_thread_running = false;
}

void OutputFill(int16_t* samples, int frames) {
  MixAudio(samples, frames);
  std::lock_guard lock(g_capture_mutex);
  // Runs with the capture lock held, so the capture function must not call SetAudioCapture.
  if (g_capture) g_capture(samples, frames);
}

void ExitHandler() { AudioShutdown(); }

}  // namespace

// ---- Volume arithmetic ----

int VolumeToCentibels(int volume) {
  if (volume <= 0) return -10000;
  // Half volume, 500, gives -602 and 1 gives -6000. Values of 0 or less took the early return, so
  // the logarithm is defined.
  int cb = int(2000.0 * std::log10(double(volume) / 1000.0));  // truncated toward zero
  if (cb > 0) cb = 0;
  if (cb <= -10000) cb = -10000;
  return cb;
}

int CentibelsToGain(int centibels) {
  if (centibels <= -10000) return 0;
  if (centibels >= 0) return 65536;
  // The inverse on a 65536 scale: -602 gives 32770, about one half.
  return int(std::lround(65536.0 * std::pow(10.0, centibels / 2000.0)));
}

// ---- Device ----

void SetAudioOutputKind(AudioOutputKind kind) { g_output_kind = kind; }
void SetAudioClock(uint32_t (*now_ms)()) { g_clock = now_ms; }
void SetAudioCapture(std::function<void(const int16_t*, int)> capture) {
  std::lock_guard lock(g_capture_mutex);
  g_capture = std::move(capture);
}
void SetAudioReportHook(void (*report)(const std::string&)) { g_report = report; }
int AudioOutputRate() { return g_out_rate; }
int AudioOutputChannels() { return g_out_channels; }

void FlushAudioNotices() {
  std::vector<std::string> notices, lines;
  {
    std::lock_guard lock(g_notice_mutex);
    // Both lists are swapped out under the lock and shown after it is released, so a notice that
    // waits for the player does not hold up the stream thread.
    notices.swap(g_notices);
    lines.swap(g_log_lines);
  }
  for (const std::string& line : lines) DebugLog(line.c_str());
  for (const std::string& text : notices) {
    if (g_report)
      g_report(text);
    else
      ErrorNotice("%s", text.c_str());
  }
}

int AudioStart() {
  FlushAudioNotices();
  std::lock_guard lock(g_device_mutex);
  if (g_started) return 0;
  // The warning was shown by the call that failed. Later calls neither retry nor warn until
  // AudioShutdown clears the flag.
  if (g_start_failed) return -1;
  if (g_output_kind == AudioOutputKind::Manual) {
    g_out_rate = 44100;
    g_started = true;
    g_device_up = true;
    return 0;
  }
  // The formats the engine has always asked for, in order; the output converts for the device.
  const int rates[] = {44100, 22050};
  platform::AudioFormat got;
  std::string error;
  bool ok = false;
  bool desktop = std::strcmp(platform::Current().Name(), "sdl") == 0;
  for (int rate : rates) {
    platform::AudioFormat want{rate, 2, 1024};
    if (desktop && platform::OpenAudio(platform::AudioOutput::Device, want, OutputFill, &got, &error)) {
      ok = true;
      break;
    }
  }
  if (!ok) {
    // No device (or a desktop without sound): the streams keep their timing on a silent output.
    if (desktop) DebugLog(("audio device: " + error).c_str());
    ok = platform::OpenAudio(platform::AudioOutput::Silent, platform::AudioFormat{44100, 2, 1024}, OutputFill, &got,
                             &error);
  }
  if (!ok) {
    g_start_failed = true;
    WarningNotice("%s", Utf8ToCp932("DirectSoundのイニシャライズに失敗しました").c_str());
    return 1;
  }
  // Set before g_device_up lets streams in, because CreateBuffer derives its step from this rate.
  g_out_rate = got.rate;
  platform::PauseAudio(false);
  g_started = true;
  g_device_up = true;
  // Registered once, even over several starts. The stream thread must be joined before its
  // std::thread object is destroyed at exit, which would otherwise terminate the program.
  if (!g_exit_handler) {
    g_exit_handler = true;
    std::atexit(ExitHandler);
  }
  return 0;
}

void AudioShutdown() {
  {
    std::lock_guard lock(g_stream_mutex);
    for (auto& s : g_streams) s->alive = false;
  }
  // Cleared before the join, so that a pass in progress gives up at its next pause and no new
  // stream is accepted after this.
  g_device_up = false;
  StopThread();
  // The output is closed before buffers and feeds are dropped, while the stream lock is free.
  if (g_output_kind != AudioOutputKind::Manual || platform::AudioIsOpen()) platform::CloseAudio();
  {
    std::lock_guard lock(g_stream_mutex);
    while (!g_streams.empty()) RemoveStream(g_streams.begin());
    g_next_fast = g_has_next_pan = false;
  }
  CloseAllFeeds();
  std::lock_guard lock(g_device_mutex);
  // Clearing both flags allows a fresh AudioStart, also after a failed one.
  g_started = g_start_failed = false;
  std::lock_guard nl(g_notice_mutex);
  g_notices.clear();
  g_log_lines.clear();
}

void MixAudio(int16_t* out, int frames) {
  if (frames <= 0) return;
  // Kept per thread and reused, so that a block normally needs no allocation.
  static thread_local std::vector<int32_t> acc;
  acc.assign(size_t(frames) * 2, 0);
  {
    std::lock_guard lock(g_buffer_mutex);
    for (MixBuffer* b : g_buffers)
      if (b->playing) MixOne(*b, acc.data(), frames);
    MixFeeds(acc.data(), frames);
  }
  // Limiting only the final sum keeps passing peaks intact: 30000 + 10000 - 15000 comes out as
  // 25000, where clipping at each step would give 17767.
  for (size_t i = 0; i < acc.size(); ++i) out[i] = int16_t(std::clamp(acc[i], -32768, 32767));
}

void ServiceAudioStreams() {
  if (!g_device_up) return;
  ServicePass(false);
  // No stream thread means the caller is the right one to show what this pass raised.
  if (g_output_kind == AudioOutputKind::Manual) FlushAudioNotices();
}

// ---- Stream operations ----

int32_t StreamPlay(const char* file, const char* loop_file, int volume, int loop) {
  if (!g_device_up) return 0;
  StartThread();
  auto s = std::make_unique<AudioStream>();
  s->file_name = Lower(file);
  s->loop_file_name = Lower(loop_file);
  s->volume = std::clamp(volume, 0, 1000);
  s->loop = loop ? -1 : 0;
  std::lock_guard lock(g_stream_mutex);
  s->id = ++g_id_counter;
  // Ids stay positive and skip 0, which stands for no stream: 0x7FFFFFFF is followed by 1.
  if (g_id_counter == 0x7FFFFFFF) g_id_counter = 0;
  s->fast = g_next_fast;
  if (g_has_next_pan) s->pan = g_next_pan, s->pan_dirty = true;
  // Both settings serve one stream only and are used up here.
  g_next_fast = g_has_next_pan = false;
  int32_t id = s->id;
  g_streams.push_front(std::move(s));
  return id;
}

void StreamReplace(int32_t id, const char* file, const char* loop_file, int loop) {
  std::lock_guard lock(g_stream_mutex);
  AudioStream* s = FindStream(id);
  if (!s || !s->alive) return;
  s->played_through = false;
  // The current sound must not stop at its end, or the replacement would never be reached;
  // next_loop takes over at the switch.
  s->loop = -1;
  s->next_file_name = Lower(file);
  s->next_loop_file_name = Lower(loop_file);
  s->next_loop = loop ? -1 : 0;
  s->end_time = 0;
  // A stream that had given all its data picks the replacement up at once.
  if (s->data_done) {
    s->data_done = false;
    s->stop_time = 0;
    EndOfFile(s);
  }
}

void StreamSetVolume(int32_t id, int volume) {
  std::lock_guard lock(g_stream_mutex);
  if (AudioStream* s = FindStream(id)) {
    s->volume = std::clamp(volume, 0, 1000);
    s->volume_dirty = true;
    // A direct volume cancels a running fade, and with it the stop a fade-out would have made.
    s->fade_start = 0;
  }
}

namespace {
void StartFade(AudioStream* s, int target, int ms, bool stop) {
  // Starts from the volume reached so far, so a new fade takes over an unfinished one without a
  // jump.
  s->fade_from = s->volume;
  s->fade_delta = std::clamp(target, 0, 1000) - s->volume;
  // At least 1 ms, because ServiceOne divides by the duration.
  s->fade_duration = std::max(ms, 1);
  s->fade_start = Now();
  // A clock reading of 0 would mean that no fade is running.
  if (s->fade_start == 0) s->fade_start = 1;
  s->stop_after_fade = stop;
}
}  // namespace

void StreamFade(int32_t id, int target, int ms) {
  std::lock_guard lock(g_stream_mutex);
  if (AudioStream* s = FindStream(id)) StartFade(s, target, ms, false);
}

void StreamFadeOut(int32_t id, int target, int ms) {
  std::lock_guard lock(g_stream_mutex);
  AudioStream* s = FindStream(id);
  if (!s) return;
  // With nothing playing yet, or no time to fade in, the stream is simply stopped.
  if (!s->buffer || ms <= 0) {
    s->alive = false;
    return;
  }
  StartFade(s, target, ms, true);
}

void StreamStop(int32_t id) {
  std::lock_guard lock(g_stream_mutex);
  if (AudioStream* s = FindStream(id)) s->alive = false;
}

void StreamPause(int32_t id) {
  std::lock_guard lock(g_stream_mutex);
  // Accepted only while running, so repeated calls do not ask an already paused buffer to pause
  // again.
  if (AudioStream* s = FindStream(id); s && s->pause_state == 0) s->pause_state = 1;
}

void StreamResume(int32_t id) {
  std::lock_guard lock(g_stream_mutex);
  AudioStream* s = FindStream(id);
  if (!s || s->pause_state == 0) return;
  if (s->pause_state == 1)
    s->pause_state = 0;  // never paused: the request is withdrawn
  else
    s->resume_requested = true;
}

void StreamSetPan(int32_t id, int pan) {
  std::lock_guard lock(g_stream_mutex);
  if (AudioStream* s = FindStream(id)) s->pan = std::clamp(pan, -10000, 10000), s->pan_dirty = true;
}

int StreamStatus(int32_t id) {
  std::lock_guard lock(g_stream_mutex);
  AudioStream* s = FindStream(id);
  // A stopped stream answers 0 at once, even while its record waits for removal.
  if (!s || !s->alive) return 0;
  return s->played_through ? -1 : 1;
}

void StreamClearEnd(int32_t id) {
  std::lock_guard lock(g_stream_mutex);
  if (AudioStream* s = FindStream(id)) s->played_through = false;
}

void SetNextStreamFast() {
  std::lock_guard lock(g_stream_mutex);
  g_next_fast = true;
}

void SetNextStreamPan(int pan) {
  std::lock_guard lock(g_stream_mutex);
  g_has_next_pan = true;
  g_next_pan = std::clamp(pan, -10000, 10000);
}

void StreamStopAll() {
  // The thread may not be running yet, and without it the wait below would have nobody to remove
  // the streams.
  if (g_device_up) StartThread();
  {
    std::lock_guard lock(g_stream_mutex);
    for (auto& s : g_streams) s->alive = false;
    g_next_fast = g_has_next_pan = false;
  }
  if (!g_device_up) return;
  if (!g_thread_running) {
    ServicePass(false);  // no stream thread: the caller removes them itself
    return;
  }
  // Waits for the stream thread, but never for ever.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(g_stream_mutex);
      if (g_streams.empty()) return;
    }
    // At most 200 waits of 50 ms, about 10 s. The lock is free while sleeping, so the stream
    // thread can do its work.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

StreamSnapshot InspectStream(int32_t id) {
  StreamSnapshot snap;
  std::lock_guard lock(g_stream_mutex);
  AudioStream* s = FindStream(id);
  if (!s) return snap;
  snap.found = true;
  snap.volume = s->volume;
  snap.pan = s->pan;
  snap.file_name = s->file_name;
  snap.on_loop_file = s->on_loop_file;
  snap.write_cursor = s->write_cursor;
  snap.play_cursor = s->play_cursor;
  if (s->buffer) {
    // Taken inside the stream lock, the same order the service pass uses; the reverse order could
    // deadlock.
    std::lock_guard bl(g_buffer_mutex);
    snap.has_buffer = true;
    snap.playing = s->buffer->playing;
    snap.buffer_centibels = s->buffer->centibels;
    snap.rate = s->buffer->format.rate;
    snap.channels = s->buffer->format.channels;
    snap.bits = s->buffer->format.bits;
  }
  return snap;
}

int StreamCount() {
  std::lock_guard lock(g_stream_mutex);
  // Includes stopped streams that no pass has removed yet.
  return int(g_streams.size());
}

}  // namespace vk
