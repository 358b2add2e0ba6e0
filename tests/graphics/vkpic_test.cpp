// The picture converter: encode and decode round trips for RCT, RC8, differential and scrambled files.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graphics/page.h"
#include "graphics/picture_codec.h"
#include "graphics/png_writer.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch directory and runs the built converter on files in it. The process id
// in the directory name keeps test processes running side by side apart. TearDown deletes the
// directory and frees all pages, so the tests need not free the pages they make or decode.
class VkpicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vkpic_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    FreeAllPages();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Starts the converter through the shell with its output discarded, so the status is all a test
  // learns: 0 means success. The arguments go in unquoted, so file names given here must not
  // contain spaces or shell characters.
  int Run(const std::string& args) const {
    std::string cmd = std::string(VK_BUILD_DIR) + "/vkpic " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
  }
  void Write(const std::string& name, const std::vector<uint8_t>& data) const {
    std::ofstream f(Path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  // A file that cannot be opened reads as an empty vector, not as an error.
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream f(Path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  DecodedPicture ReadPng(const std::string& name) const {
    std::vector<uint8_t> d = Read(name);
    return DecodePng(d.data(), d.size());
  }
  fs::path dir_;
};

// Makes a repeatable test picture: the same size, seed and kind give the same bytes.
Page* Photo(int w, int h, uint32_t seed, bool is_8bit = false) {
  std::mt19937 rng(seed);
  Page* p = CreatePage(w, h, is_8bit, true, false);
  // Blocks of 9 bytes by 4 rows alternate between noise and a smooth ramp, so the coder meets both
  // data that hardly repeats and data with a pattern. Byte 0 of row 0 is random, while byte 9 is 9
  // * 2 + 0 = 18. The loop covers the whole stride, so any padding is filled as well.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < p->stride; ++x) Row(p, y)[x] = (x / 9 + y / 4) % 3 == 0 ? uint8_t(rng()) : uint8_t(x * 2 + y);
  // A palette has 256 entries of four bytes; the fourth byte of each stays 0 and the others are
  // random.
  if (is_8bit)
    for (int i = 0; i < 1024; ++i) p->palette[i] = (i & 3) == 3 ? 0 : uint8_t(rng());
  return p;
}

bool SameTrueColour(const Page* a, const Page* b) {
  // Comparing the sizes first keeps the pixel reads below inside both pages.
  if (a->width != b->width || a->height != b->height) return false;
  for (int y = 0; y < a->height; ++y)
    for (int x = 0; x < a->width; ++x)
      if (ReadPixel(a, x, y) != ReadPixel(b, x, y)) return false;
  return true;
}

TEST_F(VkpicTest, RctRoundTripWithAlphaMask) {
  Page* p = Photo(37, 21, 1);
  Page* a = Photo(37, 21, 2, true);
  PngWriteOptions o;
  // The bytes of the 8-bit page serve as alpha values here; its random palette plays no part in
  // the later comparison.
  o.alpha = a;
  Write("in.png", WritePng(p, o));
  ASSERT_EQ(Run("encode " + Path("in.png") + " " + Path("out.rct")), 0);
  // The alpha values go to a second file, named after the first with an underscore added before
  // the extension.
  ASSERT_TRUE(fs::exists(Path("out_.rc8")));
  ASSERT_EQ(Run("decode " + Path("out.rct") + " " + Path("back.png")), 0);
  DecodedPicture d = ReadPng("back.png");
  ASSERT_NE(d.colour, nullptr);
  EXPECT_TRUE(SameTrueColour(p, d.colour));
  // The mask decodes to the grey picture of the alpha values.
  ASSERT_EQ(Run("decode " + Path("out_.rc8") + " " + Path("mask.png")), 0);
  DecodedPicture m = ReadPng("mask.png");
  ASSERT_NE(m.colour, nullptr);
  // In a grey picture the colour bytes are equal, so the low byte alone gives the alpha value.
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) ASSERT_EQ(ReadPixel(m.colour, x, y) & 255, uint32_t(Row(a, y)[x]));
  EXPECT_EQ(Run("info " + Path("out.rct")), 0);
}

TEST_F(VkpicTest, Rc8RoundTripKeepsIndicesAndPalette) {
  Page* p = Photo(5, 9, 3, true);
  Write("in.png", WritePng(p));
  ASSERT_EQ(Run("encode " + Path("in.png") + " " + Path("out.rc8")), 0);
  std::vector<uint8_t> file = Read("out.rc8");
  DecodedPicture d = DecodeRc8(file.data(), file.size());
  ASSERT_NE(d.colour, nullptr);
  EXPECT_FALSE(d.damaged);
  // Only the five bytes of the width are compared, as anything after them in a row is not part of
  // the picture.
  for (int y = 0; y < 9; ++y) EXPECT_EQ(0, std::memcmp(Row(p, y), Row(d.colour, y), 5));
  EXPECT_EQ(0, std::memcmp(p->palette, d.colour->palette, 1024));
  ASSERT_EQ(Run("decode " + Path("out.rc8") + " " + Path("back.png")), 0);
  DecodedPicture back = ReadPng("back.png");
  ASSERT_NE(back.colour, nullptr);
  EXPECT_TRUE(SameTrueColour(p, back.colour));
  // A true-colour input cannot become RC8.
  Write("tc.png", WritePng(Photo(4, 4, 4)));
  EXPECT_NE(Run("encode " + Path("tc.png") + " " + Path("bad.rc8")), 0);
}

// A PNG file in any of libpng's forms: rows of packed samples as the file holds them.
std::vector<uint8_t> RawPng(int w, int h, int depth, int type, const std::vector<std::vector<uint8_t>>& rows,
                            const std::vector<png_color>& palette = {}) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point. The empty result is caught by the
  // caller's check that the PNG is not empty.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The palette has to be set before png_write_info, which writes the chunks that come ahead of
  // the image data.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_write_info(png, info);
  // Rows are taken as they are, already packed, so each must hold enough bytes for the width: 12
  // for two 16-bit RGB pixels, but a single one for two 2-bit pixels.
  for (const auto& r : rows) png_write_row(png, r.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Pictures a paint program may save with fewer or more than 8 bits a sample are converted too:
// 16-bit colour to RCT, low-bit palette and grey pictures to RC8 and RCT.
TEST_F(VkpicTest, PicturesOfOtherSampleDepthsAreConverted) {
  // Expected colours have red in the low byte, so entry 3 (10, 20, 30) reads 0x1E140A. The row
  // byte 0xB0 is 10 11 00 00 in binary: entry 2, entry 3, then unused bits.
  const std::vector<png_color> pal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    const char* out;
    // The 16-bit samples 0xFFFF and 0x8080 repeat one byte, so cutting off the low byte and
    // scaling to 8 bits agree on 0xFF and 0x80.
    uint32_t left, right;  // the two pixels of the picture's one row (colour values, red in the low byte)
  } cases[] = {
      // 16-bit RGB: red 0xFFFF, green 0x8080, blue 0x0000; then black.
      {"16-bit colour", RawPng(2, 1, 16, PNG_COLOR_TYPE_RGB, {{0xFF, 0xFF, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0}}),
       "c16.rct", 0x0080FFu, 0x000000u},
      // 2-bit palette: indices 2 and 3 packed into the row's first byte.
      {"2-bit palette", RawPng(2, 1, 2, PNG_COLOR_TYPE_PALETTE, {{0xB0}}, pal), "p2.rct", 0xFF0000u, 0x1E140Au},
      {"2-bit palette", RawPng(2, 1, 2, PNG_COLOR_TYPE_PALETTE, {{0xB0}}, pal), "p2.rc8", 0xFF0000u, 0x1E140Au},
      // 1-bit grey: white, black.
      {"1-bit grey", RawPng(2, 1, 1, PNG_COLOR_TYPE_GRAY, {{0x80}}), "g1.rc8", 0xFFFFFFu, 0x000000u},
      {"1-bit grey", RawPng(2, 1, 1, PNG_COLOR_TYPE_GRAY, {{0x80}}), "g1.rct", 0xFFFFFFu, 0x000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " to " + c.out);
    ASSERT_FALSE(c.png.empty());
    Write("in.png", c.png);
    ASSERT_EQ(Run("encode " + Path("in.png") + " " + Path(c.out)), 0);
    std::vector<uint8_t> file = Read(c.out);
    const bool rc8 = std::string(c.out).find(".rc8") != std::string::npos;
    const uint32_t no_key[256] = {};
    DecodedPicture d = rc8 ? DecodeRc8(file.data(), file.size()) : DecodeRct(file.data(), file.size(), no_key);
    ASSERT_NE(d.colour, nullptr);
    ASSERT_EQ(d.colour->width, 2);
    Page* tc = d.colour;
    // An RC8 page holds palette indices, which must go through the palette before they can be
    // compared as colours.
    uint32_t left = rc8 ? PaletteColour(tc, Row(tc, 0)[0]) : ReadPixel(tc, 0, 0);
    uint32_t right = rc8 ? PaletteColour(tc, Row(tc, 0)[1]) : ReadPixel(tc, 1, 0);
    EXPECT_EQ(left & 0xFFFFFFu, c.left);
    EXPECT_EQ(right & 0xFFFFFFu, c.right);
  }
}

TEST_F(VkpicTest, DifferentialAndScrambledRoundTrips) {
  Page* base = Photo(30, 12, 5);
  // A separate copy is needed because the base is written out after the change and must not
  // contain it.
  Page* pose = CopyPage(base, false);
  // Only ten pixels of row 6 differ from the base, the kind of small change a differential file is
  // meant for.
  for (int x = 10; x < 20; ++x) WritePixel(pose, x, 6, 0x00FF00);
  Write("base.png", WritePng(base));
  Write("pose.png", WritePng(pose));
  // The base has to be encoded first, since the next call reads it to work out the differences.
  ASSERT_EQ(Run("encode " + Path("base.png") + " " + Path("base.rct")), 0);
  ASSERT_EQ(Run("encode " + Path("pose.png") + " " + Path("pose.rct") + " --base " + Path("base.rct") + " --key 鍵"),
            0);
  std::vector<uint8_t> file = Read("pose.rct");
  PictureHeader h;
  ASSERT_TRUE(ParsePictureHeader(file.data(), file.size(), &h));
  EXPECT_EQ(h.format, PictureFormat::Ts01);
  // The header holds the plain file name without its directory. The decode calls below are given
  // no base option, so the converter has to find the base through this name.
  EXPECT_EQ(h.base_name, "base.rct");
  EXPECT_NE(Run("decode " + Path("pose.rct") + " " + Path("nokey.png")), 0);  // without the key
  ASSERT_EQ(Run("decode " + Path("pose.rct") + " " + Path("back.png") + " --key 鍵"), 0);
  DecodedPicture d = ReadPng("back.png");
  ASSERT_NE(d.colour, nullptr);
  EXPECT_TRUE(SameTrueColour(pose, d.colour));
}

}  // namespace
}  // namespace vk
