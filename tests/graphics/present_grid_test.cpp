// Dirty grid runs, frame-rate limit and view arithmetic.
#include "graphics/present_grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace vk {
namespace {

// Checks the arithmetic behind presenting a page: which 40 x 20 cells a dirty rectangle touches,
// how the frame limit becomes milliseconds, and how page and window coordinates convert. Runs
// gathers what TakeRuns reports, and taking the runs also clears the grid, so a second call
// returns nothing and DirtyCount must be read first.
std::vector<DirtyRect> Runs(DirtyGrid& g) {
  std::vector<DirtyRect> out;
  g.TakeRuns([&](const DirtyRect& r) { out.push_back(r); });
  return out;
}

TEST(DirtyGrid, StraddlingRectMarksTwoCellsAndOneRun) {
  DirtyGrid g;
  g.Reset(100, 40);
  EXPECT_EQ(g.cols, 3);
  EXPECT_EQ(g.rows, 2);
  // Columns 39 and 40 lie on either side of a cell border, so two cells are marked and merge into
  // one run 80 wide.
  g.Mark(39, 0, 2, 1);
  EXPECT_TRUE(g.CellDirty(0, 0));
  EXPECT_TRUE(g.CellDirty(1, 0));
  EXPECT_EQ(g.DirtyCount(), 2);
  auto runs = Runs(g);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].x, 0);
  EXPECT_EQ(runs[0].y, 0);
  EXPECT_EQ(runs[0].width, 80);
  EXPECT_EQ(runs[0].height, 20);
  EXPECT_EQ(g.DirtyCount(), 0);
  EXPECT_FALSE(g.dirty);
  EXPECT_TRUE(Runs(g).empty());
}

TEST(DirtyGrid, RunsAreCutAtThePageEdgesAndSplitByCleanCells) {
  DirtyGrid g;
  g.Reset(100, 45);  // last column 20 wide, last row 5 high
  g.Mark(0, 0, 1, 1);
  g.Mark(85, 0, 1, 1);
  // Starts in column 1 and row 2 and is cut at the page edge, giving x 40 to 100 and y 40 to 45.
  // Runs come row by row, so it is last.
  g.Mark(50, 44, 60, 30);
  auto runs = Runs(g);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].x, 0);
  EXPECT_EQ(runs[0].width, 40);
  EXPECT_EQ(runs[1].x, 80);
  EXPECT_EQ(runs[1].width, 20);
  EXPECT_EQ(runs[2].x, 40);
  EXPECT_EQ(runs[2].y, 40);
  EXPECT_EQ(runs[2].width, 60);
  EXPECT_EQ(runs[2].height, 5);
}

TEST(DirtyGrid, OffPageAndEmptyRectsMarkNothing) {
  // The first two end left of and above the page. Integer division rounds towards zero, so -31 /
  // 40 would give cell 0; such rectangles must be rejected before dividing.
  struct Case {
    int x, y, w, h;
  } cases[] = {{-50, 0, 20, 5}, {0, -30, 5, 20}, {10, 10, 0, 5}, {10, 10, 5, -1}, {200, 0, 5, 5}, {0, 50, 5, 5}};
  for (const Case& c : cases) {
    DirtyGrid g;
    g.Reset(100, 40);
    g.Mark(c.x, c.y, c.w, c.h);
    EXPECT_EQ(g.DirtyCount(), 0) << c.x << "," << c.y << "," << c.w << "," << c.h;
  }
  DirtyGrid g;
  g.Reset(100, 40);
  g.Mark(-5, -5, 2000000000, 2000000000);  // huge sizes do not overflow
  EXPECT_EQ(g.DirtyCount(), 6);
}

// The interval is 1000 divided by the clamped limit, rounded down: 500 becomes 80, and 1000 / 80
// gives 12.
TEST(FrameRate, LimitIsClampedToOneToEighty) {
  EXPECT_EQ(FrameInterval(30), 33);
  EXPECT_EQ(FrameInterval(500), 12);
  EXPECT_EQ(FrameInterval(1000), 12);
  EXPECT_EQ(FrameInterval(0), 1000);
  EXPECT_EQ(FrameInterval(-7), 1000);
  EXPECT_EQ(FrameInterval(60), 16);
}

TEST(View, CoordinateConversionRoundTripsWithScrollScaleAndOffsets) {
  ViewGeometry v;
  v.view_width = 640;
  v.view_height = 480;
  v.scroll_x = 10;
  v.scroll_y = -20;
  v.scale_x = 2000;
  v.scale_y = 1500;
  v.script_offset_x = 4;
  v.display_offset_y = -6;
  // S = -10 * 2 = -20; page = (O + x - S) * 1000 / scale
  EXPECT_EQ(v.WindowToPageX(100), (4 + 100 + 20) * 1000 / 2000);
  EXPECT_EQ(v.WindowToPageY(90), (-6 + 90 - 30) * 1000 / 1500);
  EXPECT_EQ(v.PageToWindowX(62), 62 * 2 - 20 - 4);
  EXPECT_EQ(v.PageToWindowY(36), 36 * 3 / 2 + 30 + 6);
  // At scale 2000 each page pixel maps to an exact multiple of two, so nothing is lost on the way
  // back.
  for (int x : {0, 31, 320, 639}) EXPECT_EQ(v.WindowToPageX(v.PageToWindowX(x)), x);
}

TEST(View, UnscaledWindowRectFollowsScrollMenuAndMargins) {
  ViewGeometry v;
  v.scroll_x = 5;
  v.scroll_y = 7;
  v.menu_offset = 3;
  // x is 40 - 5 = 35 and y is 20 - 7 - 3 = 10; the menu offset acts only vertically.
  DirtyRect w = v.WindowRectUnscaled({40, 20, 40, 20});
  EXPECT_EQ(w.x, 35);
  EXPECT_EQ(w.y, 10);
  v.display_offset_x = -100;  // margins: the picture moves right by 100
  w = v.WindowRectUnscaled({40, 20, 40, 20});
  EXPECT_EQ(w.x, 135);
  EXPECT_EQ(w.y, 10);
}

TEST(View, OnePixelAtDoubleScaleRescalesAboutSixBySix) {
  ViewGeometry v;
  v.view_width = 640;
  v.view_height = 480;
  v.scale_x = v.scale_y = 2000;
  // The doubled pixel covers 2 x 2 at (200, 100). The result reaches 3 further on each side, so it
  // starts at 197 and is 2 + 6 = 8 wide.
  DirtyRect s = v.ScaledRect({100, 50, 1, 1});
  EXPECT_EQ(s.x, 197);
  EXPECT_EQ(s.y, 97);
  EXPECT_EQ(s.width, 8);
  EXPECT_EQ(s.height, 8);
  EXPECT_EQ(v.ScaledWidth(), 1280);
}

TEST(View, ZoomScaleIsTruncatedAndEven) {
  EXPECT_EQ(ZoomScale(1.5f), 1500);
  // 1001.5 is truncated to 1001, then lowered to the even 1000.
  EXPECT_EQ(ZoomScale(1.0015f), 1000);  // 1001 is odd
  EXPECT_EQ(ZoomScale(2.0f), 2000);
}

}  // namespace
}  // namespace vk
