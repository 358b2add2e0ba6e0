// Tests of font files a game brings: faces opened from them are closed when they are removed, and a
// glyph many cells across draws nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "text/raster.h"
#include "text/text.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Inked pixels of 'A' drawn in the fixture family at a 40-pixel cell.
int InkOfA() {
  if (!raster::Select("VkFuzz", 40, 20)) return -1;
  std::vector<uint8_t> surface(64 * 48, 0xFF);
  raster::Draw('A', surface.data(), 64, 48, 64, 32, 0);
  int ink = 0;
  for (uint8_t p : surface) ink += p == 0;
  return ink;
}

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(path) != std::string::npos) return true;
  return false;
}

TEST(FontFileTest, RemovingRegisteredFontsClosesTheirFacesSoTheNameCanHoldAnotherFont) {
  const fs::path fixtures = fs::path(VK_SOURCE_DIR) / "tests/text/fonts";
  const fs::path dir = fs::temp_directory_path() / ("vk_font_file_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "game.ttf").string();

  fs::copy_file(fixtures / "square.ttf", path, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(RegisterFontFile(path));
  ASSERT_EQ(ResolveFaceFile("VkFuzz"), path);
  const int square = InkOfA();
  EXPECT_GT(square, 200);
  RemoveRegisteredFonts();
  EXPECT_FALSE(Mapped(path));

  // The same name now holds another font: 'A' is a triangle, about half the square's ink.
  fs::remove(path);
  fs::copy_file(fixtures / "triangle.ttf", path);
  ASSERT_TRUE(RegisterFontFile(path));
  const int triangle = InkOfA();
  EXPECT_GT(triangle, 0);
  EXPECT_LT(triangle, square * 3 / 4);
  RemoveRegisteredFonts();
  EXPECT_FALSE(Mapped(path));
  fs::remove_all(dir);
}

// A damaged or hostile file's glyph 32 em across would cost seconds to render and scan at
// a large cell; it keeps its advance and draws no ink, while the file's other glyphs draw.
TEST(FontFileTest, AGlyphManyCellsAcrossDrawsNothing) {
  const fs::path dir = fs::temp_directory_path() / ("vk_font_huge_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "huge.ttf").string();
  fs::copy_file(fs::path(VK_SOURCE_DIR) / "tests/text/fonts/huge.ttf", path, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(RegisterFontFile(path));
  ASSERT_EQ(ResolveFaceFile("VkFuzz"), path);
  EXPECT_EQ(InkOfA(), 0);
  EXPECT_GT(raster::Extent('A'), 0);
  std::vector<uint8_t> surface(64 * 48, 0xFF);
  raster::Draw('B', surface.data(), 64, 48, 64, 32, 0);
  EXPECT_NE(std::count(surface.begin(), surface.end(), 0), 0);
  RemoveRegisteredFonts();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vk
