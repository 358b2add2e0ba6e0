// Pages: off-screen pictures in true colour (blue, green, red) or 8-bit with a palette, with optional alpha pages.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vk {

struct Rect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct Page {
  int32_t width = 0, height = 0;
  int32_t stride = 0;       // bytes per row, a multiple of 4
  bool persistent = false;  // survives the graphics reset
  bool is_8bit = false;
  bool owns_alpha = false;     // the alpha page is freed with this page
  int32_t draw_mode = 0;       // 0 normal, 1 additive (as a sprite source)
  uint32_t alpha = 0;          // handle of the alpha page, 0 for none; see AlphaPage()
  uint8_t* palette = nullptr;  // 8-bit pages: 256 entries of blue, green, red, 0
  uint8_t* bits = nullptr;     // first (top) row
  uint32_t handle = 0;
  Page* prev = nullptr;  // the live list, newest first
  Page* next = nullptr;
};

inline int32_t PageStride(int32_t width, bool is_8bit) {
  return is_8bit ? 4 * ((width + 3) / 4) : 4 * ((3 * width + 3) / 4);
}
inline uint8_t* Row(const Page* p, int y) { return p->bits + std::ptrdiff_t(y) * p->stride; }

// Largest side accepted for a page; larger requests are damaged data or a script's mistake.
constexpr int32_t kMaxPageSide = 32767;

// Creates a page; never returns null (out of memory ends the process with the
// engine's box). Sizes below 1 become 1, sizes above kMaxPageSide are cut.
// With clear, true colour is black and 8-bit is index 0; 8-bit pages always get the grey palette.
Page* CreatePage(int32_t width, int32_t height, bool is_8bit, bool clear, bool persistent);
// An independent copy of pixels and palette (no alpha page).
Page* CopyPage(const Page* page, bool persistent);
// Frees the page and, when it owns one, its alpha page. A persistent page is
// kept unless force is set; returns false when it was kept.
bool FreePage(Page* page, bool force);

bool IsLivePage(uint32_t handle);
Page* LookupPage(uint32_t handle);  // null unless a live page
Page* AlphaPage(const Page* page);  // the live alpha page or null
// Makes alpha (8-bit, same size) the page's alpha page; an owned previous one is freed first.
void AttachAlpha(Page* page, Page* alpha, bool owned);
void DetachAlpha(Page* page);  // forgets the alpha page without freeing it

Page* FirstLivePage();  // newest first; follow ->next
int LivePageCount();
void FreeTransientPages();
void MarkAllPersistent();
void FreeAllPages();

// Colour values: red in bits 0-7, green 8-15, blue 16-23. 8-bit pages read the
// colour of the palette entry and write the low byte as the index.
uint32_t PaletteColour(const Page* page, int index);
uint32_t ReadPixel(const Page* page, int x, int y);  // x, y inside the page
void WritePixel(Page* page, int x, int y, uint32_t colour);
void SetGreyPalette(Page* page);

// Every write to a page's pixels reports its rectangle. Frame presentation installs the handler.
using MarkDirtyHandler = void (*)(Page* page, const Rect& rect);
void SetMarkDirtyHandler(MarkDirtyHandler handler);
void MarkDirty(Page* page, const Rect& rect);
inline void MarkPageDirty(Page* page) { MarkDirty(page, Rect{0, 0, page->width, page->height}); }

// Clipping used by every drawing operation. ClipRect cuts rect to the page.
// ClipCopy moves both rectangles together for negative coordinates, then cuts
// both to their pages and to each other (equal sizes). False when nothing is left.
bool ClipRect(const Page* page, Rect& rect);
bool ClipCopy(const Page* src, Rect& src_rect, const Page* dst, int32_t& dx, int32_t& dy);

// Seams filled by the sprite and presentation code.
struct PageHooks {
  bool (*is_sprite_source)(const Page* page) = nullptr;                    // page_release refuses such pages
  Page* (*sprite_source)(uint32_t sprite_handle) = nullptr;                // get_alfapage of a sprite
  void (*front_buffer_changed)(Page* old_page, Page* new_page) = nullptr;  // target references, view
  void (*page_freed)(Page* page) = nullptr;                                // called before the memory goes
  void (*reset_sprites)() = nullptr;                                       // the sprite part of the graphics reset
  void (*mark_sprites_persistent)() = nullptr;                             // end of start-up
};
PageHooks& GetPageHooks();

// The front buffer (the page the window shows).
Page* FrontBuffer();
// Makes page the front buffer (null for none), tells presentation, marks it dirty; returns the previous one.
Page* SetFrontBufferPage(Page* page);

// End of start-up: sprites and targets, then every page, become persistent.
void MarkGraphicsPersistent();
// Loading a saved game: the sprite reset, then every transient page is freed.
void GraphicsReset();

}  // namespace vk
