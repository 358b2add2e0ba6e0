// The text renderer: text styles, glyph rasterising into a coverage line, effects and the fontout calls.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/page.h"

namespace vk {

// One style record for the per-thread fontout styles, the console and the built-in default.
struct TextStyle {
  char face_name[32];    // NUL-terminated CP932 face name, at most 31 bytes
  int32_t fill_to_edge;  // a broken message line reports a width reaching the area's right edge
  int32_t thicken;       // 1 when the face name contains the serif mark: thin faces are drawn twice
  int32_t height;        // glyph cell height; also the height of a line's mask
  int32_t width;         // nominal width given to the font (a full-width character is about twice this)
  int32_t line_pitch;    // distance from one text line to the next
  int32_t color;         // red in bits 0-7, green 8-15, blue 16-23
  int32_t effect;        // bits 0-23 effect colour, bits 24-30 effect kind; -1 for none
  int32_t no_wait;       // console only
  int32_t speed;         // console only
  uint32_t page;         // handle of the target page, 0 for none
  int32_t x, y;          // pen: top-left corner of the next glyph cell
  int32_t left, top;     // console only: the text area
  int32_t area_width, area_height;
  int32_t indent;       // console only
  int32_t cache_valid;  // the loaded glyph cache matches this style
  TextStyle* next;      // the record below on a style stack
};

// The built-in default: the gothic face, 20 pixels high, width 10, pitch 25, white, no effect.
TextStyle DefaultTextStyle();
// Copies a CP932 face name into the style (cut to 31 bytes, never inside a double-byte
// character) and sets thicken from it.
void SetStyleFace(TextStyle& style, std::string_view face);

// ---- Renderer state ----
// Anti-aliasing: 0 off, 1 on, 2 on except while a skip is in progress.
void SetAntialiasMode(int mode);
int AntialiasMode();
// The raster scale: 1 without anti-aliasing, else 4 (glyphs drawn at four times the size and filtered).
int CurrentScale();

// Makes the raster font match the style at scale s (face, s x height, s x width, +s/2 for odd
// heights); returns the style's cache_valid. False in *found when no face could be loaded.
int SelectRasterFont(const TextStyle& style, int scale, bool* found = nullptr);
// The glyph cache matches the style at the current scale (what fontout_font stores in cache_valid).
int ComputeCacheValid(const TextStyle& style);

// Advance of one character code (lead byte + 256 x trail byte) with the selected raster font.
// narrow_single takes one pixel off single-byte characters at scale 4, as drawn lines do.
int CharAdvance(uint32_t code, int scale, bool cache_usable, bool narrow_single);
// Total advance width of the text; with keep_advances the advance list is filled.
int MeasureText(const TextStyle& style, std::string_view text, bool keep_advances);
// The advance list: at most kMaxLineChars entries of the text last measured.
constexpr int kMaxLineChars = 1025;
const int32_t* AdvanceList(int* count);
void SetAdvanceList(const int32_t* advances, int count);

// One-shot width for the next line drawn (the message layout's fill-to-edge).
void SetWidthOverride(int32_t width);

// Draws the text at the style's pen on the page with its colour and effect; returns the
// advance width of the line and the changed rectangle (without the effects' left and top
// overhang, which is still marked dirty).
int RenderText(const TextStyle& style, Page* target, std::string_view text, Rect* changed);

// Colour through a coverage mask (255 no ink, 0 full ink); clips itself. Inked pixels of
// the target's alpha page become opaque.
void MaskColourFill(const Page* mask, Rect source, Page* target, int32_t x, int32_t y, uint32_t colour);

// The line buffer of the last line drawn (8-bit, CLIENT_WIDTH x height; 255 no ink), or null.
const Page* LineBuffer();
void ReleaseLineBuffer();

// ---- Glyph cache (in memory; the cache files fill and save it) ----
struct GlyphCache {
  std::string face;               // CP932 face name it was built for
  int32_t height_field = 0;       // 4 x glyph height
  int32_t width_field = 0;        // 4 x font width
  std::vector<uint8_t> widths;    // 65536 advances by character code, 0 = absent
  std::vector<uint32_t> offsets;  // 65536 offsets into data, 0 = absent
  std::vector<uint8_t> data;      // capacity = data.size()
  uint32_t used = 4;              // no glyph ever has offset 0
  bool dirty = false;
  bool Present(uint32_t code) const {
    return code < 65536 && !widths.empty() && widths[code] != 0 && offsets[code] != 0;
  }
};
GlyphCache& CurrentGlyphCache();
// Empties the cache and makes it the cache of this face and size (fields 4 x height, 4 x width).
void ResetGlyphCache(std::string_view face, int32_t height_field, int32_t width_field);
// Leaves no cache selected: empty face, no tables, no data.
void DropGlyphCache();
// The cache is the one of this style's face and size (the 4x fields), whatever the scale.
bool CacheMatchesStyle(const TextStyle& style);
// Rasterises characters at 4x for the glyph cache, as a line drawn in that face and size
// would (thin faces twice unless FONTCACHESMART), and stores each in the cache. The
// renderer's own raster font is chosen again by the next line drawn.
void RasteriseIntoCache(GlyphCache& cache, std::string_view face, int32_t height, int32_t width,
                        const std::vector<uint32_t>& codes);

// ---- Glyph cache files (in the savedata folder) ----
// Layout of a cache file: the header block, then the used part of the data area.
namespace glyph_file {
constexpr size_t kFaceSize = 260;
constexpr size_t kWidthField = 260, kHeightField = 264, kWidthTable = 268, kOffsetTable = 65804, kCapacity = 327948,
                 kUsed = 327952, kSpare = 327956, kHeaderSize = 327960;
// The largest data area a cache grows to or a file may bring (both stay far below 4 GiB,
// so every size fits its 32-bit field).
constexpr uint32_t kMaxData = 256u << 20;
}  // namespace glyph_file
// The host path of the cache file of a face and its two fields (fc_ or, with FONTCACHESMART,
// fca_ prefix). Separators in the face name become '_', so a face never leaves the folder.
std::string GlyphCacheFilePath(std::string_view face, int32_t width_field, int32_t height_field);
// The file image of a cache: the header block, then its used data.
std::vector<uint8_t> GlyphCacheImage(const GlyphCache& cache);
// Reads a cache file of the given size from f into out, which must be the cache of that face
// and those fields. False, with out untouched, when the file is short or damaged: another face
// or size, a used size beyond the file, glyphs reaching past the data.
bool ReadGlyphCacheFile(FILE* f, uint64_t file_size, std::string_view face, int32_t width_field, int32_t height_field,
                        GlyphCache* out);
// Writes the selected cache back when it changed (unless LOADSAVEDISABLE) and drops it.
void FlushGlyphCache();
// fontout_cache: writes back and drops the current cache, then selects the cache of the face
// at 4 x height, 4 x width: its file when it can be read, else an empty one. An empty face
// leaves the cache off.
void SelectGlyphCache(std::string_view face, int32_t height, int32_t width);
// The characters of the start-up builder, in order.
const std::vector<uint32_t>& BuiltInCacheCharacters();
// The start-up builder: the files of FC_NAME / FC_HEIGHT / FC_WIDTH and of the second set,
// when missing. Leaves the selected cache alone.
void BuildGlyphCacheFiles();

// ---- Fonts ----
// The font file a CP932 face name resolves to (through the substitution table and the
// system's font matching); empty when none.
std::string ResolveFaceFile(std::string_view face);
// Registers a font file (host path) so that its faces can be named; false when it cannot be used.
bool RegisterFontFile(const std::string& path);
// Forgets every registered font file and closes the faces opened from them (shutdown).
void RemoveRegisteredFonts();
// Counts glyph rasterisations (for the engine's own tests).
uint64_t RasterisedGlyphCount();

// ---- Styles of script threads ----
// The calling thread's current style; an empty stack first gets a default style on the front buffer.
TextStyle& CurrentThreadStyle();
// Frees a thread's style stack (the thread's text_list).
void FreeStyleStack(void* text_list);

// fontout, fontout_locate, fontout_color, fontout_font, fontout_antialias, fontout_push,
// fontout_pop, load_font and fontout_cache; also plugs the thread, start-up and shutdown hooks in.
void RegisterTextSystemCalls();
// The last message reported by these calls (CP932), for the engine's own tests.
const std::string& LastTextError();
void ClearLastTextError();

}  // namespace vk
