// Pages: strides, palettes, the live list, alpha ownership, handles, persistence and clipping.
#include "graphics/page.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "graphics/handle.h"

namespace vk {
namespace {

// Checks the page store through its public calls, with TearDown freeing the pages and putting back
// the hooks and dirty handler, which are global and would leak into the next test. Lifetime tests
// note a page's handle before freeing it, because the Page itself may not be read afterwards, and
// then ask IsLivePage about that number. The rest covers row layout, the front buffer and the two
// clipping functions, which rewrite the rectangles passed to them.
class PageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeAllPages();
    GetPageHooks() = PageHooks{};
    SetMarkDirtyHandler(nullptr);
  }
};

// Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes make 15, so 16, and 5 single
// bytes become 8. Pixel 4 of a true-colour row therefore starts at byte 12.
TEST_F(PageTest, StrideOfWidthFiveAndGreyPalette) {
  Page* tc = CreatePage(5, 3, false, true, false);
  Page* p8 = CreatePage(5, 3, true, true, false);
  EXPECT_EQ(tc->stride, 16);
  EXPECT_EQ(p8->stride, 8);
  EXPECT_EQ(ReadPixel(tc, 4, 2), 0u);
  EXPECT_EQ(ReadPixel(p8, 0, 0), 0u);
  WritePixel(p8, 1, 1, 200);
  // An 8-bit pixel is read back through its palette, so index 200 in the grey palette comes out as
  // 200 in all three channels.
  EXPECT_EQ(ReadPixel(p8, 1, 1), 200u | 200u << 8 | 200u << 16);
  WritePixel(tc, 4, 2, 0x123456);
  EXPECT_EQ(Row(tc, 2)[12], 0x12);  // blue first
  EXPECT_EQ(Row(tc, 2)[14], 0x56);
  EXPECT_EQ(ReadPixel(tc, 4, 2), 0x123456u);
}

TEST_F(PageTest, OwnedAlphaGoesWithThePageAttachedStays) {
  Page* a = CreatePage(4, 4, false, true, false);
  Page* owned = CreatePage(4, 4, true, true, false);
  AttachAlpha(a, owned, true);
  uint32_t owned_handle = owned->handle;
  Page* m = CreatePage(4, 4, true, true, false);
  AttachAlpha(a, m, false);  // replaces and frees the owned one
  EXPECT_FALSE(IsLivePage(owned_handle));
  EXPECT_EQ(AlphaPage(a), m);
  uint32_t mh = m->handle;
  FreePage(a, false);
  EXPECT_TRUE(IsLivePage(mh));

  Page* b = CreatePage(4, 4, false, true, false);
  Page* ba = CreatePage(4, 4, true, true, false);
  AttachAlpha(b, ba, true);
  uint32_t bah = ba->handle;
  FreePage(b, false);
  EXPECT_FALSE(IsLivePage(bah));
}

TEST_F(PageTest, ReleasedAlphaIsNoLongerSeen) {
  Page* a = CreatePage(4, 4, false, true, false);
  Page* m = CreatePage(4, 4, true, true, false);
  AttachAlpha(a, m, false);
  FreePage(m, false);
  EXPECT_EQ(AlphaPage(a), nullptr);
}

// Every second page is freed while the loop goes on, so later pages are created after earlier
// handles have died. Each new handle must still differ from all before it, which is what keeps a
// stale handle from naming a newer page.
TEST_F(PageTest, HandlesAreNonzeroUniqueAndStaleOnesAreDead) {
  std::set<uint32_t> seen;
  std::vector<uint32_t> freed;
  for (int i = 0; i < 3000; ++i) {
    Page* p = CreatePage(1, 1, false, false, false);
    EXPECT_NE(p->handle, 0u);
    // Handles stay positive as signed 32-bit numbers, so the 0xFFFFFFFF tried below can never be
    // one.
    EXPECT_GT(int32_t(p->handle), 0);
    EXPECT_TRUE(seen.insert(p->handle).second) << "handle reused";
    if (i % 2) {
      freed.push_back(p->handle);
      FreePage(p, false);
    }
  }
  for (uint32_t h : freed) EXPECT_FALSE(IsLivePage(h));
  EXPECT_FALSE(IsLivePage(0));
  EXPECT_FALSE(IsLivePage(0xFFFFFFFFu));
  // A sprite handle never names a page.
  int dummy;
  uint32_t s = AllocHandle(HandleKind::Sprite, &dummy);
  EXPECT_FALSE(IsLivePage(s));
  EXPECT_EQ(KindOfHandle(s), HandleKind::Sprite);
  ReleaseHandle(s);
  EXPECT_EQ(KindOfHandle(s), HandleKind::None);
}

TEST_F(PageTest, PersistenceAndGraphicsReset) {
  Page* keep = CreatePage(2, 2, false, true, false);
  // Only pages alive at this call become persistent; temp and its alpha are created afterwards and
  // stay ordinary.
  MarkAllPersistent();
  Page* temp = CreatePage(2, 2, false, true, false);
  Page* temp_alpha = CreatePage(2, 2, true, true, false);
  AttachAlpha(temp, temp_alpha, true);
  uint32_t kh = keep->handle, th = temp->handle;
  EXPECT_FALSE(FreePage(keep, false));
  EXPECT_TRUE(IsLivePage(kh));
  // Static, so the lambda can count without a capture. It is zeroed separately because a static
  // keeps its value if the test is repeated in one process.
  static int resets;
  resets = 0;
  GetPageHooks().reset_sprites = [] { ++resets; };
  GraphicsReset();
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(IsLivePage(kh));
  EXPECT_FALSE(IsLivePage(th));
  // One live page means the reset took temp_alpha as well, since temp owned it.
  EXPECT_EQ(LivePageCount(), 1);
}

// Each change of front buffer returns the previous page and marks the new one dirty over its whole
// area, so the marks carry the sizes of a and then b. Freeing the current front page must clear
// the pointer, or it would dangle.
TEST_F(PageTest, FrontBufferAndDirtySeam) {
  static std::vector<Rect> marks;
  marks.clear();
  SetMarkDirtyHandler([](Page*, const Rect& r) { marks.push_back(r); });
  Page* a = CreatePage(30, 20, false, true, false);
  Page* b = CreatePage(10, 10, false, true, false);
  EXPECT_EQ(SetFrontBufferPage(a), nullptr);
  EXPECT_EQ(SetFrontBufferPage(b), a);
  EXPECT_EQ(FrontBuffer(), b);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].width, 30);
  EXPECT_EQ(marks[1].height, 10);
  FreePage(b, false);
  EXPECT_EQ(FrontBuffer(), nullptr);
}

struct ClipCase {
  Rect in;
  bool drawn;
  Rect out;
};

// The page is 20 x 10. Rectangles that only touch an edge count as outside: -10 + 10 ends at 0,
// and x = 20 starts past the last column. Where nothing is drawn, the contents of the rectangle
// are left unchecked.
TEST_F(PageTest, ClipRectCases) {
  Page* p = CreatePage(20, 10, false, true, false);
  const ClipCase cases[] = {
      {{-5, 0, 10, 3}, true, {0, 0, 5, 3}}, {{15, 8, 10, 10}, true, {15, 8, 5, 2}},
      {{-10, 0, 10, 3}, false, {}},         {{0, 0, 0, 5}, false, {}},
      {{20, 0, 5, 5}, false, {}},           {{-2147483647, -5, 2147483647, 100}, false, {}},
  };
  for (const ClipCase& c : cases) {
    Rect r = c.in;
    ASSERT_EQ(ClipRect(p, r), c.drawn) << c.in.x << "," << c.in.y;
    if (c.drawn) {
      EXPECT_EQ(r.x, c.out.x);
      EXPECT_EQ(r.y, c.out.y);
      EXPECT_EQ(r.width, c.out.width);
      EXPECT_EQ(r.height, c.out.height);
    }
  }
}

TEST_F(PageTest, ClipCopyMovesBothSides) {
  Page* s = CreatePage(10, 10, false, true, false);
  Page* d = CreatePage(6, 6, false, true, false);
  Rect r{-2, 1, 8, 8};
  int32_t dx = 0, dy = -3;
  ASSERT_TRUE(ClipCopy(s, r, d, dx, dy));
  // x: source cut by 2 moves the destination to 2; y: destination cut by 3 moves the source to 4.
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(dx, 2);
  EXPECT_EQ(r.y, 4);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(r.width, 4);   // 6 wide left, destination has 4 columns from x = 2
  EXPECT_EQ(r.height, 5);  // 5 rows left in the request, 6 in both pages
  // Column 6 is just past the 6-wide destination, so no width remains.
  Rect gone{0, 0, 3, 3};
  int32_t gx = 6, gy = 0;
  EXPECT_FALSE(ClipCopy(s, gone, d, gx, gy));
}

}  // namespace
}  // namespace vk
