// The sprite list: creation and release, tracks and the time step, stacking, hiding, reset and persistence.
#include "graphics/sprite.h"

#include <algorithm>
#include <cmath>

#include "graphics/handle.h"
#include "graphics/present.h"

namespace vk {
namespace {

// Positions wrap like the 32-bit machine words they are: scripts may pass any
// value, and the end of a movement is exactly where it was sent.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Saturates, because casting an out-of-range double to an integer is undefined in C++. In range,
// the fraction is cut towards zero: 12.9 gives 12 and -0.5 gives 0.
int32_t Clamp32(double v) {
  if (!(v >= double(INT32_MIN))) return INT32_MIN;  // NaN too
  if (v >= double(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Head and tail are both null or both set. The link helpers leave g_count alone, so restacking
// does not change it; CreateSprite and DestroySprite do.
Sprite* g_head = nullptr;
Sprite* g_tail = nullptr;
int g_count = 0;
int32_t g_client_width = 640, g_client_height = 480;

void LinkAtHead(Sprite* s) {
  s->prev = nullptr;
  s->next = g_head;
  if (g_head) g_head->prev = s;
  g_head = s;
  if (!g_tail) g_tail = s;
}

void LinkAtTail(Sprite* s) {
  s->next = nullptr;
  s->prev = g_tail;
  if (g_tail) g_tail->next = s;
  g_tail = s;
  if (!g_head) g_head = s;
}

// Clears the links of s at the end, so a caller that may have to put s back must save its
// neighbours first, as MoveNextTo does.
void Unlink(Sprite* s) {
  if (s->prev)
    s->prev->next = s->next;
  else
    g_head = s->next;
  if (s->next)
    s->next->prev = s->prev;
  else
    g_tail = s->prev;
  s->prev = s->next = nullptr;
}

// Puts s just before (above) other; other stays linked.
void LinkAbove(Sprite* s, Sprite* other) {
  s->next = other;
  s->prev = other->prev;
  if (other->prev)
    other->prev->next = s;
  else
    g_head = s;
  other->prev = s;
}

void LinkBelow(Sprite* s, Sprite* other) {
  s->prev = other;
  s->next = other->next;
  if (other->next)
    other->next->prev = s;
  else
    g_tail = s;
  other->next = s;
}

bool SpriteUsesSource(const Sprite* except, uint32_t page) {
  for (Sprite* s = g_head; s; s = s->next)
    if (s != except && s->source == page) return true;
  return false;
}

void FreePicturePage(Sprite* s) {
  if (Page* p = LookupPage(s->picture.page)) FreePage(p, true);
  s->picture = SpritePicture{};
}

// Frees what the sprite owns and forgets it. The owned source page goes with it
// unless another sprite still shows that page; that sprite then owns it.
void DestroySprite(Sprite* s, bool at_exit) {
  // The private picture page belongs to this sprite alone, so it is freed without looking for
  // other users.
  FreePicturePage(s);
  if (s->owns_source) {
    Sprite* heir = nullptr;
    // If A owns page 7 and B also shows it, destroying A makes B the owner and page 7 stays;
    // destroying B later frees it.
    for (Sprite* o = g_head; o && !heir; o = o->next)
      if (o != s && o->source == s->source) heir = o;
    if (heir) {
      heir->owns_source = true;
    } else if (Page* p = LookupPage(s->source)) {
      FreePage(p, at_exit || !p->persistent);
    }
  }
  Unlink(s);
  --g_count;
  // Gives back the reference that CreateSprite took with AcquireTarget.
  ReleaseTargetRef(s->target);
  ReleaseHandle(s->handle);
  delete s;
}

// Clears the states only. The key lists stay, and so do the transparency, angle and scale reached
// so far.
void StopTracks(Sprite* s) {
  s->move.state = 0;
  s->frames.state = 0;
  s->alpha.state = 0;
  s->rotation.state = 0;
  s->xscale.state = 0;
  s->yscale.state = 0;
}

// Page seams.
bool IsSpriteSourceHook(const Page* page) { return page && SpriteUsesSource(nullptr, page->handle); }

Page* SpriteSourceHook(uint32_t handle) {
  Sprite* s = LookupSprite(handle);
  return s ? LookupPage(s->source) : nullptr;
}

void PageFreedHook(Page* page) {
  for (Sprite* s = g_head; s; s = s->next) {
    // Clearing the picture also sets rebuild_time to 0, so the next step of a visible transformed
    // sprite builds a new one.
    if (s->picture.page == page->handle) s->picture = SpritePicture{};
    // The source handle stays in the sprite, but ownership must end here, or DestroySprite would
    // go on to free or hand over a page that is already gone.
    if (s->source == page->handle) s->owns_source = false;
  }
  ForgetTargetPage(page);
}

}  // namespace

// The page code reaches the sprites through these function pointers, so they must be set before it
// needs them; StartGraphics registers the sprite calls before it creates the screen page.
void InitSprites() {
  PageHooks& h = GetPageHooks();
  h.is_sprite_source = IsSpriteSourceHook;
  h.sprite_source = SpriteSourceHook;
  h.page_freed = PageFreedHook;
  h.reset_sprites = ResetSprites;
  h.mark_sprites_persistent = MarkSpritesPersistent;
  InitPresentation();
}

Sprite* LookupSprite(uint32_t handle) { return static_cast<Sprite*>(HandleObject(handle, HandleKind::Sprite)); }
Sprite* SpriteListHead() { return g_head; }
Sprite* SpriteListTail() { return g_tail; }
int SpriteCount() { return g_count; }

void SetSpriteClientArea(int32_t width, int32_t height) {
  g_client_width = std::max(width, 1);
  g_client_height = std::max(height, 1);
}

Sprite* CreateSprite(Page* source, int32_t x, int32_t y, int32_t w, int32_t h, Page* target, bool transformed,
                     int32_t now) {
  // The handle of the present front buffer is stored, so a later change of front buffer does not
  // alter this field. With no front buffer the target is 0.
  if (!target) target = FrontBuffer();
  Sprite* s = new Sprite;
  s->handle = AllocHandle(HandleKind::Sprite, s);
  s->source = source ? source->handle : 0;
  s->src_x = s->default_src_x = x;
  s->src_y = s->default_src_y = y;
  // Width and height are at least 1; SelectSpriteCell divides by the width.
  s->width = std::max(w, 1);
  s->height = std::max(h, 1);
  s->target = target ? target->handle : 0;
  s->group = s->handle;
  s->transformed = transformed;
  s->frames.start = now;
  s->alpha.start = now;
  // New sprites start on top. Nothing is marked dirty, since the position is still kSpriteAway.
  LinkAtHead(s);
  ++g_count;
  if (target) AcquireTarget(target);
  return s;
}

void ReleaseSprite(Sprite* s) {
  // Must come before the sprite is destroyed, because the mark needs its target and area. After
  // DestroySprite the pointer is dead.
  MarkSpriteDirty(s);
  // A persistent sprite stays in the list with its source page: it lives on
  // through every reset, so its page must live on too.
  if (s->persistent) return;
  DestroySprite(s, false);
}

// Persistent sprites go too. The loop ends because DestroySprite unlinks the head it is given.
void FreeAllSprites() {
  while (g_head) DestroySprite(g_head, true);
}

bool SpriteHidden(const Sprite* s) { return s->hide_count < 0; }
bool SpriteVisible(const Sprite* s) { return s->hide_count >= 0 && s->transparency < 255; }

// Both tests are needed: a dropped picture can still have its page, and a page handle can outlive
// its page.
static bool HasPicture(const Sprite* s) { return s->picture.rebuild_time != 0 && LookupPage(s->picture.page); }

Rect SpriteArea(const Sprite* s) {
  if (!s->transformed) return Rect{s->x, s->y, s->width, s->height};
  if (HasPicture(s)) return Rect{s->picture.x, s->picture.y, s->picture.width, s->picture.height};
  // Without a picture, the position of a transformed sprite is its centre, and the half size is an
  // integer division: x 100 and width 33 give a left edge of 100 - 16 = 84.
  return Rect{Clamp32(double(s->x) - s->width / 2), Clamp32(double(s->y) - s->height / 2), s->width, s->height};
}

void MarkSpriteDirty(Sprite* s) {
  if (Page* t = LookupPage(s->target)) MarkDirty(t, SpriteArea(s));
}

void DropSpritePicture(Sprite* s) {
  // The old picture is no longer drawn where it was: that area must be recomposed.
  if (HasPicture(s)) MarkSpriteDirty(s);
  s->picture.rebuild_time = 0;
}

void StartSpriteMove(Sprite* s, int32_t x, int32_t y, int32_t time, int32_t now) {
  int32_t sx = s->x, sy = s->y;
  // A movement of duration 0 lands only at the next step: start from where it goes.
  if (s->move.state != 0 && s->move.duration == 0) {
    // Sent from 10 to 50 with time 0 and then to 80 before any step, the sprite starts the second
    // movement at 50 with a delta of 30.
    sx = Wrap(int64_t(s->move.start_x) + s->move.delta_x);
    sy = Wrap(int64_t(s->move.start_y) + s->move.delta_y);
  }
  MarkSpriteDirty(s);
  s->move.start_x = sx;
  s->move.start_y = sy;
  // The delta may wrap, but the end stays exact: from -2000000000 to 2000000000 it is -294967296,
  // and adding that to the start wraps back to 2000000000.
  s->move.delta_x = Wrap(int64_t(x) - sx);
  s->move.delta_y = Wrap(int64_t(y) - sy);
  s->move.duration = time;
  // Time 0 is no special case here: the sprite counts as moving until UpdateSpriteMove lands it.
  s->move.state = 1;
  s->move.start = now;
}

namespace {
// Position of the movement at clock now; arrived is set when it is over.
void MovePosition(const SpriteMove& m, int32_t now, int32_t* x, int32_t* y, bool* arrived) {
  int64_t t = ClockDiff(now, m.start);
  // A clock reading before the start counts as the start.
  if (t < 0) t = 0;
  *arrived = false;
  if (t >= m.duration) {
    *arrived = true;
    t = m.duration;
  }
  // Zero and negative durations have arrived at once; returning here also keeps the division below
  // away from 0.
  if (m.duration <= 0) {
    *x = Wrap(int64_t(m.start_x) + m.delta_x);
    *y = Wrap(int64_t(m.start_y) + m.delta_y);
    return;
  }
  // delta x t is exact in a double and the one division rounds once, so a step that
  // lands on a whole pixel gives that pixel (t / duration first could fall just short).
  auto along = [&](int32_t start, int32_t delta) {
    // From 100 with delta 50 and duration 200, t = 80 gives 100 + 50 * 80 / 200 = 120.
    return Clamp32(start + double(delta) * double(t) / double(m.duration));
  };
  *x = *arrived ? Wrap(int64_t(m.start_x) + m.delta_x) : along(m.start_x, m.delta_x);
  *y = *arrived ? Wrap(int64_t(m.start_y) + m.delta_y) : along(m.start_y, m.delta_y);
}
}  // namespace

void UpdateSpriteMove(Sprite* s, int32_t now) {
  if (s->move.state != 1) return;
  int32_t x, y;
  bool arrived;
  MovePosition(s->move, now, &x, &y, &arrived);
  // Set before the test for an unchanged position, so that a movement to where the sprite already
  // stands also ends.
  if (arrived) s->move.state = 2;
  if (x == s->x && y == s->y) return;
  if (s->transformed) {
    s->x = x;
    s->y = y;
    // The old area comes from the picture's own rectangle, so changing x and y first does no harm
    // to the mark.
    DropSpritePicture(s);
  } else {
    // A plain sprite's area follows x and y directly, so it is marked once at the old place and
    // once at the new one.
    MarkSpriteDirty(s);
    s->x = x;
    s->y = y;
    MarkSpriteDirty(s);
  }
}

// Computes the position for the given clock, which can be ahead of s->x, since that changes only
// at a step. When not moving, it gives the end of the last movement, which is 0 for a sprite that
// was never moved.
int32_t SpritePosX(const Sprite* s, int32_t now) {
  if (s->move.state == 1) {
    int32_t x, y;
    bool arrived;
    MovePosition(s->move, now, &x, &y, &arrived);
    return x;
  }
  return Wrap(int64_t(s->move.start_x) + s->move.delta_x);
}

int32_t SpritePosY(const Sprite* s, int32_t now) {
  if (s->move.state == 1) {
    int32_t x, y;
    bool arrived;
    MovePosition(s->move, now, &x, &y, &arrived);
    return y;
  }
  return Wrap(int64_t(s->move.start_y) + s->move.delta_y);
}

void SelectSpriteCell(Sprite* s, int32_t cell) {
  int32_t nx, ny;
  // Cell -2 restores the source position given at creation.
  if (cell == -2) {
    nx = s->default_src_x;
    ny = s->default_src_y;
  } else {
    Page* src = LookupPage(s->source);
    // Cells are counted row by row from the page's top left corner. With a page 256 wide and a 64
    // x 48 sprite, k is 4 and cell 6 is column 2, row 1: source position (128, 48).
    int32_t k = src ? std::max(1, src->width / s->width) : 1;
    nx = static_cast<int32_t>(static_cast<int64_t>(s->width) * (cell % k));
    ny = static_cast<int32_t>(static_cast<int64_t>(s->height) * (cell / k));
  }
  // StepSprite selects the cell again at each step of a running track, so an unchanged cell must
  // not cause a redraw or a rebuild.
  if (nx == s->src_x && ny == s->src_y) return;
  s->src_x = nx;
  s->src_y = ny;
  if (s->transformed)
    DropSpritePicture(s);
  else
    MarkSpriteDirty(s);
}

void StartSpriteRotation(Sprite* s, float angle, int32_t time, bool endless, int32_t now) {
  s->transformed = true;
  // Time 0 sets the angle at once and ends a running rotation; the picture is dropped only if the
  // angle differs.
  if (time == 0) {
    s->rotation.state = 0;
    if (s->rotation.angle != angle) {
      s->rotation.angle = angle;
      DropSpritePicture(s);
    }
    return;
  }
  s->rotation.start_angle = s->rotation.angle;
  s->rotation.target_angle = angle;
  s->rotation.start = now;
  s->rotation.duration = time;
  s->rotation.state = endless ? 2 : 1;
}

static void StepRotation(Sprite* s, int32_t now) {
  SpriteRotation& r = s->rotation;
  if (r.state == 0) return;
  int64_t elapsed = ClockDiff(now, r.start);
  if (elapsed < 0) elapsed = 0;
  float angle;
  if (r.duration <= 0) {
    // A negative duration reaches this point, since 0 was handled at the start; it jumps to the
    // target and ends even an endless rotation.
    angle = r.target_angle;
    r.state = 0;
  } else {
    int64_t f = elapsed;
    if (r.state == 1 && f >= r.duration) {
      f = r.duration;
      r.state = 0;
    }
    // From 0 to 75 in 300 ticks, tick 100 gives 25. An endless rotation keeps that rate past its
    // duration, so tick 400 gives 100, and the angle is not wrapped.
    angle = r.start_angle + (r.target_angle - r.start_angle) / static_cast<float>(r.duration) * static_cast<float>(f);
  }
  if (angle != r.angle) {
    r.angle = angle;
    DropSpritePicture(s);
  }
}

static void StepScale(Sprite* s, KeyTrack<float>& t, float& scale, int32_t now) {
  if (t.state == 0) return;
  int64_t f = TrackAdvance(t, now, s->catch_up, true);
  float v = TrackScale(t, f);
  // Holding a value costs no rebuild: the track still advances, but the picture is dropped only
  // when the scale changes.
  if (v != scale) {
    scale = v;
    DropSpritePicture(s);
  }
}

void StepSprite(Sprite* s, int32_t now) {
  UpdateSpriteMove(s, now);
  if (s->frames.state != 0) {
    TrackAdvance(s->frames, now, s->catch_up, false);
    // An empty list has no value to read at index.
    if (s->frames.count > 0) SelectSpriteCell(s, s->frames.values[s->frames.index]);
  }
  if (s->alpha.state != 0) {
    int64_t f = TrackAdvance(s->alpha, now, s->catch_up, true);
    int32_t v = TrackTransparency(s->alpha, f);
    if (v != s->transparency) {
      s->transparency = v;
      MarkSpriteDirty(s);
    }
  }
  if (s->transformed) {
    StepRotation(s, now);
    StepScale(s, s->xscale, s->scale_x, now);
    StepScale(s, s->yscale, s->scale_y, now);
    // Comes last, so one rebuild covers whatever movement, cell, rotation and scale changed in
    // this step. A hidden or fully transparent sprite keeps rebuild_time at 0 and is rebuilt once
    // it is visible.
    if (s->picture.rebuild_time == 0 && SpriteVisible(s)) RebuildSpritePicture(s, now);
  }
}

// Must match the conditions in StepSprite: a track added there and not here would run without
// being reported as pending. An arrived movement (state 2) does not count.
bool SpriteStepPending(const Sprite* s) {
  if (s->move.state == 1 || s->frames.state != 0 || s->alpha.state != 0) return true;
  if (!s->transformed) return false;
  return s->rotation.state != 0 || s->xscale.state != 0 || s->yscale.state != 0 ||
         (s->picture.rebuild_time == 0 && SpriteVisible(s));
}

// Stacking: the head of the list is on top.
void MoveSpriteToTop(Sprite* s) {
  Unlink(s);
  LinkAtHead(s);
  MarkSpriteDirty(s);
}

void MoveSpriteToBottom(Sprite* s) {
  Unlink(s);
  LinkAtTail(s);
  MarkSpriteDirty(s);
}

namespace {
// Moves s next to other (or next to the outermost member of other's group) and joins that group.
void MoveNextTo(Sprite* s, const Sprite* other, bool above, bool whole_group) {
  // Read first, as other may be s itself.
  uint32_t group = other->group;
  Sprite* old_next = s->next;
  Sprite* old_prev = s->prev;
  Unlink(s);
  Sprite* anchor = nullptr;
  if (!whole_group) {
    anchor = const_cast<Sprite*>(other);
    if (anchor == s) anchor = nullptr;
  } else if (above) {
    // s is already unlinked, so it cannot find itself. The search from the top finds the group's
    // highest member, the one from the bottom its lowest: with A, B, C from the top and B and C in
    // one group, moving A below that group gives B, C, A.
    for (Sprite* o = g_head; o && !anchor; o = o->next)
      if (o->group == group) anchor = o;
  } else {
    for (Sprite* o = g_tail; o && !anchor; o = o->prev)
      if (o->group == group) anchor = o;
  }
  if (!anchor) {  // s alone in the group: it stays where it was
    if (old_next)
      LinkAbove(s, old_next);
    else if (old_prev)
      LinkBelow(s, old_prev);
    else
      LinkAtHead(s);
  } else if (above) {
    LinkAbove(s, anchor);
  } else {
    LinkBelow(s, anchor);
  }
  // The group is joined in the single-sprite moves too.
  s->group = group;
  MarkSpriteDirty(s);
}
}  // namespace

void MoveSpriteAboveGroup(Sprite* s, const Sprite* other) { MoveNextTo(s, other, true, true); }
void MoveSpriteBelowGroup(Sprite* s, const Sprite* other) { MoveNextTo(s, other, false, true); }
void MoveSpriteAbove(Sprite* s, const Sprite* other) { MoveNextTo(s, other, true, false); }
void MoveSpriteBelow(Sprite* s, const Sprite* other) { MoveNextTo(s, other, false, false); }

// Pushes nest: two pushes need two pops. Only the first one changes what is seen, so only that one
// marks the area. The count stops at INT32_MIN instead of overflowing.
void PushSprite(Sprite* s) {
  if (s->hide_count == 0) MarkSpriteDirty(s);
  if (s->hide_count > INT32_MIN) --s->hide_count;
}

void PopSprite(Sprite* s) {
  if (s->hide_count < 0) {
    if (++s->hide_count == 0) MarkSpriteDirty(s);
  } else {
    // A pop without a push leaves the count at 0, so it cannot cancel a later push, but it still
    // redraws the sprite.
    s->hide_count = 0;
    MarkSpriteDirty(s);
  }
}

void ResetSprites() {
  for (Sprite* s = g_head; s; s = s->next) {
    // Must come before the picture is freed and the position changed, since the area depends on
    // both.
    MarkSpriteDirty(s);
    StopTracks(s);
    s->hide_count = 0;
    FreePicturePage(s);
    s->x = s->y = kSpriteAway;
  }
  for (Sprite* s = g_head; s;) {
    // Saved first, because DestroySprite deletes s. Persistent sprites stay in the list, now idle,
    // shown and off the page.
    Sprite* next = s->next;
    if (!s->persistent) DestroySprite(s, false);
    s = next;
  }
  ResetPresentation();
}

void MarkSpritesPersistent() {
  for (Sprite* s = g_head; s; s = s->next) s->persistent = true;
  MarkTargetsPersistent();
}

int32_t SpriteClientWidth() { return g_client_width; }
int32_t SpriteClientHeight() { return g_client_height; }

}  // namespace vk
