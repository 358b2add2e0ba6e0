// WAV files: the chunk walk, Microsoft ADPCM block decoding, file region readers and voice time compression.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sound/decode.h"

namespace vk {
namespace {

// Builds the value byte by byte, low byte first, so neither host byte order nor alignment matters.
// The caller makes sure the bytes exist.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t S16(const uint8_t* p) { return int16_t(U16(p)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Printable(const uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

// Indexed by the raw 4-bit code, not its signed value, in 256ths: code 15 (-1) shrinks the step by
// 230/256, code 8 (-8) triples it.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Keeps the step size inside 32 bits for streams that push it up without end.
constexpr int64_t kMaxDelta = 0x7FFFFFFF / 768;

// Needs at least 16 bytes in w->fmt, which ParseWav checks first; the ADPCM fields beyond them are
// checked here.
bool SetUpFormat(WavInfo* w, std::string* why) {
  const std::vector<uint8_t>& f = w->fmt;
  w->tag = U16(&f[0]);
  w->channels = U16(&f[2]);
  w->rate = int(std::min<uint32_t>(U32(&f[4]), 0x7FFFFFFF));
  w->block_align = U16(&f[12]);
  w->bits = U16(&f[14]);
  // The comma operator stores the message and then makes the return value false.
  if (w->channels < 1 || w->channels > 2) return *why = "unsupported channel count", false;
  if (w->rate < 1000 || w->rate > 192000) return *why = "unsupported sample rate", false;
  if (w->block_align == 0) return *why = "zero block alignment", false;
  if (w->tag == 1) {
    if (w->bits != 8 && w->bits != 16) return *why = "unsupported sample size", false;
    if (w->block_align != w->channels * w->bits / 8) return *why = "block alignment does not match the format", false;
    w->output = {w->channels, w->rate, w->bits};
    w->read_chunk = w->write_chunk = 35280 - 35280 % uint32_t(w->block_align);
    return true;
  }
  if (w->tag == 2) {
    if (w->block_align < 7 * w->channels) return *why = "ADPCM block smaller than its header", false;
    if (f.size() < 22) return *why = "ADPCM format without coefficients", false;
    int per_block = U16(&f[18]);
    size_t count = U16(&f[20]);
    if (count == 0 || f.size() < 22 + 4 * count) return *why = "ADPCM coefficient table cut short", false;
    w->coefficients.resize(2 * count);
    for (size_t i = 0; i < 2 * count; ++i) w->coefficients[i] = S16(&f[22 + 2 * i]);
    // Each channel's 7 header bytes yield two samples, and each later byte yields two more. Stereo
    // with 1024-byte blocks: (1024 - 14) * 2 / 2 + 2 = 1012.
    int most = (w->block_align - 7 * w->channels) * 2 / w->channels + 2;
    // A declared count is taken only if it is below what the block can hold, so the decoder never
    // reads nibbles past the block.
    w->samples_per_block = per_block >= 2 && per_block < most ? per_block : most;
  }
  w->output = {w->channels, w->rate, 16};
  // A block wider than the usual chunk still makes a chunk of one block, so reading advances.
  w->read_chunk = std::max<uint32_t>(8820 - 8820 % uint32_t(w->block_align), uint32_t(w->block_align));
  // Four bits become a 16-bit sample, so output is at most four times the input: 1024-byte blocks
  // give 8192 bytes read and 32768 written.
  w->write_chunk = 4 * w->read_chunk;
  return true;
}

}  // namespace

// Stops at the first data chunk that follows a format chunk; an earlier data chunk is skipped like
// an unknown one. On failure info may be partly filled.
bool ParseWav(const ByteReader& read, uint64_t size, WavInfo* info, std::string* why) {
  *info = WavInfo{};
  uint64_t pos = 12;  // the RIFF header is not checked
  if (size < 12) return *why = "file shorter than its header", false;
  bool have_format = false;
  uint8_t head[8];
  // Each pass moves pos on by at least the 8 header bytes, so zero-length chunks cannot stall the
  // walk.
  while (pos + 8 <= size) {
    if (read(pos, head, 8) != 8) return *why = "read error", false;
    uint32_t length = U32(head + 4);
    uint64_t body = pos + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      // The lower bound covers the fields SetUpFormat reads unconditionally; the upper one limits
      // an allocation sized by the file.
      if (length < 16 || length > 65536) return *why = "format chunk of impossible size", false;
      if (body + length > size) return *why = "format chunk cut short", false;
      info->fmt.resize(length);
      if (read(body, info->fmt.data(), length) != length) return *why = "read error", false;
      have_format = true;
    } else if (std::memcmp(head, "data", 4) == 0 && have_format) {
      if (!SetUpFormat(info, why)) return false;
      uint64_t avail = size - body;
      uint64_t n = std::min<uint64_t>(length, avail);
      info->data_offset = body;
      // Only whole blocks actually present count. With 1024-byte blocks, a declared 10000 and 5000
      // left in the file, this is 4096 and declared_data_size 9216.
      info->data_size = uint32_t(n - n % uint64_t(info->block_align));
      info->declared_data_size = length - length % uint32_t(info->block_align);
      return true;
    }
    uint64_t next = body + length;
    // Chunks of odd size are followed by a pad byte in well-made files, but some
    // writers leave it out: take whichever position starts a chunk header.
    if (length & 1) {
      uint8_t id[4];
      bool padded = next + 5 <= size && read(next + 1, id, 4) == 4 && Printable(id);
      bool unpadded = next + 4 <= size && read(next, id, 4) == 4 && Printable(id);
      // The pad is also assumed when neither position looks like a header, as at the end of the
      // file.
      if (padded || !unpadded) next += 1;
    }
    pos = next;
  }
  return *why = have_format ? "no data chunk" : "no format chunk", false;
}

// Matches what DecodeAdpcm appends for the same n, a trailing partial block counting for nothing.
size_t AdpcmOutputBytes(const WavInfo& info, size_t n) {
  if (info.tag != 2 || info.block_align <= 0) return 0;
  return n / size_t(info.block_align) * size_t(info.samples_per_block) * size_t(info.channels) * 2;
}

// Appends interleaved samples without clearing out. Every block header restores the full predictor
// state, so decoding can start at any block boundary.
void DecodeAdpcm(const WavInfo& info, const uint8_t* in, size_t n, std::vector<int16_t>* out) {
  const int c = info.channels;
  const size_t ba = size_t(info.block_align);
  const size_t pairs = info.coefficients.size() / 2;
  // At least two samples per block keeps the unsigned nibble count below from wrapping.
  if (info.tag != 2 || c < 1 || c > 2 || ba < size_t(7 * c) || info.samples_per_block < 2) return;
  for (size_t b = 0; b + ba <= n; b += ba) {
    const uint8_t* blk = in + b;
    int64_t c1[2], c2[2], delta[2], s1[2], s2[2];
    bool bad = false;
    for (int ch = 0; ch < c; ++ch) {
      size_t p = blk[ch];
      if (p >= pairs) {
        bad = true;
        break;
      }
      c1[ch] = info.coefficients[2 * p];
      c2[ch] = info.coefficients[2 * p + 1];
      // Header fields are grouped by kind, then channel. In stereo: bytes 0-1 predictor indices,
      // 2-5 steps, 6-9 newer samples, 10-13 older ones.
      delta[ch] = S16(blk + c + 2 * ch);
      s1[ch] = S16(blk + 3 * c + 2 * ch);
      s2[ch] = S16(blk + 5 * c + 2 * ch);
    }
    size_t count = size_t(info.samples_per_block) * size_t(c);
    if (bad) {
      // Silence of the block's full length keeps later blocks at their right time.
      out->insert(out->end(), count, 0);
      continue;
    }
    // s2 is the older sample, so it goes out first.
    for (int ch = 0; ch < c; ++ch) out->push_back(int16_t(s2[ch]));
    for (int ch = 0; ch < c; ++ch) out->push_back(int16_t(s1[ch]));
    const uint8_t* nib = blk + 7 * c;
    size_t nibbles = count - 2 * size_t(c);
    for (size_t i = 0; i < nibbles; ++i) {
      int ch = int(i % size_t(c));
      int code = (i & 1) ? nib[i / 2] & 15 : nib[i / 2] >> 4;
      int64_t signed_code = code >= 8 ? code - 16 : code;
      // Coefficients are in 256ths. With s1 100, s2 50 and coefficients 512 and -256 this predicts
      // 150; code 15 at step 16 then gives 134.
      int64_t predicted = (s1[ch] * c1[ch] + s2[ch] * c2[ch]) >> 8;
      int64_t sample = std::clamp<int64_t>(predicted + signed_code * delta[ch], -32768, 32767);
      // The step changes only after the sample has used it. The floor of 16 keeps it from dying
      // out: 230 * 16 >> 8 is 14, raised to 16.
      delta[ch] = std::min<int64_t>(kAdaptation[code] * delta[ch] >> 8, kMaxDelta);
      if (delta[ch] < 16) delta[ch] = 16;
      s2[ch] = s1[ch];
      s1[ch] = sample;
      out->push_back(int16_t(sample));
    }
  }
}

// Opens the file anew for each read, so no handle or position is shared between calls. A failed
// open or seek returns 0, just as the region's end does.
ByteReader FileRegionReader(const std::string& path, uint64_t offset, uint64_t size) {
  return [path, offset, size](uint64_t pos, void* out, size_t n) -> size_t {
    if (pos >= size) return 0;
    n = size_t(std::min<uint64_t>(n, size - pos));
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    size_t got = 0;
    if (fseeko(f, off_t(offset + pos), SEEK_SET) == 0) got = std::fread(out, 1, n, f);
    std::fclose(f);
    return got;
  };
}

// Keeps only the pointer, so the buffer must outlive the reader.
ByteReader MemoryReader(const uint8_t* data, size_t size) {
  return [data, size](uint64_t pos, void* out, size_t n) -> size_t {
    if (pos >= size) return 0;
    n = size_t(std::min<uint64_t>(n, size - pos));
    std::memcpy(out, data + pos, n);
    return n;
  };
}

namespace {
// The cut for a window starting at p: just past the steepest fall through zero
// between samples 256 and 511, so that the joins stay inaudible.
size_t FindCut(const std::vector<int16_t>& s, size_t p) {
  // With no fall through zero the cut stays at 256; on equal drops the first wins.
  int best = -1;
  size_t cut = 256;
  // Reads up to s[p + 511], hence the caller's check that p + 512 fits.
  for (size_t k = 256; k <= 510; ++k) {
    if (s[p + k] >= 0 && s[p + k + 1] < 0) {
      int drop = int(s[p + k]) - int(s[p + k + 1]);
      if (drop > best) {
        best = drop;
        cut = k + 1;
      }
    }
  }
  return cut;
}
}  // namespace

// Drops and keeps stretches of 256 to 511 samples in turn, roughly halving the length without
// resampling. Input under 512 samples comes out empty.
void CompressTime(std::vector<int16_t>* samples) {
  const std::vector<int16_t>& s = *samples;
  const size_t n = s.size();
  std::vector<int16_t> out;
  out.reserve(n / 2 + 512);
  size_t p = 0;
  while (p + 512 <= n) {
    p += FindCut(s, p);
    // The dropped stretch moved p, so the window must be checked again. For 1024 zeros: drop
    // 0-255, keep 256-511, drop 512-767, then stop with 256 samples.
    if (p + 512 <= n) {
      size_t keep = FindCut(s, p);
      out.insert(out.end(), s.begin() + long(p), s.begin() + long(p + keep));
      p += keep;
    }
  }
  *samples = std::move(out);
}

}  // namespace vk
