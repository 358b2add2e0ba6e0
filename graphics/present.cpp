// Frame presentation: sprite targets, dirty propagation, the frame update, composition, the view and painting.
#include "graphics/present.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "graphics/display.h"
#include "graphics/sprite.h"

namespace vk {
namespace {

std::vector<SpriteTarget*> g_targets;  // front to back
int32_t g_draw_lock = 0;

uint32_t (*g_system_ms)() = nullptr;
int32_t (*g_script_ms)() = nullptr;
int g_max_fps = -1;  // -1: not read yet
uint32_t g_last_frame = 0;
bool g_had_frame = false;
int32_t g_frame_clock = 0;
bool g_frame_clock_fresh = false;

// The view of the front buffer.
ViewGeometry g_view;
uint32_t g_scaled = 0;  // page handle of the scaled buffer
int32_t g_client_w = 640, g_client_h = 480;

// The window picture, used whenever the front buffer is not shown 1:1 at (0, 0).
std::vector<uint8_t> g_window;
int g_window_stride = 0;
std::vector<DirtyRect> g_pending;  // presented rectangles of this frame
bool g_pending_window = false;     // they refer to the window picture (else to the front buffer)

PresentSink g_sink = nullptr;
PresentStats g_stats;

// Page being composed: its own grid is not re-marked by what the composition writes.
uint32_t g_composing = 0;

uint32_t SystemMs() {
  if (g_system_ms) return g_system_ms();
  using namespace std::chrono;
  static const steady_clock::time_point start = steady_clock::now();
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

int32_t ScriptMs() { return g_script_ms ? g_script_ms() : static_cast<int32_t>(SystemMs()); }

bool IntersectRect(Rect& a, const Rect& b) {
  int64_t x0 = std::max<int64_t>(a.x, b.x), y0 = std::max<int64_t>(a.y, b.y);
  int64_t x1 = std::min<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
  int64_t y1 = std::min<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
  if (x0 >= x1 || y0 >= y1) return false;
  a = Rect{int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
  return true;
}

Rect Moved(const Rect& r, int64_t dx, int64_t dy) {
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  return Rect{clamp(r.x + dx), clamp(r.y + dy), r.width, r.height};
}

// Marks a rectangle on a target's grid, except on the target being composed:
// what its own composition writes is not a new change.
void MarkTargetGrid(const Page* target, const Rect& r) {
  if (target->handle == g_composing) return;
  if (SpriteTarget* t = FindTarget(target->handle)) t->grid.Mark(r.x, r.y, r.width, r.height);
}

// Whether the sprite's source is the page or has the page as its alpha page.
// Only an 8-bit page can be an alpha page, so true-colour pages need no lookup.
bool ShowsFromSource(const Sprite* s, const Page* page) {
  if (s->source == page->handle) return true;
  if (!page->is_8bit) return false;
  const Page* src = LookupPage(s->source);
  return src && src->alpha == page->handle;
}

// The sprite walk of the dirty marking. Chains of sprites can show pages on
// each other in a circle, so the depth is bounded.
void Propagate(Page* page, const Rect& r, int depth) {
  if (depth > 16) return;
  for (Sprite* s = SpriteListHead(); s; s = s->next) {
    if (s->target == page->handle) continue;
    bool from_source = ShowsFromSource(s, page);
    if (!from_source && s->picture.page != page->handle) continue;  // the sprite does not show the page
    Page* target = LookupPage(s->target);
    if (!target) continue;
    if (!s->transformed) {
      if (!from_source) continue;
      Rect part = r;  // only what the sprite shows of the page
      if (!IntersectRect(part, Rect{s->src_x, s->src_y, s->width, s->height})) continue;
      Rect moved = Moved(part, int64_t(s->x) - s->src_x, int64_t(s->y) - s->src_y);
      MarkTargetGrid(target, moved);
      Propagate(target, moved, depth + 1);
    } else if (s->picture.page == page->handle) {
      Rect moved = Moved(r, s->picture.x, s->picture.y);
      MarkTargetGrid(target, moved);
      Propagate(target, moved, depth + 1);
    } else if (from_source) {
      Rect all{0, 0, 9999, 9999};
      MarkTargetGrid(target, all);
      s->picture.rebuild_time = 0;
      Propagate(target, all, depth + 1);
    }
  }
}

void FrontBufferChanged(Page* old_page, Page* new_page) {
  if (old_page) ReleaseTargetRef(old_page->handle);
  if (new_page) {
    SpriteTarget* t = FindTarget(new_page->handle);
    if (!t) {
      t = new SpriteTarget;
      t->page = new_page->handle;
      t->grid.Reset(new_page->width, new_page->height);
      g_targets.push_back(t);  // the front buffer's target goes at the end
    }
    ++t->refs;
    g_view.view_width = new_page->width;
    g_view.view_height = new_page->height;
  }
  g_view.scroll_x = g_view.scroll_y = 0;
  g_view.script_offset_x = g_view.script_offset_y = 0;
  g_view.scale_x = g_view.scale_y = 1000;
  if (Page* sb = LookupPage(g_scaled)) FreePage(sb, true);
  g_scaled = 0;
  PaintWindow();
}

void DeleteTarget(size_t i) {
  delete g_targets[i];
  g_targets.erase(g_targets.begin() + std::ptrdiff_t(i));
}

void SendToSink(const uint8_t* pixels, int w, int h, int stride, const DirtyRect* rects, int n);

bool IdentityView(const Page* front) {
  return front && !g_view.Scaled() && !g_view.Margins() && g_view.scroll_x == 0 && g_view.scroll_y == 0 &&
         g_view.menu_offset == 0 && front->width == g_client_w && front->height == g_client_h && !front->is_8bit;
}

void EnsureWindowPicture() {
  int stride = 4 * ((3 * g_client_w + 3) / 4);
  size_t size = size_t(stride) * g_client_h;
  if (g_window_stride != stride || g_window.size() != size) {
    g_window.assign(size, 0);
    g_window_stride = stride;
  }
}

void FillWindow(int x, int y, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min<int64_t>(g_client_w, int64_t(x) + w), y1 = std::min<int64_t>(g_client_h, int64_t(y) + h);
  for (int yy = y0; yy < y1; ++yy) {
    uint8_t* p = g_window.data() + size_t(yy) * g_window_stride + size_t(x0) * 3;
    for (int xx = x0; xx < x1; ++xx, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

// Copies a rectangle of a picture page to the window picture at (wx, wy); returns the window part written.
bool CopyToWindow(const Page* pic, Rect pr, int wx, int wy, DirtyRect* out) {
  // Cut to the picture page, then to the window, keeping both sides aligned.
  Rect page_rect{0, 0, pic->width, pic->height};
  int dx = wx - pr.x, dy = wy - pr.y;
  if (!IntersectRect(pr, page_rect)) return false;
  Rect win{pr.x + dx, pr.y + dy, pr.width, pr.height};
  if (!IntersectRect(win, Rect{0, 0, g_client_w, g_client_h})) return false;
  pr = Rect{win.x - dx, win.y - dy, win.width, win.height};
  for (int y = 0; y < win.height; ++y) {
    uint8_t* d = g_window.data() + size_t(win.y + y) * g_window_stride + size_t(win.x) * 3;
    const uint8_t* s = Row(pic, pr.y + y);
    if (pic->is_8bit) {
      for (int x = 0; x < win.width; ++x) {
        const uint8_t* e = pic->palette + 4 * s[pr.x + x];
        d[3 * x] = e[0];
        d[3 * x + 1] = e[1];
        d[3 * x + 2] = e[2];
      }
    } else {
      std::memcpy(d, s + size_t(pr.x) * 3, size_t(win.width) * 3);
    }
  }
  *out = DirtyRect{win.x, win.y, win.width, win.height};
  return true;
}

}  // namespace

void InitPresentation() {
  SetMarkDirtyHandler(MarkDirtyAndPropagate);
  GetPageHooks().front_buffer_changed = FrontBufferChanged;
}

SpriteTarget* FindTarget(uint32_t page) {
  if (!page) return nullptr;
  for (SpriteTarget* t : g_targets)
    if (t->page == page) return t;
  return nullptr;
}

SpriteTarget* AcquireTarget(Page* page) {
  SpriteTarget* t = FindTarget(page->handle);
  if (t) {
    ++t->refs;
    return t;
  }
  t = new SpriteTarget;
  t->page = page->handle;
  t->refs = 1;
  t->grid.Reset(page->width, page->height);
  g_targets.insert(g_targets.begin(), t);
  return t;
}

void ReleaseTargetRef(uint32_t page) {
  if (SpriteTarget* t = FindTarget(page)) --t->refs;
}

void ForgetTargetPage(Page* page) {
  for (size_t i = 0; i < g_targets.size(); ++i)
    if (g_targets[i]->page == page->handle) {
      DeleteTarget(i);
      break;
    }
  if (page->handle == g_scaled) g_scaled = 0;
}

void DeleteUnusedTargets() {
  for (size_t i = g_targets.size(); i-- > 0;)
    if (g_targets[i]->refs <= 0 && !g_targets[i]->persistent) DeleteTarget(i);
}

void MarkTargetsPersistent() {
  for (SpriteTarget* t : g_targets) t->persistent = true;
}

int TargetCount() { return int(g_targets.size()); }
const std::vector<SpriteTarget*>& TargetList() { return g_targets; }

void FreeAllTargets() {
  for (SpriteTarget* t : g_targets) delete t;
  g_targets.clear();
}

void ResetPresentation() {
  DeleteUnusedTargets();
  if (Page* front = FrontBuffer()) {
    if (!FindTarget(front->handle)) {
      SpriteTarget* t = new SpriteTarget;
      t->page = front->handle;
      t->refs = 1;
      t->grid.Reset(front->width, front->height);
      g_targets.push_back(t);
    }
  }
  g_draw_lock = 0;
}

void MarkDirtyAndPropagate(Page* page, const Rect& rect) {
  if (g_draw_lock != 0 || !page) return;
  if (page->handle != g_composing)
    if (SpriteTarget* t = FindTarget(page->handle)) t->grid.Mark(rect.x, rect.y, rect.width, rect.height);
  Propagate(page, rect, 0);
}

// ---- Frame rate and the frame update ---------------------------------------------------

void SetPresentationClocks(uint32_t (*system_ms)(), int32_t (*script_ms)()) {
  g_system_ms = system_ms;
  g_script_ms = script_ms;
  g_had_frame = false;
}

void SetMaxFps(int value) { g_max_fps = value; }

int ReadMaxFpsSetting();  // presentation calls: the MAX_FPS setting

bool FrameDue(bool force) {
  if (g_max_fps < 0) g_max_fps = ReadMaxFpsSetting();
  if (g_draw_lock != 0) return false;
  uint32_t now = SystemMs();
  if (!force && g_had_frame) {
    int64_t diff = std::llabs(int64_t(int32_t(now - g_last_frame)));
    if (diff < FrameInterval(g_max_fps)) return false;
  }
  g_last_frame = now;
  g_had_frame = true;
  g_frame_clock = ScriptMs();
  g_frame_clock_fresh = true;
  return true;
}

namespace {
bool FrameHasWork() {
  if (!g_pending.empty()) return true;
  for (const SpriteTarget* t : g_targets)
    if (t->grid.dirty || (t->refs == 0 && !t->persistent)) return true;
  for (const Sprite* s = SpriteListHead(); s; s = s->next)
    if (SpriteStepPending(s)) return true;
  return DisplayFrameStepWanted();
}
}  // namespace

int FrameDeadline() {
  if (g_draw_lock != 0 || !FrameHasWork()) return -1;
  if (!g_had_frame) return 0;
  if (g_max_fps < 0) g_max_fps = ReadMaxFpsSetting();
  int64_t since = std::llabs(int64_t(int32_t(SystemMs() - g_last_frame)));
  int64_t left = FrameInterval(g_max_fps) - since;
  return left <= 0 ? 0 : int(left);
}

void FrameUpdate() {
  int32_t now = g_frame_clock_fresh ? g_frame_clock : ScriptMs();
  g_frame_clock_fresh = false;
  ++g_stats.frames;
  Page* front = FrontBuffer();
  uint32_t front_handle = front ? front->handle : 0;
  // Off-screen targets first, so that sprites showing them on the front buffer
  // see their new pixels in the same frame.
  for (Sprite* s = SpriteListHead(); s; s = s->next)
    if (s->target != front_handle) StepSprite(s, now);
  if (g_draw_lock == 0) {
    std::vector<SpriteTarget*> offscreen;
    for (SpriteTarget* t : g_targets)
      if (t->page != front_handle) offscreen.push_back(t);
    for (SpriteTarget* t : offscreen)
      if (FindTarget(t->page) == t) ComposeTarget(t);
  }
  for (Sprite* s = SpriteListHead(); s; s = s->next)
    if (s->target == front_handle) StepSprite(s, now);
  if (g_draw_lock == 0 && front) {
    if (SpriteTarget* t = FindTarget(front_handle)) ComposeTarget(t);
    FlushPresentation();
  }
  DeleteUnusedTargets();
  DisplayFrameStep();
}

namespace {

// One sprite's drawing on a target, resolved once per composition.
struct DrawItem {
  const Page* src;
  const Page* src_alpha;  // its alpha page, or null
  Rect sr;                // source rectangle (unclipped)
  int64_t dx, dy;         // where its top-left lands
  int64_t right, bottom;  // and its far edges
  int32_t t;
  bool alpha_known;
};

// The target's items, bottom first, in one walk over the sprites; *shown tells
// whether some sprite shows the target's page on another target.
void CollectDrawItems(const Page* target, std::vector<DrawItem>& items, bool* shown) {
  items.clear();
  bool is_shown = false;
  for (Sprite* s = SpriteListTail(); s; s = s->prev) {
    if (s->target != target->handle) {
      if (shown && !is_shown) is_shown = s->picture.page == target->handle || ShowsFromSource(s, target);
      continue;
    }
    if (!SpriteVisible(s)) continue;
    DrawItem it;
    if (s->transformed && s->picture.rebuild_time != 0 && (it.src = LookupPage(s->picture.page))) {
      it.sr = Rect{0, 0, s->picture.width, s->picture.height};
      it.dx = s->picture.x;
      it.dy = s->picture.y;
    } else {
      it.src = LookupPage(s->source);
      if (!it.src) continue;
      it.sr = Rect{s->src_x, s->src_y, s->width, s->height};
      it.dx = s->transformed ? int64_t(s->x) - s->width / 2 : s->x;
      it.dy = s->transformed ? int64_t(s->y) - s->height / 2 : s->y;
    }
    it.src_alpha = nullptr;  // looked up when the item is first drawn
    it.alpha_known = false;
    it.right = it.dx + std::max(it.sr.width, 0);
    it.bottom = it.dy + std::max(it.sr.height, 0);
    it.t = s->transparency;
    items.push_back(it);
  }
  if (shown) *shown = is_shown;
}

// One item's part of a composed rectangle, clipped to both pages.
struct DrawPart {
  const DrawItem* item;
  Rect sr;
  int32_t x, y;
};

// Cache lines of the rows of a rectangle (bpp bytes a pixel), brought in ahead
// of the drawing; returns how many were asked for.
size_t PrefetchRows(const Page* p, const Rect& r, int bpp, bool write) {
  size_t lines = 0;
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* row = Row(p, r.y + y) + size_t(r.x) * bpp;
    uintptr_t a = reinterpret_cast<uintptr_t>(row) & ~uintptr_t(63);
    uintptr_t end = reinterpret_cast<uintptr_t>(row) + size_t(r.width) * bpp;
    for (; a < end; a += 64, ++lines) {
      if (write)
        __builtin_prefetch(reinterpret_cast<const void*>(a), 1);
      else
        __builtin_prefetch(reinterpret_cast<const void*>(a), 0);
    }
  }
  return lines;
}

// Small areas (a few dirty cells) read rows from many pages that earlier work
// has often pushed out of the cache: asking for all of them before drawing
// lets the memory fetch them together instead of one row after another.
// Larger areas stream well without it and would not fit the first-level cache.
constexpr int64_t kPrefetchBytes = 16384;

// Draws the items (bottom first) over r; only the part inside r is drawn.
void ComposeItems(Page* target, std::vector<DrawItem>& items, const Rect& r) {
  static std::vector<DrawPart> parts;
  parts.clear();
  const int tb = target->is_8bit ? 1 : 3;
  int64_t bytes = int64_t(r.width) * r.height * tb;
  const int64_t rx1 = int64_t(r.x) + r.width, ry1 = int64_t(r.y) + r.height;
  for (DrawItem& it : items) {
    // Most items miss a small area: two comparisons each way tell.
    if (it.dx >= rx1 || it.right <= r.x || it.dy >= ry1 || it.bottom <= r.y) continue;
    Rect d = Moved(Rect{0, 0, it.sr.width, it.sr.height}, it.dx, it.dy);
    if (!IntersectRect(d, r)) continue;
    Rect sr{int32_t(it.sr.x + (d.x - it.dx)), int32_t(it.sr.y + (d.y - it.dy)), d.width, d.height};
    int32_t px = d.x, py = d.y;
    if (!ClipCopy(it.src, sr, target, px, py)) continue;
    if (!it.alpha_known) {
      it.src_alpha = AlphaPage(it.src);
      it.alpha_known = true;
    }
    parts.push_back(DrawPart{&it, sr, px, py});
    bytes += int64_t(sr.width) * sr.height * ((it.src->is_8bit ? 1 : 3) + (it.src_alpha ? 1 : 0));
  }
  if (bytes <= kPrefetchBytes) {
    Rect tr = r;
    if (ClipRect(target, tr)) PrefetchRows(target, tr, tb, true);
    for (const DrawPart& p : parts) {
      PrefetchRows(p.item->src, p.sr, p.item->src->is_8bit ? 1 : 3, false);
      if (p.item->src_alpha) PrefetchRows(p.item->src_alpha, p.sr, 1, false);
    }
  }
  Page* target_alpha = AlphaPage(target);
  for (const DrawPart& p : parts)
    DrawSpritePart(p.item->src, p.item->src_alpha, p.sr, target, target_alpha, p.x, p.y, p.item->t);
}

}  // namespace

void ComposeTarget(SpriteTarget* target) {
  Page* page = LookupPage(target->page);
  if (!page || !target->grid.dirty) return;
  bool is_front = page == FrontBuffer();
  bool shown = false;
  uint32_t saved = g_composing;
  g_composing = page->handle;
  static std::vector<DrawItem> items;
  CollectDrawItems(page, items, &shown);
  // Runs are composed one cell row at a time: the row of the target stays in the
  // processor's cache while every sprite over it is blended.
  target->grid.TakeRuns([&](const DirtyRect& run) {
    Rect r{run.x, run.y, run.width, run.height};
    ComposeItems(page, items, r);
    ++g_stats.runs;
    g_stats.composed_pixels += uint64_t(r.width) * uint64_t(r.height);
    if (is_front) PresentRect(r);
    // Sprites that show this page elsewhere see the new pixels.
    if (shown) Propagate(page, r, 0);
  });
  g_composing = saved;
}

void ComposeRect(Page* target, const Rect& r) {
  std::vector<DrawItem> items;
  CollectDrawItems(target, items, nullptr);
  ComposeItems(target, items, r);
}

// ---- Draw lock ----------------------------------------------------------------------

int32_t DrawLockCount() { return g_draw_lock; }
void DrawLock() { ++g_draw_lock; }
void DrawUnlock() { --g_draw_lock; }

// ---- View and presenting ----------------------------------------------------------------

const ViewGeometry& View() { return g_view; }

void SetClientArea(int32_t width, int32_t height) {
  g_client_w = std::clamp(width, 1, kMaxPageSide);
  g_client_h = std::clamp(height, 1, kMaxPageSide);
  SetSpriteClientArea(g_client_w, g_client_h);
}
int32_t ClientAreaWidth() { return g_client_w; }
int32_t ClientAreaHeight() { return g_client_h; }

Page* ScaledBuffer() { return LookupPage(g_scaled); }

void RescaleIntoView(const Page* front, Page* scaled, const Rect& source, const Rect& s, int32_t scale_x,
                     int32_t scale_y);
namespace {
// Rescales a rectangle of the front buffer into the scaled buffer and presents that part.
void PresentScaled(Page* front, Page* scaled, const Rect& r);
// The part of the front buffer the unscaled view shows.
Rect ShownArea(const Page* front) {
  Rect v{g_view.scroll_x, g_view.scroll_y, g_view.view_width, g_view.view_height};
  if (!ClipRect(front, v)) return Rect{0, 0, 0, 0};
  return v;
}
}  // namespace

void SetView(int32_t scroll_x, int32_t scroll_y, int32_t width, int32_t height, int32_t scale_x, int32_t scale_y) {
  g_view.scroll_x = scroll_x;
  g_view.scroll_y = scroll_y;
  g_view.view_width = std::clamp(width, 1, kMaxPageSide);
  g_view.view_height = std::clamp(height, 1, kMaxPageSide);
  // Scales are kept within 1 % ... 8000 % so that the scaled buffer stays a page.
  if (scale_x != -1) g_view.scale_x = std::clamp(scale_x, 10, 80000);
  if (scale_y != -1) g_view.scale_y = std::clamp(scale_y, 10, 80000);
  Page* sb = LookupPage(g_scaled);
  if (!g_view.Scaled()) {
    if (sb) FreePage(sb, true);
    g_scaled = 0;
  } else {
    // The scaled buffer never needs to be much larger than the window: at most
    // eight times the client area each way (a script's huge view stays a report-free no-op
    // instead of a multi-gigabyte page).
    int w = std::clamp(g_view.ScaledWidth(), 1, std::min(kMaxPageSide, 8 * g_client_w));
    int h = std::clamp(g_view.ScaledHeight(), 1, std::min(kMaxPageSide, 8 * g_client_h));
    if (!sb || sb->width != w || sb->height != h) {
      if (sb) FreePage(sb, true);
      sb = CreatePage(w, h, false, true, true);
      g_scaled = sb->handle;
    }
    if (Page* front = FrontBuffer()) PresentScaled(front, sb, Rect{0, 0, front->width, front->height});
    g_pending.clear();
  }
  PaintWindow();
}

void SetScriptOffsets(int32_t x, int32_t y) {
  g_view.script_offset_x = x;
  g_view.script_offset_y = y;
  PaintWindow();
}

void SetDisplayOffsets(int32_t x, int32_t y) {
  g_view.display_offset_x = x;
  g_view.display_offset_y = y;
  PaintWindow();
}

void SetMenuOffset(int32_t height) {
  g_view.menu_offset = height;
  PaintWindow();
}

void SetViewZoom(float factor) {
  int s = std::clamp(ZoomScale(factor), 10, 80000);
  // The zoom keeps the middle of the client area in place.
  int32_t sx = int32_t((int64_t(g_client_w) - int64_t(g_client_w) * 1000 / s) / 2);
  int32_t sy = int32_t((int64_t(g_client_h) - int64_t(g_client_h) * 1000 / s) / 2);
  SetView(sx, sy, g_client_w, g_client_h, s, s);
}

void WindowToPage(int32_t* x, int32_t* y) {
  *x = g_view.WindowToPageX(*x);
  *y = g_view.WindowToPageY(*y);
}

void PageToWindow(int32_t* x, int32_t* y) {
  *x = g_view.PageToWindowX(*x);
  *y = g_view.PageToWindowY(*y);
}

const std::vector<uint8_t>& WindowPictureBuffer() { return g_window; }

void SetPresentSink(PresentSink sink) { g_sink = sink; }
PresentStats& GetPresentStats() { return g_stats; }

void PresentSinkDefault(const uint8_t* pixels, int w, int h, int stride, const DirtyRect* rects, int n);

namespace {
void SendToSink(const uint8_t* pixels, int w, int h, int stride, const DirtyRect* rects, int n) {
  if (n <= 0) return;
  ++g_stats.flushes;
  for (int i = 0; i < n; ++i) g_stats.presented_pixels += uint64_t(rects[i].width) * uint64_t(rects[i].height);
  if (g_sink)
    g_sink(pixels, w, h, stride, rects, n);
  else
    PresentSinkDefault(pixels, w, h, stride, rects, n);
}

void PresentScaled(Page* front, Page* scaled, const Rect& r) {
  DirtyRect s = g_view.ScaledRect(DirtyRect{r.x, r.y, r.width, r.height});
  Rect grown{r.x - 1, r.y - 1, r.width + 2, r.height + 2};
  Rect whole{s.x, s.y, s.width, s.height};
  Rect sr = whole;
  if (!ClipRect(scaled, sr)) return;
  RescaleIntoView(front, scaled, grown, whole, g_view.scale_x, g_view.scale_y);
  DirtyRect out;
  EnsureWindowPicture();
  if (CopyToWindow(scaled, sr, sr.x + g_view.PictureLeft(), sr.y + g_view.PictureTop(), &out)) {
    g_pending.push_back(out);
  }
}
}  // namespace

void PresentRect(const Rect& r) {
  Page* front = FrontBuffer();
  if (!front) return;
  if (Page* scaled = LookupPage(g_scaled)) {
    if (!g_pending_window) g_pending.clear();
    g_pending_window = true;
    PresentScaled(front, scaled, r);
    return;
  }
  if (IdentityView(front)) {
    if (g_pending_window) {  // the view changed within the frame: repaint it whole
      PaintWindow();
      return;
    }
    Rect c = r;
    if (!ClipRect(front, c)) return;
    g_pending.push_back(DirtyRect{c.x, c.y, c.width, c.height});
    return;
  }
  if (!g_pending_window) g_pending.clear();
  g_pending_window = true;
  EnsureWindowPicture();
  Rect c = r;
  Rect shown = ShownArea(front);
  if (!IntersectRect(c, shown)) return;
  DirtyRect out;
  if (CopyToWindow(front, c, c.x + g_view.PictureLeft(), c.y + g_view.PictureTop(), &out)) g_pending.push_back(out);
}

void FlushPresentation() {
  if (g_pending.empty()) return;
  if (g_pending_window) {
    SendToSink(g_window.data(), g_client_w, g_client_h, g_window_stride, g_pending.data(), int(g_pending.size()));
  } else if (Page* front = FrontBuffer()) {
    SendToSink(front->bits, front->width, front->height, front->stride, g_pending.data(), int(g_pending.size()));
  }
  g_pending.clear();
}

void PaintWindow() {
  g_pending.clear();
  Page* front = FrontBuffer();
  if (front && IdentityView(front)) {
    g_pending_window = false;
    DirtyRect all{0, 0, front->width, front->height};
    SendToSink(front->bits, front->width, front->height, front->stride, &all, 1);
    return;
  }
  g_pending_window = true;
  EnsureWindowPicture();
  DirtyRect all{0, 0, g_client_w, g_client_h};
  if (!front) {
    FillWindow(0, 0, g_client_w, g_client_h, 255, 255, 255);
    SendToSink(g_window.data(), g_client_w, g_client_h, g_window_stride, &all, 1);
    return;
  }
  Page* scaled = LookupPage(g_scaled);
  const Page* pic = scaled ? scaled : front;
  int left = g_view.PictureLeft(), top = g_view.PictureTop();
  Rect shown = scaled ? Rect{0, 0, scaled->width, scaled->height} : ShownArea(front);
  // The picture's place in the window: its shown part from its top-left.
  int pl = left + shown.x, pt = top + shown.y;
  FillWindow(0, 0, g_client_w, g_client_h, 0, 0, 0);
  if (!g_view.Margins()) FillWindow(pl, pt + shown.height, shown.width, g_client_h, 192, 192, 192);  // band below
  DirtyRect out;
  if (shown.width > 0) CopyToWindow(pic, shown, pl, pt, &out);
  SendToSink(g_window.data(), g_client_w, g_client_h, g_window_stride, &all, 1);
}

}  // namespace vk
