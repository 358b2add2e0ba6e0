// RCT and RC8 unpacking, the compressor's round trip, scrambled and differential pictures, PNG and BMP readers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/page.h"
#include "graphics/picture_codec.h"
#include "graphics/picture_encode.h"
#include "graphics/picture_key.h"
#include "graphics/png_writer.h"

namespace vk {
namespace {

// Feeds picture decoders with hand-made streams and with the output of the project's own writers,
// then compares pixels. Hand-made bytes pin down the run codes, BMP layouts and stops on damaged
// input, while round trips cover the compressor, scrambling, differential pictures and PNG.
// Decoders hand back pages that the tests never free one by one; the fixture drops all pages after
// each test. Alpha pages count transparency, so 0 is opaque and file alpha arrives inverted. A
// damaged RCT body still gives a page of the right size with a flag set, whereas a cut PNG or BMP
// gives no page.
class CodecTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeAllPages(); }
};

// The buffer starts as 0xCC, so bytes the unpacker never wrote do not pass for zero pixels. Its
// size comes from w and h, whatever the stream claims.
std::vector<uint8_t> Unpack3(const std::vector<uint8_t>& in, int w, int h, bool* ok) {
  std::vector<uint8_t> out(size_t(w) * h * 3, 0xCC);
  *ok = UnpackRct(in.data(), in.size(), out.data(), w, h);
  return out;
}

TEST_F(CodecTest, RctLongLiteralOfZeroCopies128Pixels) {
  // The first pixel is stored raw. A literal code n below 127 means n + 1 pixels; 127 means that a
  // 16-bit count follows, to which 128 is added. A count of 0 therefore copies 128 pixels, and
  // with the first one that fills the width of 129.
  std::vector<uint8_t> in = {1, 2, 3, 127, 0, 0};
  for (int i = 0; i < 128 * 3; ++i) in.push_back(uint8_t(i));
  bool ok;
  auto out = Unpack3(in, 129, 1, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[3 + 128 * 3 - 1], uint8_t(128 * 3 - 1));
}

TEST_F(CodecTest, RctCopiesAboveAndRepeatsByteWise) {
  // 4 x 2: first pixel, 3 literal pixels, then index 9 (0, -1) for 4 pixels.
  std::vector<uint8_t> in = {10, 11, 12, 2, 20, 21, 22, 30, 31, 32, 40, 41, 42, uint8_t(128 | 9 << 2 | 3), 0, 0};
  bool ok;
  auto out = Unpack3(in, 4, 2, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(0, std::memcmp(out.data(), out.data() + 12, 12));
  // One pixel then (-1, 0) for four pixels repeats it.
  std::vector<uint8_t> rep = {7, 8, 9, uint8_t(128 | 0 << 2 | 3), 0, 0};
  out = Unpack3(rep, 5, 1, &ok);
  ASSERT_TRUE(ok);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[3 * i + 2], 9);
}

TEST_F(CodecTest, RctDamagedStreamsStopInsideTheBuffers) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    int w, h;
  };
  // Each stream breaks one rule. In the third, code 5 asks for six pixels where one is left; in
  // the fourth, the pixel above position 1 in a picture two wide would be at -1; in the last, only
  // one byte of the 16-bit count is there.
  const Case cases[] = {
      {"empty", {}, 2, 2},
      {"ends early", {1, 2, 3, 0}, 2, 2},
      {"literal past the end", {1, 2, 3, 5, 1, 1, 1}, 2, 1},
      {"copy before the start", {1, 2, 3, uint8_t(128 | 9 << 2)}, 2, 2},
      {"copy past the end", {1, 2, 3, uint8_t(128 | 0 << 2 | 2)}, 2, 1},
      {"forward offset on a narrow picture", {1, 2, 3, uint8_t(128 | 6 << 2)}, 2, 3},
      {"long literal header cut", {1, 2, 3, 127, 0}, 200, 1},
  };
  for (const Case& c : cases) {
    bool ok = true;
    auto out = Unpack3(c.in, c.w, c.h, &ok);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(out.size(), size_t(c.w) * c.h * 3);
  }
}

TEST_F(CodecTest, Rc8WidthFiveIsPackedAndGetsStrideEight) {
  // Rows in memory are padded to a multiple of four, so five pixels take eight bytes, while the
  // file holds them without padding. Only the five real bytes of each row are compared.
  Page* src = CreatePage(5, 3, true, true, false);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) Row(src, y)[x] = uint8_t(x * 7 + y * 3);
  for (int i = 0; i < 256; ++i) src->palette[4 * i] = uint8_t(255 - i);
  std::vector<uint8_t> file = WriteRc8(src);
  DecodedPicture d = DecodeRc8(file.data(), file.size());
  ASSERT_NE(d.colour, nullptr);
  EXPECT_FALSE(d.damaged);
  EXPECT_TRUE(d.colour->is_8bit);
  EXPECT_EQ(d.colour->stride, 8);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(Row(src, y), Row(d.colour, y), 5));
  // Entry 10 was written as 255 - 10.
  EXPECT_EQ(d.colour->palette[4 * 10], 245);
  // Rc8 copies: long copy (index 0, 7 + 16-bit) repeats one byte.
  std::vector<uint8_t> stream = {9, uint8_t(128 | 0 << 3 | 7), 5, 0};
  std::vector<uint8_t> out(16);
  EXPECT_TRUE(UnpackRc8(stream.data(), stream.size(), out.data(), 16, 1));
  EXPECT_EQ(out, std::vector<uint8_t>(16, 9));
}

// Pictures with flat areas, gradients, repeats and noise, in awkward widths.
Page* TestPicture(int w, int h, bool is_8bit, uint32_t seed) {
  std::mt19937 rng(seed);
  Page* p = CreatePage(w, h, is_8bit, true, false);
  int bytes = is_8bit ? 1 : 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * bytes; ++x) {
      uint8_t v;
      switch ((x / (bytes * 7) + y / 5) % 4) {
        case 0:
          v = 40;
          break;
        case 1:
          v = uint8_t(x + y);
          break;
        case 2:
          v = uint8_t(rng());
          break;
        default:
          // Repeats the byte above, which gives the compressor vertical matches; row 0 has nothing
          // above it and takes 3.
          v = y > 0 ? Row(p, y - 1)[x] : 3;
          break;
      }
      Row(p, y)[x] = v;
    }
  return p;
}

// Compares only the bytes that hold pixels, because the padding at the end of a row has no defined
// content. Palettes are not compared.
bool SamePixels(const Page* a, const Page* b) {
  if (a->width != b->width || a->height != b->height || a->is_8bit != b->is_8bit) return false;
  int bytes = a->is_8bit ? a->width : 3 * a->width;
  for (int y = 0; y < a->height; ++y)
    if (std::memcmp(Row(a, y), Row(b, y), bytes) != 0) return false;
  return true;
}

TEST_F(CodecTest, CompressorRoundTripsAndCompresses) {
  // The one-pixel picture has nothing after its raw first pixel, and the narrow ones make offsets
  // into the row above fall close to or beyond the current position.
  const int sizes[][2] = {{1, 1}, {1, 9}, {2, 5}, {3, 4}, {5, 5}, {37, 23}, {300, 40}};
  for (auto& s : sizes)
    for (bool is_8bit : {false, true}) {
      Page* p = TestPicture(s[0], s[1], is_8bit, uint32_t(s[0] * 31 + s[1]));
      std::vector<uint8_t> file;
      if (is_8bit)
        file = WriteRc8(p);
      else
        file = WriteRct(p, {}, nullptr);
      DecodedPicture d = is_8bit ? DecodeRc8(file.data(), file.size()) : DecodeRct(file.data(), file.size(), nullptr);
      ASSERT_NE(d.colour, nullptr);
      EXPECT_FALSE(d.damaged) << s[0] << "x" << s[1];
      EXPECT_TRUE(SamePixels(p, d.colour)) << s[0] << "x" << s[1] << (is_8bit ? " rc8" : " rct");
    }
  // A flat picture compresses to a few bytes.
  Page* flat = CreatePage(640, 480, false, true, false);
  // A long copy reaches 65535 + 4 pixels, so 307200 equal pixels need as few as five copies of
  // three bytes each.
  EXPECT_LT(WriteRct(flat, {}, nullptr).size(), 200u);
}

TEST_F(CodecTest, ScrambledNeedsTheKey) {
  Page* p = TestPicture(20, 10, false, 5);
  RctWriteOptions o;
  o.scramble = true;
  // The writer and the reader must use the same 256-entry table; the file itself shows only by its
  // signature that it is scrambled.
  MakeKeyTable("secret", o.key_table);
  std::vector<uint8_t> file = WriteRct(p, o, nullptr);
  EXPECT_EQ(0, std::memcmp(file.data() + 4, "TS00", 4));
  DecodedPicture good = DecodeRct(file.data(), file.size(), o.key_table);
  EXPECT_FALSE(good.damaged);
  EXPECT_TRUE(SamePixels(p, good.colour));
  uint32_t other[256];
  MakeKeyTable("other", other);
  DecodedPicture bad = DecodeRct(file.data(), file.size(), other);
  ASSERT_NE(bad.colour, nullptr);
  // With the wrong table the result is flagged and left black at the right size, so no
  // half-decoded noise is shown.
  EXPECT_TRUE(bad.damaged);
  EXPECT_EQ(bad.colour->width, 20);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(ReadPixel(bad.colour, x, y), 0u);
}

TEST_F(CodecTest, DifferentialAllRedShowsTheBase) {
  Page* base = TestPicture(16, 8, false, 9);
  // Pixels equal to the base are stored as pure red, which is 255 in the low byte. An exact copy
  // therefore becomes a wholly red picture, and applying the base turns every red pixel back.
  Page* same = CopyPage(base, false);
  RctWriteOptions o;
  o.base = base;
  o.base_name = "base.rct";
  std::vector<uint8_t> file = WriteRct(same, o, nullptr);
  PictureHeader h;
  ASSERT_TRUE(ParsePictureHeader(file.data(), file.size(), &h));
  EXPECT_EQ(h.format, PictureFormat::Tc01);
  EXPECT_EQ(h.base_name, "base.rct");
  DecodedPicture d = DecodeRct(file.data(), file.size(), nullptr);
  EXPECT_EQ(d.base_name, "base.rct");
  for (int x = 0; x < 16; ++x) EXPECT_EQ(ReadPixel(d.colour, x, 3), 255u);  // pure red
  EXPECT_TRUE(ApplyDifferential(d.colour, base));
  EXPECT_TRUE(SamePixels(d.colour, base));
  Page* small = CreatePage(4, 4, false, true, false);
  // The base has to match in size, because pixels are taken from the same position.
  EXPECT_FALSE(ApplyDifferential(d.colour, small));
  // A pure red pixel that differs from the base cannot be stored.
  WritePixel(same, 2, 2, 255);
  std::string error;
  EXPECT_TRUE(WriteRct(same, o, &error).empty());
  EXPECT_FALSE(error.empty());
}

TEST_F(CodecTest, HeadersRefuseDamage) {
  Page* p = TestPicture(8, 8, false, 1);
  std::vector<uint8_t> file = WriteRct(p, {}, nullptr);
  PictureHeader h;
  EXPECT_FALSE(ParsePictureHeader(file.data(), 19, &h));
  std::vector<uint8_t> bad = file;
  // Bytes 4 to 7 are the signature, and this spoils its last character.
  bad[7] = 'X';
  EXPECT_FALSE(ParsePictureHeader(bad.data(), bad.size(), &h));
  EXPECT_EQ(DecodeRct(bad.data(), bad.size(), nullptr).colour, nullptr);
  bad = file;
  // Bytes 8 to 11 hold the width with the low byte first, so changing byte 11 turns 8 into
  // 0x7F000008.
  bad[11] = 0x7F;  // a width of about two thousand million
  EXPECT_FALSE(ParsePictureHeader(bad.data(), bad.size(), &h));
  // A file cut short keeps a picture of its size and counts as damaged.
  DecodedPicture cut = DecodeRct(file.data(), file.size() - 5, nullptr);
  ASSERT_NE(cut.colour, nullptr);
  EXPECT_TRUE(cut.damaged);
  EXPECT_EQ(cut.colour->width, 8);
}

TEST_F(CodecTest, PngColourTypesAndTransparency) {
  Page* c = TestPicture(13, 7, false, 3);
  Page* a = CreatePage(13, 7, true, true, false);
  // The largest value is 12 * 19 + 6 = 234, so nothing wraps and each column has its own alpha.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) Row(a, y)[x] = uint8_t(x * 19 + y);
  // Interlaced files store the pixels in several passes, and 13 x 7 leaves some of those passes
  // with incomplete blocks.
  for (bool interlace : {false, true}) {
    PngWriteOptions o;
    o.interlace = interlace;
    std::vector<uint8_t> rgb = WritePng(c, o);
    DecodedPicture d = DecodePng(rgb.data(), rgb.size());
    ASSERT_NE(d.colour, nullptr);
    EXPECT_EQ(d.alpha, nullptr);
    EXPECT_TRUE(SamePixels(c, d.colour));
    o.alpha = a;
    std::vector<uint8_t> rgba = WritePng(c, o);
    d = DecodePng(rgba.data(), rgba.size());
    ASSERT_NE(d.alpha, nullptr);
    EXPECT_TRUE(SamePixels(c, d.colour));
    EXPECT_TRUE(SamePixels(a, d.alpha));
  }
  // Palette with tRNS: entries beyond the table are opaque.
  Page* p8 = CreatePage(4, 1, true, true, false);
  for (int x = 0; x < 4; ++x) Row(p8, 0)[x] = uint8_t(x);
  PngWriteOptions o;
  // PNG counts opacity, so the values are inverted on reading: 0 becomes 255 and 128 becomes 127.
  // Indices 2 and 3 have no entry and come out as 0, opaque.
  o.trns = {0, 128};
  std::vector<uint8_t> pal = WritePng(p8, o);
  DecodedPicture d = DecodePng(pal.data(), pal.size());
  ASSERT_NE(d.alpha, nullptr);
  // Transparency in the palette turns the picture into true colour; index 3 reads as 0x030303
  // through the grey palette.
  EXPECT_FALSE(d.colour->is_8bit);
  EXPECT_EQ(ReadPixel(d.colour, 3, 0), 0x030303u);
  const uint8_t want[4] = {255, 127, 0, 0};
  EXPECT_EQ(0, std::memcmp(Row(d.alpha, 0), want, 4));
  // Grey pictures expand to true colour.
  o = {};
  // The options were reset first, so the transparency table does not carry over into the grey
  // file.
  o.grey = true;
  std::vector<uint8_t> grey = WritePng(p8, o);
  d = DecodePng(grey.data(), grey.size());
  ASSERT_NE(d.colour, nullptr);
  EXPECT_EQ(ReadPixel(d.colour, 2, 0), 0x020202u);
  // Damage: a cut file fails without a picture.
  std::string error;
  d = DecodePng(grey.data(), grey.size() / 2, &error);
  EXPECT_EQ(d.colour, nullptr);
  EXPECT_FALSE(error.empty());
}

// Builds a small BMP by hand. The file size and pixel offset fields stay 0, so the rows must be
// found from the header and palette sizes. Header 12 has 16-bit sizes and 3-byte palette entries,
// header 40 has 32-bit sizes and 4-byte entries. The caller supplies pixel rows already padded to
// four bytes.
std::vector<uint8_t> Bmp(int w, int h, int bpp, int header, const std::vector<uint8_t>& pixel_bytes, int colours = 0) {
  std::vector<uint8_t> f(14 + header, 0);
  f[0] = 'B', f[1] = 'M';
  f[14] = uint8_t(header);
  if (header == 12) {
    f[18] = uint8_t(w), f[20] = uint8_t(h), f[21] = uint8_t(h >> 8), f[22] = 1, f[24] = uint8_t(bpp);
  } else {
    // Writing all four bytes lets a negative height through in two's complement, which marks rows
    // stored from the top down.
    for (int i = 0; i < 4; ++i) f[18 + i] = uint8_t(w >> (8 * i)), f[22 + i] = uint8_t(h >> (8 * i));
    f[26] = 1, f[28] = uint8_t(bpp), f[46] = uint8_t(colours);
  }
  if (bpp == 8) {
    int n = colours ? colours : 256, e = header == 12 ? 3 : 4;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < e; ++k) f.push_back(k < 3 ? uint8_t(i * (k + 1)) : 0);
  }
  f.insert(f.end(), pixel_bytes.begin(), pixel_bytes.end());
  return f;
}

TEST_F(CodecTest, BmpHeadersDepthsAndRowOrder) {
  // 24-bit, 2 x 2, bottom-up: rows padded to 8 bytes; the first file row is the bottom row.
  std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  for (int header : {12, 40}) {
    // The size is worked out by hand because the temporary vector lives only until the end of this
    // statement.
    DecodedPicture d = DecodeBmp(Bmp(2, 2, 24, header, rows).data(), 14 + header + rows.size());
    ASSERT_NE(d.colour, nullptr) << header;
    EXPECT_EQ(Row(d.colour, 1)[0], 1);
    EXPECT_EQ(Row(d.colour, 0)[0], 7);
  }
  auto top = Bmp(2, -2, 24, 40, rows);
  DecodedPicture d = DecodeBmp(top.data(), top.size());
  ASSERT_NE(d.colour, nullptr);
  EXPECT_EQ(Row(d.colour, 0)[0], 1);
  // 8-bit with a 4-entry palette.
  auto p8 = Bmp(3, 1, 8, 40, {0, 1, 3, 0}, 4);
  d = DecodeBmp(p8.data(), p8.size());
  ASSERT_NE(d.colour, nullptr);
  EXPECT_TRUE(d.colour->is_8bit);
  EXPECT_EQ(Row(d.colour, 0)[2], 3);
  EXPECT_EQ(ReadPixel(d.colour, 2, 0), uint32_t(9 << 0 | 6 << 8 | 3 << 16));
  // 32-bit: alpha kept only when some alpha byte is not 0.
  auto with_alpha = Bmp(1, 1, 32, 40, {1, 2, 3, 200});
  d = DecodeBmp(with_alpha.data(), with_alpha.size());
  ASSERT_NE(d.alpha, nullptr);
  // BMP alpha is opacity too: 255 - 200 = 55.
  EXPECT_EQ(Row(d.alpha, 0)[0], 55);
  auto no_alpha = Bmp(1, 1, 32, 40, {1, 2, 3, 0});
  d = DecodeBmp(no_alpha.data(), no_alpha.size());
  EXPECT_EQ(d.alpha, nullptr);
  // A 24-bit file with a colour count carries that many palette entries before its rows.
  auto counted = Bmp(1, 1, 24, 40, {}, 2);
  // The two entries of 0xEE are put in by hand, as the builder writes a palette only for 8-bit
  // files. If they were not skipped, the pixel would read 0xEEEEEE.
  counted.insert(counted.end(), {0xEE, 0xEE, 0xEE, 0, 0xEE, 0xEE, 0xEE, 0, 1, 2, 3, 0});
  d = DecodeBmp(counted.data(), counted.size());
  ASSERT_NE(d.colour, nullptr);
  EXPECT_EQ(ReadPixel(d.colour, 0, 0), 0x010203u);
  // Other depths, short files, bad signatures: no picture.
  auto four = Bmp(2, 1, 4, 40, {0, 0, 0, 0});
  EXPECT_EQ(DecodeBmp(four.data(), four.size()).colour, nullptr);
  auto cut = Bmp(2, 2, 24, 40, rows);
  // A single missing byte is enough to refuse the file.
  EXPECT_EQ(DecodeBmp(cut.data(), cut.size() - 1).colour, nullptr);
  // The full length is passed from here on, so the signature alone causes the refusal.
  cut[0] = 'X';
  EXPECT_EQ(DecodeBmp(cut.data(), cut.size()).colour, nullptr);
}

}  // namespace
}  // namespace vk
