// Drawing kernels: blend arithmetic, overlapping copies, fills, sepia, stretching, rotation, scaling, mosaic,
// and the fast paths against the general path on random operations.
#include "graphics/draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "core/random.h"
#include "graphics/draw_rows.h"
#include "graphics/page.h"

namespace vk {
namespace {

class DrawTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeAllPages();
    SetFastPathsEnabled(true);
    SetRowKernelLevel(2);
  }
  static Page* Solid(int w, int h, uint32_t colour, bool p8 = false) {
    Page* p = CreatePage(w, h, p8, true, false);
    FillArea(FillOp::Fill, p, Rect{0, 0, w, h}, colour);
    return p;
  }
};

// Every path (general, plain C++, SSE2, AVX2) must give these bytes.
void ForEachPath(const std::function<void()>& check) {
  SetFastPathsEnabled(false);
  check();
  SetFastPathsEnabled(true);
  for (int level = 0; level <= 2; ++level) {
    SetRowKernelLevel(level);
    check();
  }
}

TEST_F(DrawTest, UniformBlendAtZeroMiddleAndFull) {
  ForEachPath([] {
    struct Case {
      int t, s, d, want;
    };
    const Case cases[] = {{0, 200, 10, 200}, {127, 200, 10, (128 * 10 + 129 * 200) >> 8}, {255, 200, 10, 10}};
    for (const Case& c : cases) {
      Page* s = Solid(40, 2, uint32_t(c.s) * 0x010101);
      Page* d = Solid(40, 2, uint32_t(c.d) * 0x010101);
      BlendUniform(s, Rect{0, 0, 40, 2}, d, 0, 0, c.t);
      for (int x = 0; x < 40; ++x) ASSERT_EQ(Row(d, 1)[3 * x + 1], c.want) << "t=" << c.t << " x=" << x;
      FreePage(s, true);
      FreePage(d, true);
    }
  });
}

TEST_F(DrawTest, AlphaBlendAtOneMiddleAndNearlyInvisible) {
  ForEachPath([] {
    Page* s = Solid(3, 1, 0xC8C8C8);
    Page* m = CreatePage(3, 1, true, true, false);
    Row(m, 0)[0] = 1, Row(m, 0)[1] = 127, Row(m, 0)[2] = 254;
    Page* d = Solid(3, 1, 0x0A0A0A);
    Page* da = Solid(3, 1, 200, true);
    BlendAlpha(s, Rect{0, 0, 3, 1}, m, d, 0, 0, 0, da);
    EXPECT_EQ(Row(d, 0)[0], 200);                          // alpha 1 copies
    EXPECT_EQ(Row(d, 0)[3], (200 * 129 + 10 * 128) >> 8);  // alpha 127
    EXPECT_EQ(Row(d, 0)[6], 10);                           // alpha 254 leaves the destination
    EXPECT_EQ(Row(da, 0)[0], (200 * 2) >> 8);              // destination alpha accumulates opacity
    EXPECT_EQ(Row(da, 0)[2], (200 * 255) >> 8);
    // With a sprite transparency above 254 nothing at all is drawn.
    BlendAlpha(s, Rect{0, 0, 3, 1}, m, d, 0, 0, 255, da);
    EXPECT_EQ(Row(da, 0)[0], (200 * 2) >> 8);
    FreeAllPages();
  });
}

TEST_F(DrawTest, AdditiveAndFills) {
  ForEachPath([] {
    Page* s = Solid(2, 1, 0x808080);
    Page* d = Solid(2, 1, 0xF0F0F0);
    BlendAdditive(s, Rect{0, 0, 2, 1}, d, 0, 0, 0);
    EXPECT_EQ(Row(d, 0)[0], 255);
    Page* e = Solid(2, 1, 0x101010);
    BlendAdditive(s, Rect{0, 0, 2, 1}, e, 0, 0, 55);
    EXPECT_EQ(Row(e, 0)[0], 0x10 + ((200 * 128) >> 8));
    Page* f = Solid(7, 1, 0x000064);
    FillArea(FillOp::FillBlend, f, Rect{0, 0, 7, 1}, 0x0000C8, 255);
    EXPECT_EQ(Row(f, 0)[2], 100);  // (c + 256 d) >> 8 = d
    FillArea(FillOp::FillBlend, f, Rect{0, 0, 7, 1}, 0x0000C8, 0);
    EXPECT_EQ(Row(f, 0)[2], 200);  // (256 c + d) >> 8 = c
    FillArea(FillOp::Multiply, f, Rect{0, 0, 7, 1}, 0x00007F, 0);
    EXPECT_EQ(Row(f, 0)[2], 100);
    FillArea(FillOp::Reverse, f, Rect{0, 0, 7, 1}, 0, 0);
    EXPECT_EQ(Row(f, 0)[2], 155);
    FillArea(FillOp::Scale, f, Rect{0, 0, 7, 1}, 0, 128);
    EXPECT_EQ(Row(f, 0)[2], 77);
    FreeAllPages();
  });
}

TEST_F(DrawTest, OverlappingCopiesInBothDirections) {
  // Moves of rows 1..4 within one page: down, up, and along the same rows (the
  // source and destination of one row overlap), short and long rows.
  struct Move {
    int width, dx, dy;
  } moves[] = {{5, 1, 2},   {5, 1, 0},  {5, 1, 1},   {5, -1, 1}, {11, 1, 1},
               {11, -1, 1}, {11, 1, 2}, {11, -1, 0}, {3, 1, 1},  {2, -1, 1}};  // dy: the destination's top row
  for (const Move& m : moves) {
    Page* p = CreatePage(12, 6, false, true, false);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 12; ++x) WritePixel(p, x, y, uint32_t(y * 16 + x + 1));
    Page* want = CopyPage(p, false);
    int sx = m.dx < 0 ? 1 : 0;
    CopyArea(p, Rect{sx, 1, m.width, 4}, p, sx + m.dx, m.dy);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < m.width; ++x)
        ASSERT_EQ(ReadPixel(p, sx + m.dx + x, m.dy + y), ReadPixel(want, sx + x, 1 + y))
            << m.width << " " << m.dx << "," << m.dy << " at " << x << "," << y;
    FreeAllPages();
  }
}

TEST_F(DrawTest, SepiaOnBlackAndWhite) {
  const uint32_t dark = 0x102030, light = 0xE0D0C0;
  Page* p = CreatePage(2, 1, false, true, false);
  WritePixel(p, 1, 0, 0xFFFFFF);
  SepiaArea(p, Rect{0, 0, 2, 1}, dark, light, -1);
  EXPECT_EQ(ReadPixel(p, 0, 0), dark);
  auto tone = [](int d, int l) { return uint32_t((263 * d + 1786 * l) >> 11); };
  EXPECT_EQ(ReadPixel(p, 1, 0), tone(0x30, 0xC0) | tone(0x20, 0xD0) << 8 | tone(0x10, 0xE0) << 16);
  // On an 8-bit page the palette is toned and the pixels stay.
  Page* q = CreatePage(2, 1, true, true, false);
  SepiaArea(q, Rect{0, 0, 1, 1}, dark, light, -1);
  EXPECT_EQ(PaletteColour(q, 0), dark);
  EXPECT_EQ(Row(q, 0)[0], 0);
}

TEST_F(DrawTest, RotationByWholeTurnsAndQuarterTurn) {
  Page* s = CreatePage(4, 4, false, true, false);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) WritePixel(s, x, y, uint32_t(1 + x + 4 * y));
  Page* d = CreatePage(8, 8, false, true, false);
  RotateCopy(s, Rect{0, 0, 4, 4}, d, Rect{0, 0, 8, 8}, 360, 1, 1);
  // Centred: at ((8 - 4 + 1) / 2, same) = (2, 2).
  EXPECT_EQ(ReadPixel(d, 2, 2), 1u);
  EXPECT_EQ(ReadPixel(d, 5, 5), 16u);
  EXPECT_EQ(ReadPixel(d, 1, 1), 0u);
  Page* r = CreatePage(4, 4, false, true, false);
  RotateCopy(s, Rect{0, 0, 4, 4}, r, Rect{0, 0, 4, 4}, 90, 1, 1);
  // The source's right edge (x = 3) becomes the top row of the picture. The
  // centres are at start + size / 2, so the turned 4 x 4 picture lands one row
  // lower and row 0 maps outside the source.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(ReadPixel(r, x, 1), uint32_t(4 + 4 * x)) << x;
  EXPECT_EQ(ReadPixel(r, 0, 0), 0u);
  EXPECT_EQ(ReadPixel(r, 0, 2), 3u);  // column 2 next
  // Tiny scales draw nothing.
  Page* z = CreatePage(4, 4, false, true, false);
  RotateCopy(s, Rect{0, 0, 4, 4}, z, Rect{0, 0, 4, 4}, 30, 0.001, 1);
  EXPECT_EQ(ReadPixel(z, 2, 2), 0u);
}

TEST_F(DrawTest, StretchedCopyDoublesAndClipsInProportion) {
  Page* s = CreatePage(2, 2, false, true, false);
  for (int i = 0; i < 4; ++i) WritePixel(s, i % 2, i / 2, uint32_t(i + 1));
  Page* d = CreatePage(4, 4, false, true, false);
  StretchCopy(s, Rect{0, 0, 2, 2}, d, Rect{0, 0, 4, 4});
  const uint32_t want[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ReadPixel(d, x, y), want[y][x]);
  // Half of the destination off the left edge drops half of the source.
  Page* e = CreatePage(4, 4, false, true, false);
  StretchCopy(s, Rect{0, 0, 2, 2}, e, Rect{-2, 0, 4, 4});
  EXPECT_EQ(ReadPixel(e, 0, 0), 2u);
  EXPECT_EQ(ReadPixel(e, 1, 0), 2u);
  EXPECT_EQ(ReadPixel(e, 2, 0), 0u);
}

TEST_F(DrawTest, BilinearScalerIdentityAndHalfway) {
  Page* s = CreatePage(8, 100, false, true, false);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 8; ++x) WritePixel(s, x, y, uint32_t((x * 20) | (y * 2) << 8));
  Page* d = CreatePage(8, 100, false, true, false);
  ScaleBilinear(s, Rect{0, 0, 8, 100}, d, Rect{0, 0, 8, 100}, 1.0, 1.0);  // 100 rows: split into bands
  for (int y = 0; y < 99; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(ReadPixel(d, x, y), ReadPixel(s, x, y)) << x << "," << y;
  // Doubling: interpolated values lie between their neighbours.
  Page* w = CreatePage(16, 200, false, true, false);
  ScaleBilinear(s, Rect{0, 0, 8, 100}, w, Rect{0, 0, 16, 200}, 2.0, 2.0);
  uint32_t v = ReadPixel(w, 4, 4) & 255;
  EXPECT_GE(v, 20u);
  EXPECT_LE(v, 60u);
  // Mixed formats are not supported and draw nothing.
  Page* p8 = CreatePage(8, 8, true, true, false);
  FillArea(FillOp::Fill, p8, Rect{0, 0, 8, 8}, 9);
  Page* t = CreatePage(8, 8, false, true, false);
  ScaleBilinear(p8, Rect{0, 0, 8, 8}, t, Rect{0, 0, 8, 8}, 1, 1);
  EXPECT_EQ(ReadPixel(t, 3, 3), 0u);
}

TEST_F(DrawTest, MosaicCellsAreFlatAndFromTheirSource) {
  SeedEngineRand(7);
  Page* s = CreatePage(12, 12, false, true, false);
  FillArea(FillOp::Fill, s, Rect{0, 0, 6, 12}, 0x303030);
  FillArea(FillOp::Fill, s, Rect{6, 0, 6, 12}, 0x909090);
  Page* d = CreatePage(12, 12, false, true, false);
  MosaicCopy(s, Rect{0, 0, 12, 12}, d, 0, 0, 6);  // 12 mod 6 = 0: cells start at -6, 0, 6
  EXPECT_EQ(ReadPixel(d, 0, 0), 0x303030u);
  EXPECT_EQ(ReadPixel(d, 11, 11), 0x909090u);
  // A rectangle far off the page ends at once.
  MosaicCopy(s, Rect{0, 0, 12, 12}, d, -2000000000, 0, 1);
}

// Random blends through the fast paths and the general path must give the same bytes.
TEST_F(DrawTest, FastPathsMatchTheGeneralPath) {
  std::mt19937 rng(12345);
  auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
  auto random_page = [&](int w, int h, bool p8) {
    Page* p = CreatePage(w, h, p8, false, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < p->stride; ++x) Row(p, y)[x] = uint8_t(rng());
    if (p8)
      for (int i = 0; i < 1024; ++i) p->palette[i] = uint8_t(rng());
    return p;
  };
  for (int iter = 0; iter < 3000; ++iter) {
    int w = 1 + rnd(70), h = 1 + rnd(6);
    bool src8 = rnd(3) == 0, dst8 = src8 && rnd(2) == 0;
    BlendOp op = BlendOp(rnd(4));
    Page* src = random_page(w, h, src8);
    Page* mask = random_page(w, h, true);
    // Masks with long clear and solid runs as well as noise.
    if (rnd(2))
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Row(mask, y)[x] = Row(mask, y)[x] < 100 ? 0 : Row(mask, y)[x] > 150 ? 255 : 127;
    Page* dst0 = random_page(w + 3, h + 2, dst8);
    Page* dst1 = CopyPage(dst0, false);
    Page* da0 = random_page(w + 3, h + 2, true);
    Page* da1 = CopyPage(da0, false);
    int t = rnd(5) == 0 ? 0 : rnd(4) == 0 ? 255 : rnd(300) - 20;
    int level = rnd(3);
    Rect r{rnd(w), rnd(h), 1 + rnd(w), 1 + rnd(h)};
    int dx = rnd(5) - 1, dy = rnd(4) - 1;
    auto run = [&](Page* d, Page* da) {
      switch (op) {
        case BlendOp::Copy:
          CopyArea(src, r, d, dx, dy);
          break;
        case BlendOp::Uniform:
          BlendUniform(src, r, d, dx, dy, t);
          break;
        case BlendOp::Alpha:
          BlendAlpha(src, r, mask, d, dx, dy, t, da);
          break;
        case BlendOp::Additive:
          BlendAdditive(src, r, d, dx, dy, t);
          break;
      }
    };
    SetFastPathsEnabled(false);
    run(dst0, da0);
    SetFastPathsEnabled(true);
    SetRowKernelLevel(level);
    run(dst1, da1);
    ASSERT_EQ(0, std::memcmp(dst0->bits, dst1->bits, size_t(dst0->stride) * dst0->height))
        << "iteration " << iter << " op " << int(op) << " t " << t << " level " << level;
    ASSERT_EQ(0, std::memcmp(da0->bits, da1->bits, size_t(da0->stride) * da0->height)) << "iteration " << iter;
    FreeAllPages();
  }
  // The colour blend fill also has a fast form.
  for (int iter = 0; iter < 500; ++iter) {
    int w = 1 + rnd(90);
    Page* a = random_page(w, 2, false);
    Page* b = CopyPage(a, false);
    uint32_t c = uint32_t(rng());
    int t = rnd(280) - 10;
    SetFastPathsEnabled(false);
    FillArea(FillOp::FillBlend, a, Rect{0, 0, w, 2}, c, t);
    SetFastPathsEnabled(true);
    FillArea(FillOp::FillBlend, b, Rect{0, 0, w, 2}, c, t);
    ASSERT_EQ(0, std::memcmp(a->bits, b->bits, size_t(a->stride) * 2)) << iter;
    FreeAllPages();
  }
}

}  // namespace
}  // namespace vk
