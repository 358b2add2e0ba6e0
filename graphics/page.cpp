// Page creation, the live list, alpha pages, pixel access, clipping and the dirty seam.
#include "graphics/page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/gfx_report.h"
#include "graphics/handle.h"

namespace vk {
namespace {

// Creates, tracks and frees pages. CreatePage allocates the pixels and, for 8-bit pages, a
// palette, then takes a handle and links the page into the list at g_head; Destroy undoes all of
// that for the freeing calls. Alpha pages and the front buffer are remembered by handle, not
// pointer, so one that has been freed is simply no longer found. Code that draws clips first,
// changes the pixels and then reports the area through MarkDirty to the installed handler.
Page* g_head = nullptr;
int g_count = 0;
uint32_t g_front = 0;
MarkDirtyHandler g_mark_dirty = nullptr;
PageHooks g_hooks;

void* AllocBytes(size_t size) {
  // Rows are read and written with 32-byte vector loads near their ends; the
  // spare bytes keep those inside the block.
  size_t total = (size + 32 + 63) & ~size_t(63);
  // aligned_alloc wants a multiple of the alignment, hence the rounding: 100 bytes become 192.
  void* p = std::aligned_alloc(64, total);
  if (!p) OutOfMemory("malloc");
  return p;
}

void Link(Page* p) {
  p->prev = nullptr;
  p->next = g_head;
  if (g_head) g_head->prev = p;
  g_head = p;
  ++g_count;
}

void Unlink(Page* p) {
  if (p->prev)
    p->prev->next = p->next;
  else
    g_head = p->next;
  if (p->next) p->next->prev = p->prev;
  p->prev = p->next = nullptr;
  --g_count;
}

void Destroy(Page* p) {
  // The hook runs first, while the page, its handle and its pixels are still valid.
  if (g_hooks.page_freed) g_hooks.page_freed(p);
  Unlink(p);
  ReleaseHandle(p->handle);
  std::free(p->bits);
  std::free(p->palette);
  delete p;
}

}  // namespace

void SetGreyPalette(Page* page) {
  if (!page->palette) return;
  for (int i = 0; i < 256; ++i) {
    page->palette[4 * i] = page->palette[4 * i + 1] = page->palette[4 * i + 2] = uint8_t(i);
    page->palette[4 * i + 3] = 0;
  }
}

Page* CreatePage(int32_t width, int32_t height, bool is_8bit, bool clear, bool persistent) {
  // The page can be smaller or larger than asked for, so its real size has to be read from its
  // fields.
  width = std::clamp(width, 1, kMaxPageSide);
  height = std::clamp(height, 1, kMaxPageSide);
  Page* p = new Page;
  p->width = width;
  p->height = height;
  p->is_8bit = is_8bit;
  p->stride = PageStride(width, is_8bit);
  p->persistent = persistent;
  size_t size = size_t(p->stride) * size_t(height);
  p->bits = static_cast<uint8_t*>(AllocBytes(size));
  // The padding at the end of the rows and the spare bytes are always zero, so
  // that copies of whole rows never carry stale memory.
  if (clear)
    std::memset(p->bits, 0, size + 32);
  else
    std::memset(p->bits + size, 0, 32);
  if (is_8bit) {
    p->palette = static_cast<uint8_t*>(AllocBytes(1024));
    SetGreyPalette(p);
  }
  p->handle = AllocHandle(HandleKind::Page, p);
  Link(p);
  return p;
}

// Copies pixels, palette and draw mode, but not the alpha link. Equal width and depth give an
// equal stride, so the rows go over as one block, padding included.
Page* CopyPage(const Page* page, bool persistent) {
  Page* p = CreatePage(page->width, page->height, page->is_8bit, false, persistent);
  std::memcpy(p->bits, page->bits, size_t(page->stride) * page->height);
  if (page->is_8bit) std::memcpy(p->palette, page->palette, 1024);
  p->draw_mode = page->draw_mode;
  return p;
}

// False means only that a persistent page was kept for lack of force; null counts as freed.
bool FreePage(Page* page, bool force) {
  if (!page) return true;
  if (page->persistent && !force) return false;
  // Looked up before Destroy, because the page's fields are gone afterwards.
  Page* alpha = page->owns_alpha ? AlphaPage(page) : nullptr;
  if (page->handle == g_front) g_front = 0;
  Destroy(page);
  if (alpha && alpha != page) FreePage(alpha, true);
  return true;
}

bool IsLivePage(uint32_t handle) { return HandleObject(handle, HandleKind::Page) != nullptr; }
Page* LookupPage(uint32_t handle) { return static_cast<Page*>(HandleObject(handle, HandleKind::Page)); }

Page* AlphaPage(const Page* page) {
  if (!page || !page->alpha) return nullptr;
  Page* a = LookupPage(page->alpha);
  // An attached page may have been released or replaced by a page of another
  // shape since; only a matching 8-bit page counts.
  if (!a || !a->is_8bit || a->width != page->width || a->height != page->height) return nullptr;
  return a;
}

void AttachAlpha(Page* page, Page* alpha, bool owned) {
  if (page->owns_alpha) {
    Page* old = AlphaPage(page);
    page->alpha = 0;
    page->owns_alpha = false;
    // Attaching the page that is already owned must not free it, so only a different old page
    // goes.
    if (old && old != alpha) FreePage(old, true);
  }
  page->alpha = alpha ? alpha->handle : 0;
  page->owns_alpha = alpha && owned;
}

// Only drops the link: an alpha page that was owned lives on, and the caller must see to it.
void DetachAlpha(Page* page) {
  page->alpha = 0;
  page->owns_alpha = false;
}

Page* FirstLivePage() { return g_head; }
int LivePageCount() { return g_count; }

void FreeTransientPages() {
  // Freeing a page can free its alpha page, which may be the next in the list,
  // so the walk restarts after every free.
  for (bool again = true; again;) {
    again = false;
    for (Page* p = g_head; p; p = p->next)
      if (!p->persistent) {
        FreePage(p, true);
        again = true;
        break;
      }
  }
}

void MarkAllPersistent() {
  for (Page* p = g_head; p; p = p->next) p->persistent = true;
}

void FreeAllPages() {
  while (g_head) {
    Page* p = g_head;
    p->owns_alpha = false;  // the alpha page is in the list too
    if (p->handle == g_front) g_front = 0;
    Destroy(p);
  }
}

uint32_t PaletteColour(const Page* page, int index) {
  // The mask keeps the entry within the 256 of the palette. The page must have a palette, as 8-bit
  // pages do.
  const uint8_t* e = page->palette + 4 * (index & 255);
  return uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
}

uint32_t ReadPixel(const Page* page, int x, int y) {
  const uint8_t* row = Row(page, y);
  if (page->is_8bit) return PaletteColour(page, row[x]);
  const uint8_t* px = row + 3 * x;
  return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

// On an 8-bit page the low byte is stored as an index, while ReadPixel returns the palette's
// colour: with the grey palette, writing 10 reads back as 0x0A0A0A.
void WritePixel(Page* page, int x, int y, uint32_t colour) {
  uint8_t* row = Row(page, y);
  if (page->is_8bit) {
    row[x] = uint8_t(colour);
    return;
  }
  uint8_t* px = row + 3 * x;
  px[0] = uint8_t(colour >> 16);
  px[1] = uint8_t(colour >> 8);
  px[2] = uint8_t(colour);
}

void SetMarkDirtyHandler(MarkDirtyHandler handler) { g_mark_dirty = handler; }

void MarkDirty(Page* page, const Rect& rect) {
  if (page && g_mark_dirty) g_mark_dirty(page, rect);
}

bool ClipRect(const Page* page, Rect& r) {
  // Worked out in 64 bits, since script values near the int32 limits would overflow. On false, r
  // is left as it was.
  int64_t x = r.x, y = r.y, w = r.width, h = r.height;
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  w = std::min<int64_t>(w, int64_t(page->width) - x);
  h = std::min<int64_t>(h, int64_t(page->height) - y);
  if (w <= 0 || h <= 0) return false;
  r = Rect{int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
  return true;
}

bool ClipCopy(const Page* src, Rect& sr, const Page* dst, int32_t& dx, int32_t& dy) {
  int64_t sx = sr.x, sy = sr.y, w = sr.width, h = sr.height, x = dx, y = dy;
  // Cutting one side moves the other by the same amount, so pixels stay paired: sx = -10, x = 5, w
  // = 50 becomes sx = 0, x = 15, w = 40.
  if (sx < 0) w += sx, x -= sx, sx = 0;
  if (sy < 0) h += sy, y -= sy, sy = 0;
  if (x < 0) w += x, sx -= x, x = 0;
  if (y < 0) h += y, sy -= y, y = 0;
  w = std::min({w, int64_t(src->width) - sx, int64_t(dst->width) - x});
  h = std::min({h, int64_t(src->height) - sy, int64_t(dst->height) - y});
  if (w <= 0 || h <= 0) return false;
  sr = Rect{int32_t(sx), int32_t(sy), int32_t(w), int32_t(h)};
  dx = int32_t(x);
  dy = int32_t(y);
  return true;
}

PageHooks& GetPageHooks() { return g_hooks; }

Page* FrontBuffer() { return LookupPage(g_front); }

Page* SetFrontBufferPage(Page* page) {
  // Fetched before g_front changes. The hook gets both pages, and either may be null.
  Page* old = FrontBuffer();
  g_front = page ? page->handle : 0;
  if (g_hooks.front_buffer_changed) g_hooks.front_buffer_changed(old, page);
  if (page) MarkPageDirty(page);
  return old;
}

void MarkGraphicsPersistent() {
  if (g_hooks.mark_sprites_persistent) g_hooks.mark_sprites_persistent();
  MarkAllPersistent();
}

void GraphicsReset() {
  // The sprite hook runs before the pages go, so it still finds them alive.
  if (g_hooks.reset_sprites) g_hooks.reset_sprites();
  FreeTransientPages();
}

}  // namespace vk
