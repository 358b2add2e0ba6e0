// Tests of fitting the game picture into the window and mapping mouse points back.
#include "platform/letterbox.h"

#include <gtest/gtest.h>

namespace vk::platform {
namespace {

TEST(Letterbox, FitKeepsTheAspect) {
  struct Case {
    int ow, oh, pw, ph;
    Rect want;
  } cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {1280, 960, 640, 480, {0, 0, 1280, 960}},
      {1920, 1080, 640, 480, {240, 0, 1440, 1080}},  // bars left and right
      {800, 900, 640, 480, {0, 150, 800, 600}},      // bars above and below
      {641, 480, 640, 480, {0, 0, 640, 480}},        // an odd pixel: the bar is on the right
      {0, 0, 640, 480, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Rect r = FitPicture(c.ow, c.oh, c.pw, c.ph);
    EXPECT_EQ(r.x, c.want.x) << c.ow << "x" << c.oh;
    EXPECT_EQ(r.y, c.want.y) << c.ow << "x" << c.oh;
    EXPECT_EQ(r.w, c.want.w) << c.ow << "x" << c.oh;
    EXPECT_EQ(r.h, c.want.h) << c.ow << "x" << c.oh;
  }
}

TEST(Letterbox, PointsMapBackToPicturePixels) {
  int x, y;
  AreaToPicture(1920, 1080, 640, 480, 240, 0, &x, &y);  // top-left of the picture
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  AreaToPicture(1920, 1080, 640, 480, 1679, 1079, &x, &y);  // bottom-right pixel
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 479);
  AreaToPicture(1920, 1080, 640, 480, 960, 540, &x, &y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  AreaToPicture(1920, 1080, 640, 480, 239, 10, &x, &y);  // on the left bar: outside
  EXPECT_EQ(x, -1);
  AreaToPicture(1920, 1080, 640, 480, 1680, 10, &x, &y);  // on the right bar
  EXPECT_EQ(x, 640);
}

TEST(Letterbox, CentredAtItsOwnSizeUnlessTooLarge) {
  Rect r = CentrePicture(1280, 800, 800, 600);
  EXPECT_EQ(r.x, 240);
  EXPECT_EQ(r.y, 100);
  EXPECT_EQ(r.w, 800);
  EXPECT_EQ(r.h, 600);
  r = CentrePicture(1024, 768, 1280, 960);  // larger than the screen: fitted
  EXPECT_EQ(r.w, 1024);
  EXPECT_EQ(r.h, 768);
  int x, y;
  PlacedToPicture(CentrePicture(1280, 800, 800, 600), 800, 600, 240, 100, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  PlacedToPicture(CentrePicture(1280, 800, 800, 600), 800, 600, 239, 699, &x, &y);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 599);
}

}  // namespace
}  // namespace vk::platform
