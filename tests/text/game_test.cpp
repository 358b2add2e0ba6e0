// A tiny game run by the engine: a page with one line of Japanese text drawn by fontout, shown, and taken as a
// screenshot when the game ends itself (--quit-after only guards against a hang).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/page.h"
#include "graphics/picture_codec.h"
#include "tests/text/game_fixture.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(TextGame, ShowsALineOfText) {
  test::EngineGame game;
  ASSERT_NO_FATAL_FAILURE(game.Make("game"));
  ASSERT_EQ(game.Run("out.png"), 0) << game.Errors();
  std::vector<uint8_t> png = ReadAll(game.Path("out.png"));
  ASSERT_FALSE(png.empty());
  std::string error;
  DecodedPicture pic = DecodePng(png.data(), png.size(), &error);
  ASSERT_NE(pic.colour, nullptr) << error;
  const Page* page = pic.colour;
  ASSERT_EQ(page->width, 640);
  ASSERT_EQ(page->height, 480);
  // Background 0x402818: red 0x18, green 0x28, blue 0x40.
  auto pixel = [&](int x, int y) { return ReadPixel(page, x, y); };
  int white = 0, outside = 0;
  int x0 = 640, x1 = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      uint32_t v = pixel(x, y);
      bool in_line = y >= 219 && y < 254 && x >= 39;
      if (v == 0x00402818) continue;
      if (!in_line) ++outside;
      if (v == 0x00FFFFFF) {
        ++white;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
      }
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(white, 1500);
  // Sixteen full-width characters of 32 pixels from x = 40.
  EXPECT_LT(x0, 40 + 16);
  EXPECT_GT(x1, 40 + 15 * 32);
  EXPECT_LT(x1, 40 + 16 * 32);
  FreePage(pic.colour, true);
}

}  // namespace
}  // namespace vk
