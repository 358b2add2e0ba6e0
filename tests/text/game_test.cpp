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

namespace vk {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(TextGame, ShowsALineOfText) {
  const fs::path src = fs::path(VK_SOURCE_DIR) / "tests/text/game";
  const fs::path build = VK_BUILD_DIR;
  const fs::path dir = fs::temp_directory_path() / ("vk_text_game_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "game/update");
  fs::copy_file(src / "update/velkan.env", dir / "game/update/velkan.env");
  std::string assemble = (build / "vkasm").string() + " -o '" + (dir / "game/update/start.vko").string() + "' '" +
                         (src / "start.vkasm").string() + "'";
  ASSERT_EQ(std::system(assemble.c_str()), 0);
  const fs::path shot = dir / "out.png";
  std::string run = "timeout 30 " + (build / "velkan").string() + " --headless --quit-after 20000 --screenshot '" +
                    shot.string() + "' --config-dir '" + (dir / "cfg").string() + "' '" + (dir / "game").string() +
                    "' 2>'" + (dir / "err").string() + "'";
  ASSERT_EQ(std::system(run.c_str()), 0) << ReadAll(dir / "err").size();
  std::vector<uint8_t> png = ReadAll(shot);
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
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vk
