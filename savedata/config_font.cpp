// The font dialogs' list of faces (Japanese outline families that pass the pitch test) and their preview picture.
#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"
#include "savedata/config_dialogs.h"
#include "text/raster.h"

namespace vk {
namespace {

FontFamilySource g_source = nullptr;

std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void SetFontFamilySource(FontFamilySource source) { g_source = source; }

std::vector<raster::FamilyInfo> FontFamilies() { return g_source ? g_source() : raster::ListFamilies(); }

FontListing BuildFontList(const std::vector<raster::FamilyInfo>& families, bool proportional,
                          std::string_view exempt_face, std::string_view face_on_display) {
  FontListing list;
  // The faces the layout of this system's messages was never made for stay out, as on the other system.
  const std::string meiryo = Cp("メイリオ");
  std::vector<const raster::FamilyInfo*> kept;
  for (const raster::FamilyInfo& f : families) {
    bool ok = false;
    std::string name = Utf8ToCp932(f.name, &ok);
    // A name the message text cannot spell, or longer than the face field, could never be chosen.
    if (!ok || name.empty() || name.size() > kFaceNameBytes) continue;
    if (!f.japanese || !f.scalable) continue;
    if (name[0] == '@') continue;
    if (name == meiryo || f.name == "Meiryo") continue;
    const bool exempt = !exempt_face.empty() && name == exempt_face;
    if (!exempt && !proportional && !f.fixed_pitch) continue;
    if (std::find(list.entries.begin(), list.entries.end(), name) != list.entries.end()) continue;
    list.entries.push_back(name);
    kept.push_back(&f);
  }
  for (size_t k = 0; k < list.entries.size() && list.selected < 0; ++k)
    if (CompareTextNoCase(list.entries[k], face_on_display) == 0) list.selected = int(k);
  // A Windows face name the game gives is shown as the system face that stands in for it.
  if (list.selected < 0 && !face_on_display.empty()) {
    const std::string family = raster::SubstituteFamily(face_on_display);
    for (size_t k = 0; k < kept.size() && list.selected < 0; ++k)
      for (const std::string& n : kept[k]->names)
        if (SameAscii(n, family)) list.selected = int(k);
  }
  return list;
}

FontListing CurrentFontList(std::string_view face_on_display) {
  const FontChoice& c = CurrentFontChoice();
  return BuildFontList(FontFamilies(), c.proportional, c.exempt_face, face_on_display);
}

std::vector<uint8_t> FontPreviewPixels(std::string_view face, bool proportional, int width, int height) {
  std::vector<uint8_t> ink(size_t(width) * height, 255);
  const int cell = 24, nominal = proportional ? 10 : 12;
  // The preview borrows the one raster font; the message renderer selects its own again afterwards.
  if (raster::Select(face, cell, nominal)) {
    auto line = [&](std::string_view text, int x, int y) {
      for (size_t i = 0; i < text.size();) {
        size_t len = CharLength(text, i);
        uint32_t code = uint8_t(text[i]);
        if (len == 2) code |= uint32_t(uint8_t(text[i + 1])) << 8;
        const int advance = raster::Extent(code);
        raster::Draw(code, ink.data(), width, height, width, x + advance / 2, y);
        x += advance;
        i += len;
        if (x >= width) break;
      }
    };
    line(face, 15, 4);
    line(Cp("文字サンプルです。１２３４"), 15, 34);
  }
  raster::Forget();
  // Black text on the button face colour.
  std::vector<uint8_t> pixels(size_t(width) * height * 3);
  for (size_t k = 0; k < ink.size(); ++k) {
    const uint8_t v = ink[k] == 0 ? 0 : 0xF0;
    pixels[3 * k] = pixels[3 * k + 1] = pixels[3 * k + 2] = v;
  }
  return pixels;
}

}  // namespace vk
