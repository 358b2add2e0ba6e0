// RCT and RC8 headers and unpacking, scrambled data and differential pictures.
#include "graphics/picture_codec.h"

#include <cstring>

#include "graphics/picture_key.h"

namespace vk {

// Turns the bytes of RCT and RC8 files into pages. Both decoders parse the header, locate the
// compressed data, check that it could fill the announced size, and then create the page. Unpack
// writes the pixels without row padding, and SpreadRows afterwards moves the rows to the page's
// stride. Scrambled RCT data is first unscrambled in a copy and checked by its trailer. Copy codes
// pick an entry of the offset tables by its index, so the order of the entries is part of the
// format. Merging with a base picture is a separate step left to the caller.
const CopyOffset kRctOffsets[32] = {
    {-1, 0}, {-2, 0}, {-3, 0}, {-4, 0},  {-5, 0},  {-6, 0},             //
    {3, -1}, {2, -1}, {1, -1}, {0, -1},  {-1, -1}, {-2, -1}, {-3, -1},  //
    {3, -2}, {2, -2}, {1, -2}, {0, -2},  {-1, -2}, {-2, -2}, {-3, -2},  //
    {3, -3}, {2, -3}, {1, -3}, {0, -3},  {-1, -3}, {-2, -3}, {-3, -3},  //
    {2, -4}, {1, -4}, {0, -4}, {-1, -4}, {-2, -4},                      //
};
const CopyOffset kRc8Offsets[16] = {
    {-1, 0}, {-2, 0}, {-3, 0}, {-4, 0},                                 //
    {3, -1}, {2, -1}, {1, -1}, {0, -1},  {-1, -1}, {-2, -1}, {-3, -1},  //
    {2, -2}, {1, -2}, {0, -2}, {-1, -2}, {-2, -2},                      //
};

namespace {

// The top byte is widened before the shift, since shifting it as an int could reach the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t Le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// The shared unpacking loop. pixel is 3 (RCT) or 1 (RC8); the control byte
// layouts differ only in the copy count field and the offset table.
template <int kPixel>
bool Unpack(const uint8_t* in, size_t in_size, uint8_t* out, int32_t width, int32_t height) {
  // out must hold this many bytes. Success means that exactly n were written; input left over
  // after the last pixel is ignored.
  const size_t n = size_t(width) * size_t(height) * kPixel;
  constexpr int kTable = kPixel == 3 ? 32 : 16;
  const CopyOffset* table = kPixel == 3 ? kRctOffsets : kRc8Offsets;
  ptrdiff_t offsets[kTable];
  // Byte distance from the output position: with a width of 100, the entry {3, -1} gives 3 * (3 -
  // 100) = -291 in RCT and -97 in RC8.
  for (int i = 0; i < kTable; ++i) offsets[i] = ptrdiff_t(kPixel) * (table[i].dx + ptrdiff_t(table[i].dy) * width);

  size_t o = 0, j = 0;
  bool ok = false;
  if (in_size >= size_t(kPixel) && n >= size_t(kPixel)) {
    // The first pixel is stored plain, without a control byte, so that a copy code has something
    // to refer to.
    std::memcpy(out, in, kPixel);
    o = j = kPixel;
    for (;;) {
      // Tested before the input, so a stream that ends exactly with the last pixel counts as
      // complete.
      if (o >= n) {
        ok = true;
        break;
      }
      if (j >= in_size) break;
      unsigned m = in[j];
      if (m < 128) {
        size_t run;
        // Literal pixels: control bytes 0 to 126 mean 1 to 127 of them, and 127 takes a 16-bit
        // count for 128 to 65663.
        if (m == 127) {
          if (j + 3 > in_size) break;
          run = Le16(in + j + 1) + 128;
          j += 3;
        } else {
          run = m + 1;
          j += 1;
        }
        size_t bytes = run * kPixel;
        // Compares with what remains on each side; j is at most in_size here, so the subtraction
        // cannot wrap.
        if (bytes > n - o || bytes > in_size - j) break;
        std::memcpy(out + o, in + j, bytes);
        j += bytes;
        o += bytes;
      } else {
        size_t count;
        constexpr unsigned kLong = kPixel == 3 ? 3 : 7;
        constexpr unsigned kBias = kPixel == 3 ? 1 : 3;
        constexpr unsigned kLongBias = kPixel == 3 ? 4 : 10;
        // RCT counts run from 1 to 3 in the control byte and from 4 to 65539 in the long form; RC8
        // counts from 3 to 9 and from 10 to 65545.
        if ((m & kLong) == kLong) {
          if (j + 3 > in_size) break;
          count = Le16(in + j + 1) + kLongBias;
          j += 3;
        } else {
          count = (m & kLong) + kBias;
          j += 1;
        }
        // The mask drops the top bit that marks a copy. In RCT, 0x8A has low bits 2, so 3 pixels,
        // and index 2, the entry {-3, 0}: the last three pixels are repeated.
        unsigned index = kPixel == 3 ? (m >> 2) & 31 : (m >> 3) & 15;
        ptrdiff_t off = offsets[index];
        size_t bytes = count * kPixel;
        // The source must lie before the output position (narrow pictures make
        // some offsets point forward) and not before the picture's start.
        if (off >= 0 || size_t(-off) > o || bytes > n - o) break;
        uint8_t* d = out + o;
        const uint8_t* s = d + off;
        // memcpy does not allow overlap. An RCT copy of 5 pixels from offset -3 needs 15 bytes and
        // takes the loop instead.
        if (size_t(-off) >= bytes) {
          std::memcpy(d, s, bytes);
        } else {
          // Overlapping: byte by byte in increasing order, which repeats the pattern.
          for (size_t k = 0; k < bytes; ++k) d[k] = s[k];
        }
        o += bytes;
      }
    }
  }
  // The decoders create their pages uncleared, so the part that was not reached is blackened or
  // set to index 0 here.
  if (!ok && o < n) std::memset(out + o, 0, n - o);
  return ok;
}

}  // namespace

bool UnpackRct(const uint8_t* in, size_t in_size, uint8_t* out, int32_t width, int32_t height) {
  return Unpack<3>(in, in_size, out, width, height);
}
bool UnpackRc8(const uint8_t* in, size_t in_size, uint8_t* out, int32_t width, int32_t height) {
  return Unpack<1>(in, in_size, out, width, height);
}

// Use the fields of h only after a true result: a base name cut short fails when some of them are
// already set.
bool ParsePictureHeader(const uint8_t* data, size_t size, PictureHeader* h) {
  *h = PictureHeader{};
  if (size < 20 || std::memcmp(data, kPictureMagic, 4) != 0) return false;
  const char* sig = reinterpret_cast<const char*>(data + 4);
  PictureFormat f = PictureFormat::Unknown;
  if (!std::memcmp(sig, "TC00", 4))
    f = PictureFormat::Tc00;
  else if (!std::memcmp(sig, "TC01", 4))
    f = PictureFormat::Tc01;
  else if (!std::memcmp(sig, "TS00", 4))
    f = PictureFormat::Ts00;
  else if (!std::memcmp(sig, "TS01", 4))
    f = PictureFormat::Ts01;
  else if (!std::memcmp(sig, "8_00", 4))
    f = PictureFormat::Rc8;
  if (f == PictureFormat::Unknown) return false;
  // Sides of 0x80000000 and above turn negative and are refused by the test for values below 1.
  int32_t w = int32_t(Le32(data + 8)), hh = int32_t(Le32(data + 12));
  if (w < 1 || hh < 1 || w > kMaxPageSide || hh > kMaxPageSide || uint64_t(w) * uint64_t(hh) > kMaxPicturePixels)
    return false;
  h->format = f;
  h->width = w;
  h->height = hh;
  h->data_size = Le32(data + 16);
  if (f == PictureFormat::Rc8) {
    h->data_offset = kRc8HeaderSize;
  } else if (h->differential()) {
    if (size < 22) return false;
    size_t len = Le16(data + 20);
    if (size < 22 + len) return false;
    const char* name = reinterpret_cast<const char*>(data + 22);
    size_t used = 0;
    while (used < len && name[used] != '\0') ++used;  // a NUL may be counted in L
    h->base_name.assign(name, used);
    // Counts the full stored length, not the part before a NUL: a length of 8 puts the data at 30.
    h->data_offset = 22 + len;
  } else {
    h->data_offset = 20;
  }
  return true;
}

void SpreadRows(Page* page, int32_t row_bytes) {
  if (row_bytes == page->stride) return;
  // Bottom row first, because each row moves towards higher addresses and would otherwise
  // overwrite rows not yet moved. With 15-byte rows and a stride of 16, row 2 goes from 30 to 32;
  // row 0 is already in place.
  for (int32_t y = page->height - 1; y > 0; --y)
    std::memmove(Row(page, y), page->bits + size_t(y) * row_bytes, row_bytes);
  // Clearing the padding has to wait until the rows have moved, as those bytes held pixels before.
  for (int32_t y = 0; y < page->height; ++y) std::memset(Row(page, y) + row_bytes, 0, page->stride - row_bytes);
}

namespace {

// The compressed data as present in the file: a file shorter than its header
// announces gives what it has, and counts as damaged.
const uint8_t* DataOf(const PictureHeader& h, const uint8_t* data, size_t size, size_t* length, bool* short_file) {
  size_t avail = size > h.data_offset ? size - h.data_offset : 0;
  *short_file = h.data_size > avail;
  *length = *short_file ? avail : h.data_size;
  return data + (h.data_offset < size ? h.data_offset : size);
}

// A picture of N pixels needs at least N / 65539 control bytes; a header
// announcing far more pixels than its data could fill is damaged, and must
// not make the engine allocate for it.
bool Plausible(const PictureHeader& h, size_t length, uint64_t per_code) {
  // For RCT, 300 bytes of data allow (100 + 2) * 196617 + 1 = 20054935 pixels, so a 5000 x 5000
  // picture is refused.
  return uint64_t(h.width) * uint64_t(h.height) <= (uint64_t(length) / 3 + 2) * per_code + 1;
}

}  // namespace

// A missing colour page means an unusable header or an implausible size. Otherwise the caller owns
// the page, even when damaged is set.
DecodedPicture DecodeRct(const uint8_t* data, size_t size, const uint32_t key_table[256]) {
  DecodedPicture r;
  PictureHeader h;
  if (!ParsePictureHeader(data, size, &h) || h.format == PictureFormat::Rc8) {
    r.damaged = true;
    return r;
  }
  size_t length;
  bool short_file;
  const uint8_t* in = DataOf(h, data, size, &length, &short_file);
  if (!Plausible(h, length, 65539 * 3)) {
    r.damaged = true;
    return r;
  }
  r.base_name = h.base_name;
  Page* page = CreatePage(h.width, h.height, false, false, false);
  r.colour = page;
  const uint8_t* stream = in;
  std::string plain;
  if (h.scrambled()) {
    // The input is const, so the unscrambling works on a copy. plain is declared outside this
    // block because stream points into it during unpacking.
    plain.assign(reinterpret_cast<const char*>(in), length);
    uint8_t* p = reinterpret_cast<uint8_t*>(plain.data());
    ScrambleBytes(p, length, key_table);
    // The length is tested first, so that the trailer is not looked for before the start of the
    // data.
    if (length < 2 || p[length - 2] != kScrambleTrailer[0] || p[length - 1] != kScrambleTrailer[1]) {
      // Wrong key or damaged: a black picture of the announced size.
      std::memset(page->bits, 0, size_t(page->stride) * page->height);
      r.damaged = true;
      r.locked = true;
      return r;
    }
    stream = p;
  }
  bool ok = UnpackRct(stream, length, page->bits, h.width, h.height);
  SpreadRows(page, 3 * h.width);
  // A file shorter than announced counts as damaged even if the pixels came out complete.
  r.damaged = !ok || short_file;
  return r;
}

DecodedPicture DecodeRc8(const uint8_t* data, size_t size) {
  DecodedPicture r;
  PictureHeader h;
  if (!ParsePictureHeader(data, size, &h) || h.format != PictureFormat::Rc8 || size < kRc8HeaderSize) {
    r.damaged = true;
    return r;
  }
  size_t length;
  bool short_file;
  const uint8_t* in = DataOf(h, data, size, &length, &short_file);
  if (!Plausible(h, length, 65545 * 3)) {
    r.damaged = true;
    return r;
  }
  Page* page = CreatePage(h.width, h.height, true, false, false);
  r.colour = page;
  // Spreads three-byte entries from offset 20 over the page's four-byte ones; entry 255 is read
  // from bytes 785 to 787, hence the size check above.
  for (int i = 0; i < 256; ++i) {
    page->palette[4 * i] = data[20 + 3 * i];
    page->palette[4 * i + 1] = data[21 + 3 * i];
    page->palette[4 * i + 2] = data[22 + 3 * i];
    page->palette[4 * i + 3] = 0;
  }
  bool ok = UnpackRc8(in, length, page->bits, h.width, h.height);
  SpreadRows(page, h.width);
  r.damaged = !ok || short_file;
  return r;
}

// Works in place and changes nothing when it returns false; a null base is refused, but picture
// must not be null.
bool ApplyDifferential(Page* picture, const Page* base) {
  if (!base || base->is_8bit || picture->is_8bit || base->width != picture->width || base->height != picture->height)
    return false;
  for (int32_t y = 0; y < picture->height; ++y) {
    uint8_t* d = Row(picture, y);
    const uint8_t* s = Row(base, y);
    for (int32_t x = 0; x < 3 * picture->width; x += 3)
      if (d[x] == 0 && d[x + 1] == 0 && d[x + 2] == 255) {
        // Pure red (blue 0, green 0, red 255) marks a pixel to be taken from the base; other
        // colours stay.
        d[x] = s[x];
        d[x + 1] = s[x + 1];
        d[x + 2] = s[x + 2];
      }
  }
  return true;
}

}  // namespace vk
