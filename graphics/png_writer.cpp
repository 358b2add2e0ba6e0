// Writing PNG files to memory (the picture converter's output and test pictures).
#include "graphics/png_writer.h"

#include <png.h>

#include <cstring>

namespace vk {
namespace {
// Encodes a page as a PNG in a growing byte vector. WritePng creates the libpng structures and the
// error exit, then WriteBody picks the colour type, converts the rows and hands them over, while
// WriteToVector appends each block libpng produces. The vector is returned only when the whole run
// succeeds.
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void Flush(png_structp) {}

void WriteBody(png_structp png, png_infop info, const Page* page, const PngWriteOptions& o) {
  // An alpha page is ignored for 8-bit pages; for true colour it must cover the page's full width
  // and height.
  const Page* alpha = page->is_8bit ? nullptr : o.alpha;
  bool palette = page->is_8bit && !o.grey;
  int type = page->is_8bit ? (palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY)
                           : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  png_set_IHDR(png, info, page->width, page->height, 8, type, o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color pal[256];
  if (palette) {
    for (int i = 0; i < 256; ++i) {
      pal[i].blue = page->palette[4 * i];
      pal[i].green = page->palette[4 * i + 1];
      pal[i].red = page->palette[4 * i + 2];
    }
    png_set_PLTE(png, info, pal, 256);
    // Entries past the end of a shorter list count as opaque.
    if (!o.trns.empty()) png_set_tRNS(png, info, o.trns.data(), int(o.trns.size()), nullptr);
  }
  // The palette and tRNS have to be set by now, because this call writes them out ahead of the
  // pixels.
  png_write_info(png, info);
  size_t bpp = page->is_8bit ? 1 : alpha ? 4 : 3;
  std::vector<uint8_t> rows_data(size_t(page->width) * page->height * bpp);
  // png_write_image wants pointers to all rows at once, and goes over them several times for
  // Adam7.
  std::vector<png_bytep> rows(page->height);
  for (int32_t y = 0; y < page->height; ++y) {
    uint8_t* d = rows_data.data() + size_t(y) * page->width * bpp;
    const uint8_t* s = Row(page, y);
    rows[y] = d;
    if (page->is_8bit) {
      std::memcpy(d, s, page->width);
      continue;
    }
    for (int32_t x = 0; x < page->width; ++x) {
      // Pages store blue first and PNG red first, so the outer two bytes swap.
      d[bpp * x] = s[3 * x + 2];
      d[bpp * x + 1] = s[3 * x + 1];
      d[bpp * x + 2] = s[3 * x];
      if (alpha) d[bpp * x + 3] = uint8_t(255 - Row(alpha, y)[x]);
    }
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
}

}  // namespace

std::vector<uint8_t> WritePng(const Page* page, const PngWriteOptions& o) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  // Errors inside WriteBody land here too, and the partly filled vector is dropped for an empty
  // one.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, WriteToVector, Flush);
  WriteBody(png, info, page, o);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace vk
