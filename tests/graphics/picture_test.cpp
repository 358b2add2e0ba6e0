// Picture names, the cache and its budget, the readers' memos, differential and scrambled files through the loader.
#include "graphics/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/text.h"
#include "graphics/gfx_report.h"
#include "graphics/picture_codec.h"
#include "graphics/picture_encode.h"
#include "graphics/picture_key.h"
#include "graphics/png_writer.h"

namespace vk {
namespace {

// Runs the picture loader against files held in memory, so no test touches the disk. SetUp
// installs a file source that looks names up in g_files, counts successful reads in g_reads and
// keeps the last size limit in g_last_max. Tests encode pages into that map, then resolve, measure
// or load them by name and compare pixels, cache figures or the reported error. Keys must be
// stored in lower case, because the source lowers each requested name before the lookup.
std::map<std::string, std::vector<uint8_t>> g_files;
int g_reads = 0;
size_t g_last_max = 0;

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_files.clear();
    g_reads = 0;
    PictureFileSource s;
    s.exists = [](const char* n) { return g_files.count(LowerCase(n)) > 0; };
    s.read = [](const char* n, size_t max, std::vector<uint8_t>& out) {
      auto it = g_files.find(LowerCase(n));
      if (it == g_files.end()) return false;
      ++g_reads;
      g_last_max = max;
      out = it->second;
      // A limit of 0 asks for the whole file; otherwise only that many leading bytes are handed
      // over.
      if (max && out.size() > max) out.resize(max);
      return true;
    };
    SetPictureFileSource(s);
    SetPictureCacheBudget(64 << 20);
  }
  void TearDown() override {
    // The cache holds pages of its own, so it is emptied before the pages are freed.
    ClearPictureCache();
    FreeAllPages();
    SetPictureFileSource({});
  }
  // Each pixel is the base colour plus x plus 256 * y, so a misplaced pixel shows up in a
  // comparison. With base 0x40, pixel (2, 1) is 0x40 + 2 + 256.
  static Page* Picture(int w, int h, uint32_t colour) {
    Page* p = CreatePage(w, h, false, true, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) WritePixel(p, x, y, colour + x + 256 * y);
    return p;
  }
  static void AddPng(const std::string& name, Page* p, Page* alpha = nullptr) {
    PngWriteOptions o;
    o.alpha = alpha;
    g_files[name] = WritePng(p, o);
  }
};

TEST_F(PictureTest, ResolutionOrderAndExtensionsIgnored) {
  Page* p = Picture(4, 4, 0x10);
  AddPng("bg01.png", p);
  g_files["bg01.bmp"] = {'B', 'M'};
  g_files["ev.rct"] = WriteRct(p, {}, nullptr);
  std::string r;
  // The requested extension does not choose the file: bg01.bmp exists too, yet the PNG wins.
  ASSERT_TRUE(ResolvePicture("bg01.bmp", r));
  EXPECT_EQ(r, "bg01.png");
  ASSERT_TRUE(ResolvePicture("dir\\EV.png", r));
  // The folder is dropped and the caller's capitals are kept; the file is still found because the
  // source ignores case.
  EXPECT_EQ(r, "EV.rct");
  EXPECT_FALSE(ResolvePicture("none", r));
}

// A trailing underscore asks for the alpha channel of the file without it. No file is called
// ch_.png: the resolved name is virtual, and loading it decodes ch.png and returns its alpha as an
// 8-bit page.
TEST_F(PictureTest, UnderscoreNamesUseTheAlphaChannel) {
  Page* c = Picture(3, 2, 0);
  Page* a = CreatePage(3, 2, true, true, false);
  Row(a, 1)[2] = 99;
  AddPng("ch.png", c, a);
  AddPng("op.png", c);
  std::string r;
  ASSERT_TRUE(ResolvePicture("ch_", r));
  EXPECT_EQ(r, "ch_.png");
  EXPECT_FALSE(IsTrueColourPicture(r));
  Page* m = LoadPicture(r);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->is_8bit);
  EXPECT_EQ(Row(m, 1)[2], 99);
  EXPECT_EQ(m->palette[4 * 77], 77);  // grey palette
  // The reader decodes the file once for resolution, size and loading.
  g_reads = 0;
  ASSERT_TRUE(ResolvePicture("ch", r));
  EXPECT_EQ(PictureWidth(r), 3);
  Page* colour = LoadPicture(r);
  EXPECT_EQ(ReadPixel(colour, 2, 1), 2u + 256u);
  EXPECT_EQ(g_reads, 0);
  // op.png was written without an alpha page, so its underscore name resolves to nothing.
  EXPECT_FALSE(ResolvePicture("op_", r));
}

// A bytewise search for the separator would cut 表示 down to 示 and leave nothing of ソ, so the name
// code has to step over whole double-byte characters.
TEST_F(PictureTest, JapaneseNamesKeepTheirTrailBytes) {
  // 表 and ソ end in the byte 0x5C, ダ in 0x5F: neither is a folder separator or an underscore.
  Page* c = Picture(3, 2, 0x40);
  Page* a = CreatePage(3, 2, true, true, false);
  AddPng(Utf8ToCp932("表示.png"), c);
  AddPng(Utf8ToCp932("ソ.png"), c);
  AddPng(Utf8ToCp932("ダ.png"), c, a);
  struct Case {
    const char* asked;
    const char* resolved;
  } cases[] = {
      {"表示.bmp", "表示.png"},
      {"dir\\ソ", "ソ.png"},
      {"ダ", "ダ.png"},
  };
  for (const Case& k : cases) {
    std::string r;
    ASSERT_TRUE(ResolvePicture(Utf8ToCp932(k.asked).c_str(), r)) << k.asked;
    EXPECT_EQ(Cp932ToUtf8(r), k.resolved) << k.asked;
    Page* p = LoadPicture(r);
    ASSERT_NE(p, nullptr) << k.asked;
    EXPECT_FALSE(p->is_8bit) << k.asked;  // the picture itself, not an alpha channel
    EXPECT_EQ(ReadPixel(p, 2, 1), 0x40u + 2 + 256) << k.asked;
  }
}

TEST_F(PictureTest, CacheBudgetEvictsAndCopiesAreIndependent) {
  // One 1024 x 1024 picture counts as 3146356 bytes, pixels plus 628. The budget is 4194304, so
  // one fits and two do not.
  SetPictureCacheBudget(4 << 20);
  Page* big = CreatePage(1024, 1024, false, true, false);
  g_files["one.rct"] = WriteRct(big, {}, nullptr);
  g_files["two.rct"] = WriteRct(big, {}, nullptr);
  Page* a = LoadPicture("one.rct");
  EXPECT_EQ(GetPictureCacheStats().entries, 1);
  Page* b = LoadPicture("two.rct");
  PictureCacheStats s = GetPictureCacheStats();
  EXPECT_EQ(s.entries, 1);  // the first was evicted
  EXPECT_EQ(s.total, size_t(1024 * 3 * 1024 + 628));
  EXPECT_EQ(s.hits, 0u);
  // The first picture has been evicted, but the caller's copy is still its own to free.
  FreePage(a, false);
  FreePage(b, false);

  SetPictureCacheBudget(64 << 20);
  g_files["small.rct"] = WriteRct(Picture(8, 8, 0x20), {}, nullptr);
  Page* x = LoadPicture("small.rct");
  Page* y = LoadPicture("small.rct");
  EXPECT_EQ(GetPictureCacheStats().hits, 1u);
  EXPECT_FALSE(x->persistent);
  EXPECT_NE(x, y);
  // Loads of a cached picture return separate copies. Painting on x must reach neither y nor the
  // cached page from which z is copied next.
  WritePixel(x, 0, 0, 0xFFFFFF);
  EXPECT_EQ(ReadPixel(y, 0, 0), 0x20u);
  Page* z = LoadPicture("small.rct");
  EXPECT_EQ(ReadPixel(z, 0, 0), 0x20u);
  Page* shared = LoadPictureShared("small.rct");
  EXPECT_TRUE(shared->persistent);
  EXPECT_FALSE(FreePage(shared, false));           // the cache keeps its page
  // The misses are one, two and the first load of small; the hits are y, z and shared.
  EXPECT_EQ(GetPictureCacheStats().hit_rate, 50);  // 3 hits in 6 lookups

  // Lowering the budget evicts at once, without waiting for the next load.
  SetPictureCacheBudget(0);
  EXPECT_EQ(GetPictureCacheStats().entries, 0);
}

TEST_F(PictureTest, SizesFromTheHeaderPrefix) {
  g_files["wide.rct"] = WriteRct(Picture(300, 20, 0), {}, nullptr);
  std::string r;
  ASSERT_TRUE(ResolvePicture("wide", r));
  EXPECT_EQ(PictureWidth(r), 300);
  EXPECT_EQ(PictureHeight(r), 20);
  // Asking for the size reads no more than the header's length, not the whole file.
  EXPECT_EQ(g_last_max, kRc8HeaderSize);
  g_files["junk.rct"] = {1, 2, 3};
  // Three bytes are too short for a header, so the size is 0 and the load returns null.
  EXPECT_EQ(PictureWidth("junk.rct"), 0);
  EXPECT_EQ(LoadPicture("junk.rct"), nullptr);
}

TEST_F(PictureTest, DifferentialAndScrambledThroughTheLoader) {
  Page* base = Picture(6, 4, 0x300);
  g_files["base.rct"] = WriteRct(base, {}, nullptr);
  Page* changed = CopyPage(base, false);
  WritePixel(changed, 1, 1, 0x00FF00);
  RctWriteOptions o;
  o.base = base;
  o.base_name = "base.rct";
  o.scramble = true;
  SetPictureKey("game key");
  SetPictureKey("");  // leaves the key
  // The writer takes the table of the loader's current key, so the scrambled file can be read
  // back.
  std::memcpy(o.key_table, PictureKeyTable(), sizeof o.key_table);
  g_files["diff.rct"] = WriteRct(changed, o, nullptr);
  Page* d = LoadPicture("diff.rct");
  ASSERT_NE(d, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(ReadPixel(d, x, y), ReadPixel(changed, x, y)) << x << "," << y;
  // Without its base the differential picture stays as decoded (pure red where equal).
  ClearPictureCache();
  g_files.erase("base.rct");
  Page* alone = LoadPicture("diff.rct");
  EXPECT_EQ(ReadPixel(alone, 0, 0), 255u);
  EXPECT_EQ(ReadPixel(alone, 1, 1), 0x00FF00u);
}

// With the wrong key the size is still right, the pixels are black and no error is recorded. A
// truncated file also yields a page, but leaves an error text, so callers cannot rely on a null
// result to notice damage.
TEST_F(PictureTest, WrongKeyGivesABlackPictureWithoutAReport) {
  Page* p = Picture(5, 3, 0x123456);
  RctWriteOptions o;
  o.scramble = true;
  MakeKeyTable("right key", o.key_table);
  g_files["locked.rct"] = WriteRct(p, o, nullptr);
  std::vector<uint8_t> cut = WriteRct(p, {}, nullptr);
  cut.resize(cut.size() - 4);
  g_files["cut.rct"] = cut;
  SetPictureKey("wrong key");
  // Clears any text left by earlier loads, so the empty check below speaks for this load alone.
  ClearLastGraphicsError();
  Page* d = LoadPicture("locked.rct");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->width, 5);
  EXPECT_EQ(d->height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(ReadPixel(d, x, y), 0u);
  EXPECT_EQ(LastGraphicsError(), "");
  // A file cut short is still reported.
  ASSERT_NE(LoadPicture("cut.rct"), nullptr);
  EXPECT_NE(LastGraphicsError(), "");
}

TEST_F(PictureTest, PngFailureBoxIsCaptionedWithItsText) {
  // The eight signature bytes are correct, so the data is taken for a PNG and fails only at the
  // first chunk.
  std::vector<uint8_t> bad = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5, 6, 7, 8};
  g_files["bad.png"] = bad;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadPicture("bad.png"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("box: ok/error \"PNG エラー\" \"PNG エラー\""), std::string::npos) << err;
}

// The file names itself as its base. With a cache budget of 0 no stored page can cut the chain
// short, so the loader has to stop by itself and still return a picture.
TEST_F(PictureTest, DifferentialLoopDoesNotRecurseForever) {
  Page* p = Picture(2, 2, 0);
  RctWriteOptions o;
  o.base = p;
  o.base_name = "self.rct";
  Page* q = Picture(2, 2, 5);
  g_files["self.rct"] = WriteRct(q, o, nullptr);
  SetPictureCacheBudget(0);
  Page* r = LoadPicture("self.rct");
  EXPECT_NE(r, nullptr);
}

}  // namespace
}  // namespace vk
