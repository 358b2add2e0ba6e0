// The raster font inside the text folder: one selected face at one cell size, drawing binary glyph shapes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// One family of the installed and registered fonts. Names are UTF-8.
struct FamilyInfo {
  std::string name;                // the Japanese name when the family has one, else its first name
  std::vector<std::string> names;  // every name of the family
  bool fixed_pitch = false;        // every style is mono or dual width (full-width = 2 half-widths)
  bool japanese = false;           // some style covers Japanese
  bool scalable = false;           // some style is an outline font
};
// Every family fontconfig knows, one entry per name, in byte order of the names (the order of
// fontconfig's own enumeration changes with its caches).
std::vector<FamilyInfo> ListFamilies();
// The family a face name is looked up as (UTF-8): the system's face for a Windows face name, else
// the name itself.
std::string SubstituteFamily(std::string_view face_cp932);

// Unicode code point of a character code (lead byte + 256 x trail byte); 0xFFFD when unknown.
uint32_t CodePoint(uint32_t code);

}  // namespace vk::raster
