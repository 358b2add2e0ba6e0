// Thumbnails: the four-sample reduction of a page, drawing a thumbnail onto a page and reading one from a slot file.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/report.h"
#include "graphics/page.h"
#include "savedata/saveload.h"
#include "savedata/savedata.h"

namespace vk {
namespace {

// The byte sum of four samples of one cell, divided by four, for a cell of cw x ch at (cx, cy).
// Samples outside the page are moved to its edge.
void Sample(const Page* p, int cx, int cy, int cw, int ch, uint8_t out[3]) {
  const int off[4][2] = {{cw / 5, ch / 5}, {2 * cw / 5, 3 * ch / 5}, {3 * cw / 5, 4 * ch / 5}, {4 * cw / 5, 2 * ch / 5}};
  int sum[3] = {0, 0, 0};
  for (const auto& o : off) {
    int x = cx + o[0], y = cy + o[1];
    if (x < 0) x = 0;
    if (x >= p->width) x = p->width - 1;
    if (y < 0) y = 0;
    if (y >= p->height) y = p->height - 1;
    const uint8_t* px = Row(p, y) + size_t(x) * 3;
    for (int c = 0; c < 3; ++c) sum[c] += px[c];
  }
  for (int c = 0; c < 3; ++c) out[c] = uint8_t(sum[c] / 4);
}

// Reduces the rectangle (sx, sy, sw, sh) of the page to tw x th pixels.
std::vector<uint8_t> Reduce(const Page* p, int sx, int sy, int sw, int sh, int tw, int th) {
  std::vector<uint8_t> out(size_t(tw) * size_t(th) * 3);
  int cw = sw / tw, ch = sh / th;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x)
      Sample(p, sx + int(int64_t(x) * sw / tw), sy + int(int64_t(y) * sh / th), cw, ch,
             &out[(size_t(y) * tw + x) * 3]);
  return out;
}
bool Usable(const Page* p) { return p && !p->is_8bit && p->bits && p->width > 0 && p->height > 0; }
}  // namespace

bool CaptureThumbnail(const Page* page, int width, int height) {
  if (!SnapshotEnabled()) return false;
  if (!Usable(page) || width <= 0 || height <= 0 || width > kThumbnailMaxSide || height > kThumbnailMaxSide)
    return false;
  std::vector<uint8_t> px = Reduce(page, 0, 0, page->width, page->height, width, height);
  SetThumbnail(width, height, px.data());
  return true;
}

bool MakeThumbnail(const Page* src, int x, int y, int w, int h, Page* dst, int dx, int dy, int tw, int th) {
  if (!Usable(src) || !Usable(dst) || tw <= 0 || th <= 0 || tw > kThumbnailMaxSide || th > kThumbnailMaxSide ||
      w <= 0 || h <= 0)
    return false;
  std::vector<uint8_t> px = Reduce(src, x, y, w, h, tw, th);
  return DrawThumbnail(dst, dx, dy, tw, th, px.data());
}

bool DrawThumbnail(Page* page, int x, int y, int width, int height, const uint8_t* pixels) {
  if (!Usable(page) || width <= 0 || height <= 0 || !pixels) return false;
  Rect r{x, y, width, height};
  if (!ClipRect(page, r) || r.width <= 0 || r.height <= 0) return false;
  for (int row = 0; row < r.height; ++row) {
    const uint8_t* from = pixels + (size_t(r.y - y + row) * width + size_t(r.x - x)) * 3;
    std::memcpy(Row(page, r.y + row) + size_t(r.x) * 3, from, size_t(r.width) * 3);
  }
  MarkDirty(page, r);
  return true;
}

bool ReadSlotThumbnail(int slot, int* width, int* height, std::string* pixels) {
  std::string path = HostPath(DataPath(SlotPath(slot).c_str()));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t head[save_header::kThumbHeight + 4];
  bool ok = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, kSaveSignature, 16) == 0;
  int w = ok ? GetI32(head + save_header::kThumbWidth) : 0;
  int h = ok ? GetI32(head + save_header::kThumbHeight) : 0;
  ok = ok && w > 0 && h > 0 && w <= kThumbnailMaxSide && h <= kThumbnailMaxSide &&
       std::fseek(f, long(kSaveHeaderSize), SEEK_SET) == 0;
  if (ok) {
    pixels->assign(size_t(w) * size_t(h) * 3, '\0');
    ok = std::fread(pixels->data(), 1, pixels->size(), f) == pixels->size();
  }
  std::fclose(f);
  if (!ok) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace vk
