// Faces by name through fontconfig, glyph outlines through FreeType: binary glyph shapes at a cell size.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "text/raster.h"
#include "text/text.h"

namespace vk {
namespace {

// The faces games name, all of them Windows faces, mapped to the Japanese faces the
// system ships (the families of fonts-ipafont). Names not listed go to fontconfig as
// they are, with Japanese coverage preferred for the fallback.
struct Substitution {
  const char* name;    // UTF-8
  const char* family;  // fontconfig family
};
constexpr Substitution kSubstitutions[] = {
    {"ＭＳ ゴシック", "IPAGothic"}, {"ＭＳゴシック", "IPAGothic"},     {"ＭＳ　ゴシック", "IPAGothic"},
    {"MS Gothic", "IPAGothic"},     {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"ＭＳＰゴシック", "IPAPGothic"},
    {"MS PGothic", "IPAPGothic"},   {"MS UI Gothic", "IPAPGothic"},    {"メイリオ", "IPAPGothic"},
    {"Meiryo", "IPAPGothic"},       {"ＭＳ 明朝", "IPAMincho"},        {"ＭＳ明朝", "IPAMincho"},
    {"ＭＳ　明朝", "IPAMincho"},    {"MS Mincho", "IPAMincho"},        {"ＭＳ Ｐ明朝", "IPAPMincho"},
    {"ＭＳＰ明朝", "IPAPMincho"},   {"MS PMincho", "IPAPMincho"},
};

struct Glyph {
  bool loaded = false;
  int advance = 0;
  // Inked runs of the binary shape, relative to the bitmap's top-left corner; drawing
  // a character is then a few row fills instead of a test per pixel.
  struct Run {
    int16_t y, x, length;
  };
  int left = 0, top = 0;
  std::vector<Run> runs;
};

struct FontState {
  FT_Library library = nullptr;
  bool fc_ready = false;
  std::map<std::string, FT_Face> faces;  // by CP932 face name; null when unusable
  std::map<std::string, FT_Face> files;  // opened font files by path and index
  std::vector<std::string> registered;
  // The selected raster font.
  bool selected = false;
  std::string face_name;
  int cell_height = 0, nominal_width = 0;
  FT_Face face = nullptr;
  int ascent = 0;
  std::unordered_map<uint32_t, Glyph> glyphs;
  std::unique_ptr<uint32_t[]> code_points;  // by character code
  uint64_t rasterised = 0;
  uint32_t generation = 0;
};

FontState& S() {
  static FontState s;
  return s;
}

// At exit the faces, FreeType and fontconfig's own tables are released.
void CloseFonts() {
  FontState& s = S();
  s.selected = false;
  s.face = nullptr;
  s.glyphs.clear();
  s.faces.clear();
  for (auto& [key, face] : s.files)
    if (face) FT_Done_Face(face);
  s.files.clear();
  if (s.library) FT_Done_FreeType(s.library);
  s.library = nullptr;
  if (s.fc_ready) FcFini();
  s.fc_ready = false;
}

bool EnsureLibrary() {
  FontState& s = S();
  if (!s.library && FT_Init_FreeType(&s.library) != 0) s.library = nullptr;
  if (!s.fc_ready) {
    s.fc_ready = FcInit() == FcTrue;
    if (s.fc_ready) std::atexit(CloseFonts);
  }
  return s.library != nullptr;
}

std::string FamilyFor(const std::string& utf8) {
  for (const Substitution& sub : kSubstitutions)
    if (utf8 == sub.name) return sub.family;
  return utf8;
}

FT_Face OpenFile(const std::string& path, int index) {
  FontState& s = S();
  std::string key = path + "#" + std::to_string(index);
  auto it = s.files.find(key);
  if (it != s.files.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(s.library, path.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) {
    if (face) FT_Done_Face(face);
    face = nullptr;
  }
  s.files[key] = face;
  return face;
}

// The file and face index fontconfig picks for the face name.
bool MatchFile(std::string_view face_cp932, std::string* path, int* index) {
  if (!S().fc_ready) return false;
  std::string family = FamilyFor(Cp932ToUtf8(face_cp932));
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcLangSet* langs = FcLangSetCreate();
  if (langs) {
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    FcLangSetDestroy(langs);
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  int idx = 0;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    *path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) != FcResultMatch) idx = 0;
    *index = idx;
  }
  FcPatternDestroy(match);
  return ok;
}

FT_Face FaceByName(std::string_view face_cp932) {
  FontState& s = S();
  std::string key(face_cp932);
  auto it = s.faces.find(key);
  if (it != s.faces.end()) return it->second;
  std::string path;
  int index = 0;
  FT_Face face = MatchFile(face_cp932, &path, &index) ? OpenFile(path, index) : nullptr;
  s.faces[key] = face;
  return face;
}

// The cell of a face in font units: the Windows ascent and descent when the face has them.
void CellUnits(FT_Face face, long* ascent, long* cell) {
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  long a = 0, d = 0;
  if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    a = os2->usWinAscent;
    d = os2->usWinDescent;
  } else {
    a = face->ascender;
    d = -face->descender;
  }
  if (a + d <= 0) a = face->units_per_EM, d = 0;
  *ascent = a;
  *cell = a + d;
}

Glyph& LoadGlyph(uint32_t code) {
  FontState& s = S();
  Glyph& g = s.glyphs[code];
  if (g.loaded || !s.face) return g;
  g.loaded = true;
  FT_UInt index = FT_Get_Char_Index(s.face, raster::CodePoint(code));
  if (FT_Load_Glyph(s.face, index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return g;
  FT_GlyphSlot slot = s.face->glyph;
  g.advance = int((slot->advance.x + 32) >> 6);
  if (g.advance < 0) g.advance = 0;
  // A shape many cells across is no character a game shows (a damaged or hostile font
  // file): it keeps its advance but no ink, so that one glyph cannot cost seconds and
  // gigabytes to render and scan.
  const int64_t limit = std::min<int64_t>(30000, 8 * int64_t(std::max(s.cell_height, 2 * s.nominal_width)) + 64);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    if ((int64_t(box.xMax) - box.xMin) / 64 > limit || (int64_t(box.yMax) - box.yMin) / 64 > limit) return g;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return g;
  }
  const FT_Bitmap& b = slot->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_MONO || b.rows == 0 || b.width == 0) return g;
  if (int64_t(b.rows) > limit || int64_t(b.width) > limit) return g;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  for (int y = 0; y < int(b.rows); ++y) {
    const unsigned char* row = b.buffer + std::ptrdiff_t(y) * b.pitch;
    for (int x = 0; x < int(b.width);) {
      if (!((row[x >> 3] >> (7 - (x & 7))) & 1)) {
        ++x;
        continue;
      }
      int start = x;
      while (x < int(b.width) && ((row[x >> 3] >> (7 - (x & 7))) & 1)) ++x;
      g.runs.push_back(Glyph::Run{int16_t(y), int16_t(start), int16_t(x - start)});
    }
  }
  return g;
}

}  // namespace

namespace raster {

uint32_t CodePoint(uint32_t code) {
  FontState& s = S();
  if (code >= 65536) return 0xFFFD;
  if (!s.code_points) s.code_points.reset(new uint32_t[65536]());
  uint32_t& slot = s.code_points[code];  // code point + 1, 0 = not converted yet
  if (slot) return slot - 1;
  char bytes[2] = {char(code & 255), char(code >> 8)};
  std::string utf8 = Cp932ToUtf8(std::string_view(bytes, code < 256 ? 1 : 2));
  const unsigned char* u = reinterpret_cast<const unsigned char*>(utf8.data());
  uint32_t v = 0xFFFD;
  if (utf8.size() >= 1 && u[0] < 0x80)
    v = u[0];
  else if (utf8.size() >= 2 && (u[0] & 0xE0) == 0xC0)
    v = (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu);
  else if (utf8.size() >= 3 && (u[0] & 0xF0) == 0xE0)
    v = (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
  else if (utf8.size() >= 4 && (u[0] & 0xF8) == 0xF0)
    v = (u[0] & 0x07u) << 18 | (u[1] & 0x3Fu) << 12 | (u[2] & 0x3Fu) << 6 | (u[3] & 0x3Fu);
  slot = v + 1;
  return v;
}

bool Select(std::string_view face_cp932, int cell_height, int nominal_width) {
  FontState& s = S();
  if (s.selected && s.face_name == face_cp932 && s.cell_height == cell_height && s.nominal_width == nominal_width)
    return s.face != nullptr;
  s.selected = true;
  s.face_name.assign(face_cp932);
  s.cell_height = cell_height;
  s.nominal_width = nominal_width;
  s.glyphs.clear();
  s.face = nullptr;
  s.ascent = 0;
  if (cell_height < 1 || nominal_width < 1 || !EnsureLibrary()) return false;
  FT_Face face = FaceByName(face_cp932);
  if (!face) return false;
  long ascent = 0, cell = 0;
  CellUnits(face, &ascent, &cell);
  // The cell height is ascent + descent as Windows measures it; the nominal width is the
  // average width of a half-width character, so the em is twice as wide.
  FT_Size_RequestRec req{};
  req.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  req.width = FT_Long(int64_t(2) * nominal_width * 64);
  req.height = FT_Long(int64_t(cell_height) * 64 * face->units_per_EM / cell);
  if (FT_Request_Size(face, &req) != 0) return false;
  s.face = face;
  s.ascent = int((int64_t(ascent) * cell_height * 2 + cell) / (2 * cell));
  return true;
}

bool Selected() { return S().face != nullptr; }

int Extent(uint32_t code) { return S().face ? LoadGlyph(code).advance : 0; }

int Ascent() { return S().ascent; }

void Draw(uint32_t code, uint8_t* surface, int width, int height, int stride, int rx, int ry) {
  FontState& s = S();
  if (!s.face) return;
  const Glyph& g = LoadGlyph(code);
  ++s.rasterised;
  const int x0 = rx - g.advance / 2 + g.left;
  const int y0 = ry + s.ascent - g.top;
  for (const Glyph::Run& run : g.runs) {
    const int sy = y0 + run.y;
    if (sy < 0 || sy >= height) continue;
    const int a = std::max(x0 + run.x, 0), b = std::min(x0 + run.x + run.length, width);
    if (a < b) std::memset(surface + std::ptrdiff_t(sy) * stride + a, 0, size_t(b - a));
  }
}

uint32_t Generation() { return S().generation; }

void Forget() {
  FontState& s = S();
  ++s.generation;
  s.selected = false;
  s.face = nullptr;
  s.glyphs.clear();
  s.faces.clear();
}

std::vector<FamilyInfo> ListFamilies() {
  std::vector<FamilyInfo> out;
  if (!EnsureLibrary() || !S().fc_ready) return out;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, FC_SCALABLE, FC_LANG, nullptr);
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  std::map<std::string, size_t> by_name;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FamilyInfo f;
    FcChar8* text = nullptr;
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &text) == FcResultMatch && text; ++k) {
      f.names.emplace_back(reinterpret_cast<const char*>(text));
      FcChar8* lang = nullptr;
      if (f.name.empty() && FcPatternGetString(font, FC_FAMILYLANG, k, &lang) == FcResultMatch && lang &&
          std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0)
        f.name = f.names.back();
    }
    if (f.names.empty()) continue;
    if (f.name.empty()) f.name = f.names.front();
    int spacing = FC_PROPORTIONAL;
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) != FcResultMatch) spacing = FC_PROPORTIONAL;
    f.fixed_pitch = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
    FcBool scalable = FcFalse;
    f.scalable = FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable;
    FcLangSet* langs = nullptr;
    f.japanese = FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch && langs &&
                 FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
    auto it = by_name.find(f.name);
    if (it == by_name.end()) {
      by_name.emplace(f.name, out.size());
      out.push_back(std::move(f));
      continue;
    }
    // Another style of a family already seen.
    FamilyInfo& seen = out[it->second];
    seen.fixed_pitch = seen.fixed_pitch && f.fixed_pitch;
    seen.japanese = seen.japanese || f.japanese;
    seen.scalable = seen.scalable || f.scalable;
    for (std::string& n : f.names)
      if (std::find(seen.names.begin(), seen.names.end(), n) == seen.names.end()) seen.names.push_back(std::move(n));
  }
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  std::sort(out.begin(), out.end(), [](const FamilyInfo& a, const FamilyInfo& b) { return a.name < b.name; });
  return out;
}

std::string SubstituteFamily(std::string_view face_cp932) { return FamilyFor(Cp932ToUtf8(face_cp932)); }

}  // namespace raster

std::string ResolveFaceFile(std::string_view face) {
  if (!EnsureLibrary()) return {};
  std::string path;
  int index = 0;
  return MatchFile(face, &path, &index) ? path : std::string();
}

bool RegisterFontFile(const std::string& path) {
  if (!EnsureLibrary() || !S().fc_ready) return false;
  if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())) != FcTrue) return false;
  S().registered.push_back(path);
  raster::Forget();  // names may now resolve to the new file
  return true;
}

void RemoveRegisteredFonts() {
  FontState& s = S();
  if (s.registered.empty()) return;
  if (s.fc_ready) FcConfigAppFontClear(nullptr);
  raster::Forget();  // no face name leads to those files any more
  // Their faces are closed too: a file of the same name registered later may hold
  // another font, and an open face keeps the old file mapped for as long as it lives.
  for (auto it = s.files.begin(); it != s.files.end();) {
    bool registered = false;
    for (const std::string& path : s.registered)
      registered = registered || it->first.compare(0, path.size() + 1, path + "#") == 0;
    if (!registered) {
      ++it;
      continue;
    }
    if (it->second) FT_Done_Face(it->second);
    it = s.files.erase(it);
  }
  s.registered.clear();
}

uint64_t RasterisedGlyphCount() { return S().rasterised; }

}  // namespace vk
