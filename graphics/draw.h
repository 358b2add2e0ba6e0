// Pixel kernels shared by the drawing calls, sprite composition, text and picture loading.
// None of these marks anything dirty: the callers that write pages for scripts do.
#pragma once
#include <cstdint>

#include "graphics/page.h"

namespace vk {

// Operations between two pages. Formats: true colour (blue, green, red) or
// 8-bit; an 8-bit source on a true-colour destination reads through its palette.
enum class BlendOp : uint8_t {
  Copy,      // plain copy; true colour to 8-bit is refused
  Uniform,   // d = ((t + 1) * d + (256 - t) * s) >> 8; true-colour destinations only
  Alpha,     // through the mask (alpha values of the source): w = a + t + 1
  Additive,  // d = min(255, d + ((k * s) >> 8)), k from t
};

// One blend over already clipped rectangles: src_rect on src, the same size at (dx, dy) on dst.
struct BlendArgs {
  BlendOp op = BlendOp::Copy;
  const Page* src = nullptr;
  Rect src_rect;
  Page* dst = nullptr;
  int32_t dx = 0, dy = 0;
  int32_t t = 0;               // transparency 0 .. 255
  const Page* mask = nullptr;  // Alpha: 8-bit page of the source's size, read at source coordinates
  Page* dst_alpha = nullptr;   // Alpha: the destination's alpha page, multiplied by (a + 1) >> 8
};
// Returns false when the formats are not allowed (nothing drawn).
bool Blend(const BlendArgs& args);

// Clipping forms used by the calls and by sprite composition.
bool CopyArea(const Page* src, Rect src_rect, Page* dst, int32_t dx, int32_t dy);
bool BlendUniform(const Page* src, Rect src_rect, Page* dst, int32_t dx, int32_t dy, int32_t t);
bool BlendAlpha(const Page* src, Rect src_rect, const Page* mask, Page* dst, int32_t dx, int32_t dy, int32_t t,
                Page* dst_alpha);
bool BlendAdditive(const Page* src, Rect src_rect, Page* dst, int32_t dx, int32_t dy, int32_t t);

// Operations on one page (rect already clipped).
enum class FillOp : uint8_t {
  Fill,       // set the colour (8-bit: the low byte)
  FillBlend,  // colour blend fill with transparency t
  Multiply,   // v = v * (c + 1) >> 8 per channel; true colour
  Reverse,    // v = 255 - v; true colour
  Scale,      // v = (t * v) >> 8 per byte, t clamped to 0 .. 256 (alpha pages under a uniform blend)
};
void FillArea(FillOp op, Page* page, const Rect& rect, uint32_t colour, int32_t t = 0);

// Colour through a mask (text): mask value m >= 254 skips, m <= 1 sets the colour,
// otherwise w = m + 1; the destination alpha is multiplied by (m + 1) >> 8.
// The mask rectangle mr on mask lands at (dx, dy); clips itself.
void FillThroughMask(Page* dst, int32_t dx, int32_t dy, const Page* mask, Rect mr, uint32_t colour, Page* dst_alpha);

// Sepia tone between a dark and a light colour; t < 0 for the full effect.
// On an 8-bit page the palette changes and the rectangle is ignored.
void SepiaArea(Page* page, const Rect& rect, uint32_t dark, uint32_t light, int32_t t);

// Nearest-pixel stretched copy with proportional clipping; true colour to 8-bit does nothing.
void StretchCopy(const Page* src, Rect sr, Page* dst, Rect dr);
// Rotated and scaled copy (angle in degrees); alpha pages carried along.
void RotateCopy(const Page* src, Rect sr, Page* dst, Rect dr, double angle, double scale_x, double scale_y);
// Bilinear scaling with 14-bit fixed-point positions; large areas are split
// into bands over 2 or 4 threads. Only true colour to true colour and 8-bit to 8-bit.
void ScaleBilinear(const Page* src, Rect sr, Page* dst, Rect dr, double factor_x, double factor_y);
// Mosaic of n x n blocks, each the average of three random pixels of its source cell.
void MosaicCopy(const Page* src, Rect sr, Page* dst, int32_t dx, int32_t dy, int32_t n);

// Fast paths: on unless VK_NO_FAST_PATHS=1 is set in the environment; the
// general path computes the same bytes.
void SetFastPathsEnabled(bool on);
bool FastPathsEnabled();
// The processor features the fast paths use (for benchmarks and notes).
bool CpuHasAvx2();
void SetAvx2Enabled(bool on);  // for tests: the SSE2 forms

}  // namespace vk
