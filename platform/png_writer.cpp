// PNG output through libpng for blue-green-red pictures.
#include "platform/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "core/durable_file.h"

namespace vk {
namespace {
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// The picture is made in memory first and written as one file, so that a failure never leaves half of it.
void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void FlushNothing(png_structp) {}

// Kept apart so that no local of the caller lives across libpng's longjmp.
bool WriteRows(png_structp png, png_infop info, std::vector<uint8_t>* out, int width, int height,
               const uint8_t* rows, size_t stride) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, out, AppendBytes, FlushNothing);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows + size_t(y) * stride));
  png_write_end(png, info);
  return true;
}
}  // namespace

bool WritePngBgr(const std::string& path, int width, int height, const uint8_t* rows, size_t stride,
                 std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  if (width <= 0 || height <= 0 || stride < size_t(width) * 3) {
    *error = "bad picture size";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> bytes;
  bool ok = false;
  if (png && info) {
    ok = WriteRows(png, info, &bytes, width, height, rows, stride);
  } else {
    *error = "out of memory";
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return ok && WriteFileAtomically(path, bytes, error);
}

}  // namespace vk
