// The raster font inside the text folder: one selected face at one cell size, drawing binary glyph shapes.
#pragma once
#include <cstdint>
#include <string_view>

namespace vk::raster {

// Selects the face at a cell height (ascent + descent) and nominal width in pixels.
// False when no face could be loaded; measuring then gives 0 and drawing draws nothing.
bool Select(std::string_view face_cp932, int cell_height, int nominal_width);
bool Selected();
// The advance of one character in whole pixels (the extent of the one-character text).
int Extent(uint32_t code);
// The ascent in pixels: the distance from the top of the cell to the baseline.
int Ascent();
// Draws the character in ink 0 onto an 8-bit surface, horizontally centred on rx with
// the top of the cell at ry. Pixels outside the surface are skipped.
void Draw(uint32_t code, uint8_t* surface, int width, int height, int stride, int rx, int ry);
// Forgets the selected font and every opened face (after font files change).
void Forget();
// Counts the Forget calls, so that holders of a selection know to select again.
uint32_t Generation();

// Unicode code point of a character code (lead byte + 256 x trail byte); 0xFFFD when unknown.
uint32_t CodePoint(uint32_t code);

}  // namespace vk::raster
