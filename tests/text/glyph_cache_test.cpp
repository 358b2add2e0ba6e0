// Glyph cache files: the byte layout, loading instead of rasterising, writing back, damaged files and the builder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/report.h"
#include "core/text.h"
#include "graphics/page.h"
#include "graphics/picture_codec.h"
#include "savedata/savedata.h"
#include "shell/settings.h"
#include "tests/text/game_fixture.h"
#include "text/text.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using namespace glyph_file;

std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
int PresentCount(const GlyphCache& c) {
  int n = 0;
  for (uint32_t k = 0; k < 65536; ++k) n += c.Present(k);
  return n;
}
uint32_t Code(const char* utf8) {
  std::string s = Cp(utf8);
  return uint8_t(s[0]) | uint32_t(uint8_t(s[1])) << 8;
}

class GlyphCacheFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RunMode::Release);
    ClearSettings();
    SetAntialiasMode(1);
    DropGlyphCache();
    char dir[] = "/tmp/vk_glyph_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    SetDataRoot(root);
    face = Cp("ＭＳ ゴシック");
    face_setting = Cp("ＭＳ|ゴシック");  // the settings file writes a space as |
    style = DefaultTextStyle();          // the gothic face, 20 x 10
    page = CreatePage(400, 40, false, true, false);
    style.page = page->handle;
  }
  void TearDown() override {
    DropGlyphCache();
    FreeAllPages();
    ClearSettings();
    SetDataRoot("");
    std::error_code ec;
    fs::remove_all(root, ec);
    SetRunMode(RunMode::Undecided);
  }
  std::string CachePath() const { return GlyphCacheFilePath(face, 40, 80); }
  // fontout_cache followed by fontout_font, as a game's scripts select their message face.
  void Select(const std::string& f, int height, int width) {
    SelectGlyphCache(f, height, width);
    style.cache_valid = ComputeCacheValid(style);
  }
  std::vector<uint8_t> DrawLine(const std::string& text) {
    Rect r;
    RenderText(style, page, text, &r);
    const Page* l = LineBuffer();
    std::vector<uint8_t> out;
    for (int y = 0; y < l->height; ++y) out.insert(out.end(), Row(l, y), Row(l, y) + l->width);
    return out;
  }
  // A good file of the message face with the glyphs of the text.
  std::vector<uint8_t> GoodFile(const std::string& text) {
    Select(face, 20, 10);
    DrawLine(text);
    FlushGlyphCache();
    return ReadAll(CachePath());
  }
  std::string root, face, face_setting;
  TextStyle style;
  Page* page = nullptr;
};

TEST_F(GlyphCacheFileTest, FileImageIsTheHeaderBlockThenTheUsedData) {
  EXPECT_EQ(kHeaderSize, 260u + 4 + 4 + 65536 + 262144 + 4 + 4 + 4);
  GlyphCache c;
  c.face = face;
  c.width_field = 40;
  c.height_field = 80;
  c.widths.assign(65536, 0);
  c.offsets.assign(65536, 0);
  c.data.assign(0x80000, 0);
  c.widths[0xA082] = 3;
  c.offsets[0xA082] = 4;
  c.widths[0x41] = 2;
  c.offsets[0x41] = 0x01020304;  // written as it stands
  for (int i = 0; i < 60; ++i) c.data[4 + i] = uint8_t(i + 1);
  c.used = 64;
  const std::vector<uint8_t> img = GlyphCacheImage(c);
  ASSERT_EQ(img.size(), kHeaderSize + 64);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.data())), face);
  EXPECT_EQ(img[face.size()], 0);
  EXPECT_EQ(GetI32(&img[260]), 40);
  EXPECT_EQ(GetI32(&img[264]), 80);
  EXPECT_EQ(img[268 + 0xA082], 3);
  EXPECT_EQ(img[268 + 0x41], 2);
  EXPECT_EQ(GetU32(&img[65804 + 4 * 0xA082]), 4u);
  const uint8_t offset_le[4] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(&img[65804 + 4 * 0x41], offset_le, 4), 0);
  EXPECT_EQ(GetU32(&img[327948]), 0x80000u);
  EXPECT_EQ(GetU32(&img[327952]), 64u);
  EXPECT_EQ(img[327960 + 4], 1);
  EXPECT_EQ(img[327960 + 63], 60);
}

TEST_F(GlyphCacheFileTest, FileNamesCarryFaceAndFieldsAndStayInTheFolder) {
  const std::string folder = root + "/savedata/";
  EXPECT_EQ(GlyphCacheFilePath(face, 40, 80), folder + "fc_ＭＳ ゴシック_040x080.fcd");
  EXPECT_EQ(GlyphCacheFilePath("Sans", 4, 1000), folder + "fc_Sans_004x1000.fcd");
  // A trail byte of 0x5C is part of its character; a real separator cannot leave the folder.
  EXPECT_EQ(GlyphCacheFilePath(Cp("ソ"), 40, 80), folder + "fc_ソ_040x080.fcd");
  EXPECT_EQ(GlyphCacheFilePath("../..\\x", 40, 80), folder + "fc_.._.._x_040x080.fcd");
  ParseSettingsText("FONTCACHESMART 1\n");
  EXPECT_EQ(GlyphCacheFilePath(face, 40, 80), folder + "fca_ＭＳ ゴシック_040x080.fcd");
}

TEST_F(GlyphCacheFileTest, GlyphsDrawnOnceAreLoadedAndNotRasterisedAgain) {
  const std::string text = Cp("吾輩は猫である。");
  Select(face, 20, 10);
  ASSERT_EQ(style.cache_valid, 1);
  const uint64_t before = RasterisedGlyphCount();
  const std::vector<uint8_t> first = DrawLine(text);
  EXPECT_GT(RasterisedGlyphCount(), before);
  // Selecting another cache writes this one back.
  Select(Cp("ＭＳ 明朝"), 20, 10);
  const std::vector<uint8_t> file = ReadAll(CachePath());
  ASSERT_GT(file.size(), kHeaderSize);
  EXPECT_EQ(GetU32(&file[kUsed]), 4u + 8 * 20 * 20);  // eight distinct characters of 20 x 20
  EXPECT_EQ(file.size(), kHeaderSize + GetU32(&file[kUsed]));

  // A later run selects the cache again: the line comes from the file, pixel for pixel.
  Select(face, 20, 10);
  ASSERT_EQ(style.cache_valid, 1);
  EXPECT_EQ(PresentCount(CurrentGlyphCache()), 8);
  const uint64_t loaded = RasterisedGlyphCount();
  EXPECT_EQ(DrawLine(text), first);
  EXPECT_EQ(RasterisedGlyphCount(), loaded);
  // Nothing changed, so nothing is written: the file is the same file.
  const ino_t inode = Inode(CachePath());
  FlushGlyphCache();
  EXPECT_EQ(Inode(CachePath()), inode);
  // A new glyph makes it grow and be written again.
  Select(face, 20, 10);
  DrawLine(Cp("猫犬"));
  FlushGlyphCache();
  EXPECT_EQ(GetU32(&ReadAll(CachePath())[kUsed]), 4u + 9 * 20 * 20);
}

TEST_F(GlyphCacheFileTest, EmptyFaceWritesBackAndLeavesCachingOff) {
  Select(face, 20, 10);
  DrawLine(Cp("あい"));
  Select("", 20, 10);
  EXPECT_EQ(ReadAll(CachePath()).size(), kHeaderSize + 4 + 2 * 400);
  EXPECT_TRUE(CurrentGlyphCache().face.empty());
  // The style matches the fields, but no cache is on: nothing is stored, nothing is written.
  style.cache_valid = 1;
  DrawLine(Cp("う"));
  EXPECT_FALSE(CurrentGlyphCache().dirty);
  EXPECT_EQ(PresentCount(CurrentGlyphCache()), 0);
}

TEST_F(GlyphCacheFileTest, NothingIsWrittenWhenSavingIsDisabled) {
  ParseSettingsText("LOADSAVEDISABLE 1\nFC_NAME " + face_setting + "\nFC_HEIGHT 20\nFC_WIDTH 10\n");
  Select(face, 20, 10);
  DrawLine(Cp("あい"));
  EXPECT_TRUE(CurrentGlyphCache().dirty);
  FlushGlyphCache();
  BuildGlyphCacheFiles();
  EXPECT_FALSE(fs::exists(root + "/savedata"));
}

TEST_F(GlyphCacheFileTest, AStaleStyleFlagNeverMixesCaches) {
  Select(face, 20, 10);
  DrawLine(Cp("あ"));
  // Another size is selected while the style still carries its old flag.
  SelectGlyphCache(face, 30, 15);
  ASSERT_EQ(style.cache_valid, 1);
  DrawLine(Cp("い"));
  EXPECT_EQ(PresentCount(CurrentGlyphCache()), 0);
  // Without anti-aliasing the line is drawn at 1x: such glyphs never go into the 4x cache.
  Select(face, 20, 10);
  SetAntialiasMode(0);
  DrawLine(Cp("う"));
  EXPECT_FALSE(CurrentGlyphCache().Present(Code("う")));
  EXPECT_TRUE(CurrentGlyphCache().Present(Code("あ")));
}

// What a damaged or hostile file turns into: it is refused whole and the cache starts empty.
TEST_F(GlyphCacheFileTest, DamagedFilesGiveAnEmptyCache) {
  const std::vector<uint8_t> good = GoodFile(Cp("あい"));
  ASSERT_EQ(good.size(), kHeaderSize + 4 + 800);
  const uint32_t a = Code("あ");
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"empty file", [](std::vector<uint8_t>& f) { f.clear(); }},
      {"header cut short", [](std::vector<uint8_t>& f) { f.resize(kHeaderSize - 1); }},
      {"data cut short", [](std::vector<uint8_t>& f) { f.pop_back(); }},
      {"huge used size", [](std::vector<uint8_t>& f) { PutU32(&f[kUsed], 0xFFFFFFF0u); }},
      {"used size below 4", [](std::vector<uint8_t>& f) { PutU32(&f[kUsed], 3); }},
      {"glyph past the data", [&](std::vector<uint8_t>& f) { PutU32(&f[kOffsetTable + 4 * a], 4 + 800 - 399); }},
      {"glyph offset inside the unused bytes", [&](std::vector<uint8_t>& f) { PutU32(&f[kOffsetTable + 4 * a], 2); }},
      {"offset near 4 GiB", [&](std::vector<uint8_t>& f) { PutU32(&f[kOffsetTable + 4 * a], 0xFFFFFF00u); }},
      {"another face", [](std::vector<uint8_t>& f) { f[0] ^= 1; }},
      {"face without its NUL", [](std::vector<uint8_t>& f) { std::memset(f.data(), 'A', kFaceSize); }},
      {"another height", [](std::vector<uint8_t>& f) { PutU32(&f[kHeightField], 84); }},
      {"another width", [](std::vector<uint8_t>& f) { PutU32(&f[kWidthField], 44); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    WriteAll(CachePath(), bad);
    Select(face, 20, 10);
    const GlyphCache& cache = CurrentGlyphCache();
    EXPECT_EQ(cache.face, face);
    EXPECT_EQ(cache.used, 4u);
    EXPECT_EQ(cache.data.size(), 0x80000u);
    EXPECT_EQ(PresentCount(cache), 0);
    DropGlyphCache();
  }
  // Trailing bytes after the data are not part of the cache and do no harm.
  std::vector<uint8_t> longer = good;
  longer.resize(good.size() + 100, 0xEE);
  WriteAll(CachePath(), longer);
  Select(face, 20, 10);
  EXPECT_EQ(PresentCount(CurrentGlyphCache()), 2);
  EXPECT_EQ(CurrentGlyphCache().data.size(), 4u + 800 + 0x80000);
  DropGlyphCache();
  // A folder or a pipe under the file's name is no file.
  fs::remove(CachePath());
  ASSERT_EQ(::mkfifo(CachePath().c_str(), 0600), 0);
  Select(face, 20, 10);
  EXPECT_EQ(PresentCount(CurrentGlyphCache()), 0);
}

TEST_F(GlyphCacheFileTest, AFailedWriteKeepsThePreviousFile) {
  const std::vector<uint8_t> good = GoodFile(Cp("あい"));
  Select(face, 20, 10);
  DrawLine(Cp("う"));
  // The temporary file cannot be made: the write fails and the old file is untouched.
  fs::create_directory(CachePath() + ".tmp");
  FlushGlyphCache();
  EXPECT_EQ(ReadAll(CachePath()), good);
  EXPECT_TRUE(CurrentGlyphCache().face.empty());
}

TEST_F(GlyphCacheFileTest, BuilderMakesEachFileOnceAndKeepsTheKindsApart) {
  ParseSettingsText("FC_NAME " + face_setting + "\nFC_HEIGHT 20\nFC_WIDTH 10\nFC_NAME2 " + face_setting +
                    "\nFC_HEIGHT2 21\n");
  BuildGlyphCacheFiles();
  // The second set has no width: no file.
  EXPECT_FALSE(fs::exists(GlyphCacheFilePath(face, 0, 84)));
  const std::string path = CachePath();
  const std::vector<uint8_t> file = ReadAll(path);
  ASSERT_GT(file.size(), kHeaderSize);
  const ino_t inode = Inode(path);
  // Every listed character is in the file, and loading it draws them without rasterising.
  Select(face, 20, 10);
  EXPECT_EQ(PresentCount(CurrentGlyphCache()), int(BuiltInCacheCharacters().size()));
  const uint64_t before = RasterisedGlyphCount();
  DrawLine(Cp("「今日は、世界。」ありがとう！"));
  EXPECT_EQ(RasterisedGlyphCount(), before);
  EXPECT_FALSE(CurrentGlyphCache().dirty);
  DropGlyphCache();
  // A second start finds the file and leaves it alone.
  BuildGlyphCacheFiles();
  EXPECT_EQ(Inode(path), inode);
  // With FONTCACHESMART the builder makes the fca_ file; fontout_cache reads only that kind.
  ParseSettingsText("FONTCACHESMART 1\nFC_NAME " + face_setting + "\nFC_HEIGHT 20\nFC_WIDTH 10\n");
  const std::string smart = GlyphCacheFilePath(face, 40, 80);
  ASSERT_NE(smart, path);
  fs::remove(path);
  BuildGlyphCacheFiles();
  EXPECT_TRUE(fs::exists(smart));
  EXPECT_FALSE(fs::exists(path));
  fs::remove(smart);
  WriteAll(path, file);
  Select(face, 20, 10);
  EXPECT_EQ(PresentCount(CurrentGlyphCache()), 0);
}

TEST_F(GlyphCacheFileTest, BuilderGlyphsEqualTheGlyphsOfADrawnLine) {
  // A serif face is drawn thickened both by the builder and by the renderer.
  const std::string mincho = Cp("ＭＳ 明朝");
  SetStyleFace(style, mincho);
  ParseSettingsText("FC_NAME " + Cp("ＭＳ|明朝") + "\nFC_HEIGHT 20\nFC_WIDTH 10\n");
  BuildGlyphCacheFiles();
  Select(mincho, 20, 10);
  const std::vector<uint8_t> cached = DrawLine(Cp("永"));
  DropGlyphCache();
  style.cache_valid = 0;
  const uint64_t before = RasterisedGlyphCount();
  EXPECT_EQ(DrawLine(Cp("永")), cached);
  EXPECT_GT(RasterisedGlyphCount(), before);
}

// Caps the address space a little above what the process uses now, so that the next large
// allocation fails.
void LimitAddressSpace(size_t headroom) {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
  struct rlimit rl {limit, limit};
  setrlimit(RLIMIT_AS, &rl);
}

// A cache buffer that cannot be had, grown while drawing or allocated for a file being
// loaded, ends the process with the engine's out-of-memory box.
TEST_F(GlyphCacheFileTest, CacheMemoryRunningOutShowsTheMemoryBox) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  constexpr size_t kBig = size_t(96) << 20;
  const std::string file = root + "/big.fcd";
  struct Case {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"growing while drawing",
       [&] {
         ResetGlyphCache(face, 80, 40);
         RenderText(style, page, Cp("い"), nullptr);  // the face is loaded before the cap
         GlyphCache& cache = CurrentGlyphCache();
         cache.data.resize(kBig);
         cache.used = uint32_t(kBig - 1000);  // the next glyph needs another step
         style.cache_valid = ComputeCacheValid(style);
         LimitAddressSpace(size_t(32) << 20);
         RenderText(style, page, Cp("あ"), nullptr);
       }},
      {"loading a file",
       [&] {
         std::vector<uint8_t> head(kHeaderSize, 0);
         PutTextField(head.data(), kFaceSize, face);
         PutU32(head.data() + kWidthField, 40);
         PutU32(head.data() + kHeightField, 80);
         PutU32(head.data() + kUsed, uint32_t(kBig));
         WriteAll(file, head);
         ASSERT_EQ(truncate(file.c_str(), off_t(kHeaderSize + kBig)), 0);  // sparse: quick to make
         GlyphCache out;
         FILE* f = std::fopen(file.c_str(), "rb");
         ASSERT_NE(f, nullptr);
         LimitAddressSpace(size_t(32) << 20);
         ReadGlyphCacheFile(f, kHeaderSize + kBig, face, 40, 80, &out);
       }},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          c.run();
          std::exit(0);
        },
        testing::ExitedWithCode(255), "メモリ容量が不足しています")
        << c.what;
}

TEST(GlyphCacheList, HoldsTheCommonCharactersInItsOrder) {
  const std::vector<uint32_t>& list = BuiltInCacheCharacters();
  ASSERT_EQ(list.size(), 2222u);
  auto sjis = [](uint32_t code) { return (code & 0xFF) << 8 | code >> 8; };  // lead byte first
  EXPECT_EQ(list[0], Code("　"));
  EXPECT_EQ(list[30], Code("ｗ"));
  EXPECT_EQ(list[31], Code("ぁ"));
  EXPECT_EQ(list[31 + 78], Code("ん"));
  EXPECT_EQ(list[110], Code("ァ"));
  EXPECT_EQ(list[110 + 80], Code("ヶ"));
  EXPECT_EQ(list[191], Code("〝"));
  EXPECT_EQ(list[193], Code("亜"));
  EXPECT_EQ(list[193 + 1882], Code("腕"));
  EXPECT_EQ(list[193 + 1883], Code("丼"));
  EXPECT_EQ(list.back(), Code("靡"));
  for (size_t i = 0; i < list.size(); ++i) EXPECT_GE(list[i] & 0xFF, 0x81u) << i;  // all double-byte
  // Kana and kanji go up in code order; the symbols are in their own order.
  for (size_t i = 32; i < list.size(); ++i)
    if (i != 110 && i != 191) EXPECT_LT(sjis(list[i - 1]), sjis(list[i])) << i;
  for (size_t i = 193; i < 193 + 1883; ++i) EXPECT_LE(sjis(list[i]), 0x9872u);
}

// Two runs of a game whose message face selects its cache: the first writes the file at
// shutdown, the second draws the same picture from it and so has nothing to write back.
TEST(GlyphCacheGame, TheNextRunDrawsFromTheFile) {
  test::EngineGame game;
  ASSERT_NO_FATAL_FAILURE(game.Make("cache_game"));
  const std::string file = game.Path("game/savedata/fc_ＭＳ ゴシック_064x128.fcd");
  ASSERT_EQ(game.Run("first.png"), 0) << game.Errors();
  const std::vector<uint8_t> written = ReadAll(file);
  ASSERT_GT(written.size(), kHeaderSize);
  // Sixteen characters, fourteen of them distinct, of 32 rows by 32 columns.
  EXPECT_EQ(GetU32(&written[kUsed]), 4u + 14 * 32 * 32);
  const ino_t inode = Inode(file);
  ASSERT_EQ(game.Run("second.png"), 0) << game.Errors();
  EXPECT_EQ(Inode(file), inode);
  EXPECT_EQ(ReadAll(file), written);
  const std::vector<uint8_t> first = ReadAll(game.Path("first.png"));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(ReadAll(game.Path("second.png")), first);
  // And the picture does show the line.
  std::string error;
  DecodedPicture pic = DecodePng(first.data(), first.size(), &error);
  ASSERT_NE(pic.colour, nullptr) << error;
  int white = 0;
  for (int y = 0; y < pic.colour->height; ++y)
    for (int x = 0; x < pic.colour->width; ++x) white += ReadPixel(pic.colour, x, y) == 0x00FFFFFF;
  EXPECT_GT(white, 1500);
  FreePage(pic.colour, true);
}

}  // namespace
}  // namespace vk
