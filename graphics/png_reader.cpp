// PNG pictures through libpng from memory: blue-green-red rows, alpha pages from alpha channels and tRNS.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "graphics/picture_codec.h"

namespace vk {
namespace {

// Decodes a PNG held in memory into a colour page and, where the file has transparency, a separate
// 8-bit alpha page. DecodePng sets up libpng, which pulls its bytes through ReadFromMemory and
// reports failures through OnError. Both libpng's errors and DecodePng's own checks jump back to
// the single setjmp block, which frees whatever exists by then and returns an empty result. Row
// transformations are chosen first, and pages are created only after the resulting layout has been
// checked.
struct MemoryStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* s = static_cast<MemoryStream*>(png_get_io_ptr(png));
  if (length > s->size - s->pos) png_error(png, "read past the end of the file");
  std::memcpy(out, s->data + s->pos, length);
  s->pos += length;
}

// libpng does not allow an error handler to return, so this one stores the text in DecodePng's
// message and jumps.
void OnError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text) *text = message;
  png_longjmp(png, 1);
}
// Being empty, it keeps libpng from printing warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

}  // namespace

DecodedPicture DecodePng(const uint8_t* data, size_t size, std::string* error, bool any_depth) {
  DecodedPicture r;
  std::string message;
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    if (error) *error = "not a PNG file";
    return r;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, OnError, OnWarning);
  if (!png) return r;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return r;
  }
  MemoryStream stream{data, size, 0};
  // Locals that must survive a longjmp are volatile or outside the frame.
  Page* volatile colour = nullptr;
  Page* volatile alpha = nullptr;
  // Both vectors are declared before setjmp, so a jump back skips no destructor and they are
  // released on return.
  std::vector<uint8_t> buffer;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (colour) FreePage(colour, true);
    if (alpha) FreePage(alpha, true);
    if (error) *error = message.empty() ? "damaged PNG data" : message;
    return DecodedPicture{};
  }
  png_set_read_fn(png, &stream, ReadFromMemory);
  png_set_user_limits(png, kMaxPageSide, kMaxPageSide);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  if (any_depth && depth != 8) {
    if (depth == 16) png_set_scale_16(png);
    // Palette indices are only spread to a byte each, whereas grey values are scaled: a 4-bit 15
    // stays index 15 but becomes grey 255.
    if (depth < 8 && type == PNG_COLOR_TYPE_PALETTE) png_set_packing(png);
    if (depth < 8 && type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
    // The variable still holds the file's depth, so it is set by hand to pass the check below.
    depth = 8;
  }
  if (depth != 8 || (type != PNG_COLOR_TYPE_GRAY && type != PNG_COLOR_TYPE_GRAY_ALPHA && type != PNG_COLOR_TYPE_RGB &&
                     type != PNG_COLOR_TYPE_RGB_ALPHA && type != PNG_COLOR_TYPE_PALETTE)) {
    message = "unsupported bit depth or colour type";
    png_longjmp(png, 1);
  }
  // The product needs 64 bits: 65536 * 65536 would wrap to 0 in 32.
  if (uint64_t(width) * height > kMaxPicturePixels) {
    message = "picture too large";
    png_longjmp(png, 1);
  }
  bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  bool has_alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || has_trns;
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (has_trns) png_set_tRNS_to_alpha(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  // From here on libpng reports the row size after the transformations, which the check below
  // relies on.
  png_read_update_info(png, info);
  size_t channels = has_alpha ? 4 : 3;
  if (png_get_rowbytes(png, info) != channels * width) {
    message = "unexpected row layout";
    png_longjmp(png, 1);
  }
  colour = CreatePage(int32_t(width), int32_t(height), false, false, false);
  rows.resize(height);
  // A colour page has three bytes a pixel, so four-channel rows go through a buffer; without alpha
  // libpng writes straight into the page.
  if (has_alpha) {
    buffer.resize(size_t(width) * height * 4);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = buffer.data() + size_t(y) * width * 4;
  } else {
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = Row(colour, int(y));
  }
  png_read_image(png, rows.data());
  // An error in the chunks after the pixels still discards the whole picture.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  if (has_alpha) {
    alpha = CreatePage(int32_t(width), int32_t(height), true, false, false);
    for (png_uint_32 y = 0; y < height; ++y) {
      const uint8_t* s = rows[y];
      uint8_t* c = Row(colour, int(y));
      uint8_t* a = Row(alpha, int(y));
      for (png_uint_32 x = 0; x < width; ++x) {
        c[3 * x] = s[4 * x];
        c[3 * x + 1] = s[4 * x + 1];
        c[3 * x + 2] = s[4 * x + 2];
        // Alpha pages hold transparency, so an opaque 255 becomes 0.
        a[x] = uint8_t(255 - s[4 * x + 3]);
      }
      // Clears the padding between the last pixel and the stride, which would otherwise keep
      // undefined content.
      std::memset(c + 3 * width, 0, colour->stride - 3 * width);
      std::memset(a + width, 0, alpha->stride - width);
    }
  } else {
    for (png_uint_32 y = 0; y < height; ++y)
      std::memset(Row(colour, int(y)) + 3 * width, 0, colour->stride - 3 * width);
  }
  r.colour = colour;
  r.alpha = alpha;
  return r;
}

}  // namespace vk
