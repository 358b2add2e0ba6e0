// Fuzz target: random bytes as a font file a game brings along (load_font), registered, selected at odd sizes, measured and drawn onto a small surface that must stay untouched outside its rows.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "text/raster.h"
#include "text/text.h"

namespace {

// The seeds (made by tests/text/fonts/make_fonts.py, behind four bytes of sizes and places)
// name their family VkFuzz; only a file that the name resolves to is measured and drawn.
constexpr const char* kFamily = "VkFuzz";

}  // namespace

// fontconfig reads the file's names with overlapping copies of a few bytes (its own
// code, not instrumented); the sanitizer's reports from inside it are set aside so that
// the run reaches the engine's side.
extern "C" const char* __asan_default_suppressions() { return "interceptor_via_lib:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 65536) return 0;
  static const std::string dir = std::filesystem::temp_directory_path() / ("vkfuzz-font-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The first bytes choose the sizes and places; the rest is the file.
  const int cell = 1 + data[0] % 120 + (data[1] & 0x80 ? 400 : 0);
  const int width = 1 + data[1] % 64;
  const int rx = int(int8_t(data[2])) * 3, ry = int(int8_t(data[3])) * 3;
  const std::string path = dir + "/game.ttf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 4, 1, size - 4, f);
  std::fclose(f);

  if (vk::RegisterFontFile(path) && vk::ResolveFaceFile(kFamily) == path) {
    if (vk::raster::Select(kFamily, cell, width)) {
      // A surface with a guard row above and below the rows drawing may touch.
      constexpr int kW = 64, kH = 48, kStride = 80;
      std::vector<uint8_t> buf(size_t(kStride) * (kH + 2), 0xEE);
      uint8_t* surface = buf.data() + kStride;
      const uint32_t codes[] = {'A', 'B', 'C', ' ', 0xA082 /* あ */, 0x4081 /* (ideographic space) */};
      for (uint32_t code : codes) {
        vk::raster::Extent(code);
        vk::raster::Draw(code, surface, kW, kH, kStride, rx, ry);
        vk::raster::Draw(code, surface, kW, kH, kStride, kW / 2, 0);
      }
      if (std::getenv("VK_FUZZ_SHOW")) {  // the surface, '#' for ink
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < kW; ++x) std::fputc(surface[size_t(y) * kStride + size_t(x)] ? '.' : '#', stderr);
          std::fputc('\n', stderr);
        }
      }
      for (int x = 0; x < kStride; ++x)
        if (buf[size_t(x)] != 0xEE || buf[size_t(kStride) * (kH + 1) + size_t(x)] != 0xEE) std::abort();
      for (int y = 0; y < kH; ++y)
        for (int x = kW; x < kStride; ++x)
          if (surface[size_t(y) * kStride + size_t(x)] != 0xEE) std::abort();
    }
  }
  vk::RemoveRegisteredFonts();
  std::filesystem::remove(path);
  return 0;
}
