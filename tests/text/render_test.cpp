// The renderer: glyph masks at 1x and 4x, advances, effects, colour through the mask, clipping and the glyph cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/text.h"
#include "graphics/draw.h"
#include "graphics/page.h"
#include "shell/settings.h"
#include "text/text.h"

namespace vk {
namespace {

std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

std::vector<Rect> g_dirty;
bool g_skip = false;

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
  int count = 0;
  bool empty() const { return count == 0; }
};

// Pixels of a true-colour page that are not black.
Box InkOnPage(const Page* p) {
  Box b;
  for (int y = 0; y < p->height; ++y)
    for (int x = 0; x < p->width; ++x)
      if (ReadPixel(p, x, y) != 0) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
        ++b.count;
      }
  return b;
}

// Inked values (below 255) of the line buffer.
Box InkInLine(int* partial = nullptr) {
  const Page* l = LineBuffer();
  Box b;
  if (partial) *partial = 0;
  if (!l) return b;
  for (int y = 0; y < l->height; ++y)
    for (int x = 0; x < l->width; ++x) {
      uint8_t v = Row(l, y)[x];
      if (v == 255) continue;
      if (partial && v != 0) ++*partial;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      ++b.count;
    }
  return b;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSettings();
    SetAntialiasMode(1);
    ResetGlyphCache("", 0, 0);
    g_dirty.clear();
    g_skip = false;
    SetMarkDirtyHandler([](Page*, const Rect& r) { g_dirty.push_back(r); });
    Hooks().skip_in_progress = [] { return g_skip; };
    style = DefaultTextStyle();
    page = CreatePage(200, 60, false, true, false);
    style.page = page->handle;
    style.x = 10;
    style.y = 10;
  }
  void TearDown() override {
    FreeAllPages();
    SetMarkDirtyHandler(nullptr);
    Hooks().skip_in_progress = nullptr;
    ClearSettings();
    SetAntialiasMode(1);
  }
  int Draw(const std::string& text, Rect* r = nullptr) {
    Rect tmp;
    return RenderText(style, page, text, r ? r : &tmp);
  }
  TextStyle style;
  Page* page = nullptr;
};

TEST_F(RenderTest, AdvancesOfTheGothicFaceAtBothScales) {
  // The gothic face is fixed-pitch: a full-width character is 2 x width wide, a
  // half-width one width; at 4x single-byte characters give up one pixel.
  SetAntialiasMode(0);
  EXPECT_EQ(MeasureText(style, "A", false), 10);
  EXPECT_EQ(MeasureText(style, Cp("あ"), false), 20);
  SetAntialiasMode(1);
  EXPECT_EQ(MeasureText(style, "A", false), 9);
  EXPECT_EQ(MeasureText(style, Cp("あ"), false), 20);
  EXPECT_EQ(MeasureText(style, Cp("Aあ漢"), true), 49);
  int n = 0;
  const int32_t* adv = AdvanceList(&n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(adv[0], 9);
  EXPECT_EQ(adv[1], 20);
  EXPECT_EQ(adv[2], 20);
  // The same again gives the same numbers (no state leaks between measurements).
  EXPECT_EQ(MeasureText(style, Cp("Aあ漢"), false), 49);
  // An odd height widens the font by s / 2: 4 x 10 + 2 at 4x, nothing at 1x.
  style.height = 21;
  EXPECT_EQ(MeasureText(style, Cp("あ"), false), 21);
  SetAntialiasMode(0);
  EXPECT_EQ(MeasureText(style, Cp("あ"), false), 20);
}

TEST_F(RenderTest, GlyphMasksStayInsideTheirCells) {
  struct Case {
    int mode;
    const char* text;
    bool grey;  // anti-aliased masks carry intermediate values
  };
  const Case cases[] = {{0, "A", false}, {0, "漢", false}, {1, "A", true}, {1, "漢", true}, {1, "ｱ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetAntialiasMode(c.mode);
    int partial = 0;
    int total = Draw(Cp(c.text));
    Box b = InkInLine(&partial);
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.x0, 0);
    EXPECT_LT(b.x1, total);
    EXPECT_LT(b.y1, style.height);
    // A real glyph covers a fair part of its cell, not a dot.
    EXPECT_GT(b.x1 - b.x0, total / 3);
    EXPECT_GT(b.y1 - b.y0, style.height / 3);
    if (c.grey)
      EXPECT_GT(partial, 0);
    else
      EXPECT_EQ(partial, 0);
  }
}

TEST_F(RenderTest, EmptyTextDrawsNothing) {
  Rect r;
  EXPECT_EQ(Draw("", &r), 0);
  EXPECT_TRUE(InkOnPage(page).empty());
  EXPECT_TRUE(g_dirty.empty());
}

TEST_F(RenderTest, EffectsWidenTheInkAsTheirOffsetsSay) {
  // 20-pixel style: e9 = 2, d = 1.
  Draw(Cp("漢"));
  const Box plain = InkOnPage(page);
  ASSERT_FALSE(plain.empty());
  struct Case {
    int32_t effect;
    int left, top, right, bottom;  // growth of the ink's box
    int grow_w, grow_h;            // growth of the reported rectangle
  };
  const Case cases[] = {
      {0x00000080, 0, 0, 2, 1, 3, 1},  // drop shadow at (2, 1)
      {0x01000080, 1, 1, 1, 1, 3, 1},  // outline one pixel around
      {0x02000080, 1, 1, 2, 2, 5, 2},  // outline and a shadow at (2, 2)
      {0x03000080, 1, 1, 2, 2, 5, 2},  // light shadow under the outline
      {0x04000080, 1, 1, 2, 2, 5, 2},  // settings: shadow at (2, 2) and the outline
      {-1, 0, 0, 0, 0, 0, 0},          // none
      {0x7E000080, 0, 0, 0, 0, 0, 0},  // unknown kinds draw nothing extra
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    FillArea(FillOp::Fill, page, Rect{0, 0, page->width, page->height}, 0);
    style.effect = c.effect;
    Rect r;
    int total = Draw(Cp("漢"), &r);
    Box b = InkOnPage(page);
    EXPECT_EQ(plain.x0 - b.x0, c.left);
    EXPECT_EQ(plain.y0 - b.y0, c.top);
    EXPECT_EQ(b.x1 - plain.x1, c.right);
    EXPECT_EQ(b.y1 - plain.y1, c.bottom);
    EXPECT_EQ(r.x, style.x);
    EXPECT_EQ(r.y, style.y);
    EXPECT_EQ(r.width, total + c.grow_w);
    EXPECT_EQ(r.height, style.height + c.grow_h);
  }
}

TEST_F(RenderTest, SettingsDrivenEffectFollowsTheUserSettings) {
  // Without shadow and outline only the bold pass adds a column on the right.
  Draw(Cp("漢"));
  const Box plain = InkOnPage(page);
  FillArea(FillOp::Fill, page, Rect{0, 0, page->width, page->height}, 0);
  Hooks().user_setting = [](const char* name) { return std::string(name) == "FontBold" ? 1 : 0; };
  style.effect = 0x04000080;
  Draw(Cp("漢"));
  Hooks().user_setting = nullptr;
  Box b = InkOnPage(page);
  EXPECT_EQ(b.x0, plain.x0);
  EXPECT_EQ(b.y0, plain.y0);
  EXPECT_EQ(b.x1, plain.x1 + 1);
  EXPECT_EQ(b.y1, plain.y1);
}

TEST_F(RenderTest, ColoursLandThroughTheMask) {
  // The mask values decide: 254 and up keep, 1 and below set, between blend.
  Page* mask = CreatePage(5, 1, true, false, false);
  const uint8_t m[5] = {0, 1, 128, 254, 255};
  for (int x = 0; x < 5; ++x) Row(mask, 0)[x] = m[x];
  Page* target = CreatePage(5, 1, false, false, false);
  Page* alpha = CreatePage(5, 1, true, false, false);
  AttachAlpha(target, alpha, true);
  for (int x = 0; x < 5; ++x) {
    WritePixel(target, x, 0, 0x00204060);
    Row(alpha, 0)[x] = 200;
  }
  MaskColourFill(mask, Rect{0, 0, 5, 1}, target, 0, 0, 0x00FF8000);
  const uint32_t blended = ((128u * 0x00 + 129u * 0x60) >> 8) | ((128u * 0x80 + 129u * 0x40) >> 8) << 8 |
                           ((128u * 0xFF + 129u * 0x20) >> 8) << 16;
  const uint32_t want[5] = {0x00FF8000, 0x00FF8000, blended, 0x00204060, 0x00204060};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(ReadPixel(target, x, 0), want[x]) << x;
    EXPECT_EQ(Row(alpha, 0)[x], (200 * (m[x] + 1)) >> 8) << x;
  }
}

TEST_F(RenderTest, TextColourFillsTheInkedPixels) {
  style.color = 0x00336699;
  SetAntialiasMode(0);
  Draw(Cp("漢"));
  const Page* line = LineBuffer();
  int full = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      uint32_t p = ReadPixel(page, style.x + x, style.y + y);
      if (Row(line, y)[x] == 0) {
        EXPECT_EQ(p, 0x00336699u);
        ++full;
      } else {
        EXPECT_EQ(p, 0u);
      }
    }
  EXPECT_GT(full, 20);
  ASSERT_FALSE(g_dirty.empty());
  EXPECT_EQ(g_dirty.back().x, style.x);
  EXPECT_EQ(g_dirty.back().width, 20);
}

TEST_F(RenderTest, ClipsAtThePageEdgesAndTheLineBuffer) {
  // Pen partly outside the page: only the inside is written, nothing crashes.
  style.x = -8;
  style.y = -6;
  style.effect = 0x01000080;
  Draw(Cp("漢字漢字"));
  Box b = InkOnPage(page);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.x0, 0);
  EXPECT_EQ(b.y0, 0);
  style.x = page->width - 5;
  style.y = page->height - 5;
  Draw(Cp("漢字漢字"));
  // A pen far beyond any page draws nothing and does not overflow.
  FillArea(FillOp::Fill, page, Rect{0, 0, page->width, page->height}, 0);
  style.x = INT32_MAX - 5;
  style.y = INT32_MIN + 3;
  Rect far;
  EXPECT_EQ(Draw(Cp("漢字"), &far), 40);
  EXPECT_TRUE(InkOnPage(page).empty());
  // A line wider than the line buffer is cut at its end.
  ParseSettingsText("CLIENT_WIDTH 30\n");
  style.x = 0;
  style.y = 20;
  style.effect = -1;
  FillArea(FillOp::Fill, page, Rect{0, 0, page->width, page->height}, 0);
  int total = Draw(Cp("漢字漢字"));
  EXPECT_EQ(total, 80);
  EXPECT_EQ(LineBuffer()->width, 30);
  b = InkOnPage(page);
  EXPECT_LT(b.x1, 30);
  EXPECT_GT(b.x1, 20);
}

TEST_F(RenderTest, DoubleByteCharactersAndAStrayLeadByte) {
  SetAntialiasMode(0);
  // "表" has 0x5C as its trail byte: it is one character, not a backslash.
  EXPECT_EQ(MeasureText(style, Cp("表"), false), 20);
  EXPECT_EQ(MeasureText(style, Cp("表示"), true), 40);
  int n = 0;
  AdvanceList(&n);
  EXPECT_EQ(n, 2);
  // A lead byte at the end of the text is a character by itself.
  std::string stray = Cp("あ") + "\x82";
  MeasureText(style, stray, true);
  AdvanceList(&n);
  EXPECT_EQ(n, 2);
  Draw(stray);  // must not read past the text
}

TEST_F(RenderTest, AntialiasModeTwoFollowsTheSkip) {
  SetAntialiasMode(2);
  EXPECT_EQ(CurrentScale(), 4);
  g_skip = true;
  EXPECT_EQ(CurrentScale(), 1);
  EXPECT_EQ(MeasureText(style, "A", false), 10);
  SetAntialiasMode(7);  // anything else behaves like on
  EXPECT_EQ(CurrentScale(), 4);
}

TEST_F(RenderTest, WidthOverrideIsUsedOnce) {
  SetWidthOverride(100);
  Rect r;
  EXPECT_EQ(Draw(Cp("あ"), &r), 101);
  EXPECT_EQ(r.width, 101);
  EXPECT_EQ(Draw(Cp("あ"), &r), 20);
}

TEST_F(RenderTest, SerifFacesAreThickened) {
  TextStyle s = DefaultTextStyle();
  EXPECT_EQ(s.thicken, 0);
  SetStyleFace(s, Cp("ＭＳ 明朝"));
  EXPECT_EQ(s.thicken, 1);
  s.page = page->handle;
  Rect r;
  RenderText(s, page, Cp("一三"), &r);
  int thick = InkInLine().count;
  ParseSettingsText("FONTCACHESMART 1\n");
  RenderText(s, page, Cp("一三"), &r);
  int thin = InkInLine().count;
  EXPECT_GT(thick, thin);
  // Face names are cut to 31 bytes without splitting a character.
  SetStyleFace(s, Cp("あいうえおかきくけこさしすせそた"));
  EXPECT_EQ(std::string(s.face_name), Cp("あいうえおかきくけこさしすせそ"));
}

TEST_F(RenderTest, CachedGlyphsAreCopiedNotRasterised) {
  const std::string face = Cp("ＭＳ ゴシック");
  ResetGlyphCache(face, 80, 40);
  style.cache_valid = ComputeCacheValid(style);
  ASSERT_EQ(style.cache_valid, 1);
  Draw(Cp("あ"));
  GlyphCache& cache = CurrentGlyphCache();
  const uint32_t code = 0x82 | 0xA0 << 8;
  ASSERT_TRUE(cache.Present(code));
  EXPECT_EQ(cache.widths[code], 20);
  EXPECT_TRUE(cache.dirty);
  EXPECT_EQ(cache.used, 4u + 20 * 20);
  // A cached glyph is copied even when its face is not installed.
  std::fill(cache.data.begin() + cache.offsets[code], cache.data.begin() + cache.offsets[code] + 400, 7);
  SetStyleFace(style, "NoSuchFaceAnywhere");
  cache.face = style.face_name;
  style.cache_valid = ComputeCacheValid(style);
  ASSERT_EQ(style.cache_valid, 1);
  const uint64_t before = RasterisedGlyphCount();
  EXPECT_EQ(Draw(Cp("あ")), 20);
  EXPECT_EQ(RasterisedGlyphCount(), before);
  EXPECT_EQ(Row(LineBuffer(), 19)[19], 7);
  // Damaged entries (offsets past the data) are not copied.
  cache.offsets[code] = 0x7FFFFFF0;
  Draw(Cp("あ"));
  EXPECT_EQ(Row(LineBuffer(), 0)[0], 255);
}

}  // namespace
}  // namespace vk
