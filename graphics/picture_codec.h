// Picture file formats on memory buffers: RCT and RC8 headers and unpacking, PNG and BMP readers, differential
// pictures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/page.h"

namespace vk {

constexpr uint8_t kPictureMagic[4] = {0x98, 0x5A, 0x92, 0x9A};
constexpr size_t kRc8HeaderSize = 788;  // 20 bytes, then the 768-byte palette
// Largest picture a file may announce (pixels); anything larger is damaged data.
constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 26;

enum class PictureFormat { Unknown, Tc00, Tc01, Ts00, Ts01, Rc8 };

struct PictureHeader {
  PictureFormat format = PictureFormat::Unknown;
  int32_t width = 0, height = 0;
  uint32_t data_size = 0;  // D as announced
  size_t data_offset = 0;  // where the compressed data starts
  std::string base_name;   // differential pictures: the base picture's name (without a NUL)
  bool scrambled() const { return format == PictureFormat::Ts00 || format == PictureFormat::Ts01; }
  bool differential() const { return format == PictureFormat::Tc01 || format == PictureFormat::Ts01; }
};

// Reads the header of an RCT or RC8 file. False for a short buffer, an unknown
// signature or a size outside 1 .. kMaxPicturePixels.
bool ParsePictureHeader(const uint8_t* data, size_t size, PictureHeader* header);

// Copy offsets (dx, dy) of the RCT and RC8 copy codes.
struct CopyOffset {
  int8_t dx, dy;
};
extern const CopyOffset kRctOffsets[32];
extern const CopyOffset kRc8Offsets[16];

// Unpack into out (width * height * 3, or width * height bytes for RC8), rows
// packed one after the other. False when the stream is damaged: it ends early,
// a run passes the end of the picture or a copy refers before its start (or to
// pixels not yet written). The pixels decoded up to that point are kept and
// the rest of out is zero. Never reads or writes outside the buffers.
bool UnpackRct(const uint8_t* in, size_t in_size, uint8_t* out, int32_t width, int32_t height);
bool UnpackRc8(const uint8_t* in, size_t in_size, uint8_t* out, int32_t width, int32_t height);

// Spreads packed rows (row_bytes each, at the start of the page's memory) to
// the page's stride, last row first so that no row is overwritten before it moved.
void SpreadRows(Page* page, int32_t row_bytes);

struct DecodedPicture {
  Page* colour = nullptr;  // null when the file gives no picture
  Page* alpha = nullptr;   // PNG and 32-bit BMP transparency (255 - alpha), 8-bit
  bool damaged = false;    // a picture was made but the data was damaged
  bool locked = false;     // scrambled data that the current key does not open (the picture is black)
  std::string base_name;   // RCT differential pictures
};

// RCT: key_table is the current key table (for TS00 / TS01). A damaged stream
// keeps what was decoded; a scrambled picture without the trailer is black.
DecodedPicture DecodeRct(const uint8_t* data, size_t size, const uint32_t key_table[256]);
DecodedPicture DecodeRc8(const uint8_t* data, size_t size);
// PNG: 8-bit grey, grey + alpha, RGB, RGBA, palette; Adam7; tRNS. error is set on failure.
// any_depth (for the converter tool, not the engine) also takes 1-, 2- and 4-bit and 16-bit
// pictures, brought to 8 bits a channel.
DecodedPicture DecodePng(const uint8_t* data, size_t size, std::string* error = nullptr, bool any_depth = false);
// BMP: 12- or 40-byte (and longer) headers; 8, 24 and 32 bits; both row orders.
DecodedPicture DecodeBmp(const uint8_t* data, size_t size);

// Replaces every pure red pixel (blue 0, green 0, red 255) of the differential
// picture with the base picture's pixel. False (nothing changed) when the base
// is not a true-colour page of the same size.
bool ApplyDifferential(Page* picture, const Page* base);

}  // namespace vk
