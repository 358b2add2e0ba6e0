// The sprite system calls: creation, movement, tracks, stacking, hiding, pasting and the waits.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "graphics/draw.h"
#include "graphics/gfx_report.h"
#include "graphics/picture.h"
#include "graphics/present.h"
#include "graphics/sprite.h"

namespace vk {
namespace {

// Connects the script calls to the sprite functions: a handler reads its arguments by position,
// turns handles into sprites and pages, changes them through graphics/sprite.h and hands back an
// integer. Movements and timed tracks are only started here; StepSprite carries them out later,
// while setting transparency, angle or scale with time 0 takes effect at once. Handlers that need
// a live sprite report a missing one and finish with 0. The wait handlers run again turn after
// turn until the track's state is no longer 1. The table at the end ties each handler to its call
// name, and RegisterSpriteSystemCalls must run before scripts can use them.
int32_t Now() { return ClockNow(); }

// Numbers that scripts pass as floats; an integer slot is taken by its value.
float ArgNumber(int i) { return ArgType(i) == 0 ? float(ArgInt(i)) : ArgFloat(i); }

// Waiting: run again on the thread's next turn, one clock tick later.
void WaitTurn() {
  CurrentFrame().wake_time = Now() + 1;
  WaitAgain();
}

// Clears the wake time that WaitTurn set. The wait handlers also come here when the sprite does
// not exist, so a wait on a released sprite ends instead of holding the thread.
void EndWait() {
  CurrentFrame().wake_time = 0;
  CurrentFrame().wake_frame = 0;
  ReturnInt(0);
}

// The sprite of the first argument, or the report "<call> : スプライトが存在しません".
Sprite* SpriteArg(const char* call, int i = 0) {
  Sprite* s = LookupSprite(uint32_t(ArgInt(i)));
  if (!s) GraphicsError("%s : スプライトが存在しません", call);
  return s;
}

// The mark must come before the flag, because SpriteArea reads x and y as the top left corner of a
// plain sprite and as the centre of a transformed one. With rebuild_time at 0 the next step of a
// visible sprite builds the picture.
void MakeTransformed(Sprite* s) {
  if (s->transformed) return;
  MarkSpriteDirty(s);  // the plain area goes; the picture marks its own
  s->transformed = true;
  s->picture.rebuild_time = 0;
}

// ---- Creation ------------------------------------------------------------------------

// The rectangle and target arguments shared by the create calls; false when the target is not live.
struct CreateArgs {
  // While this is true, CreateFromArgs ignores the rectangle below and takes the page's full size.
  bool whole = true;
  int32_t x = 0, y = 0, w = 0, h = 0;
  // Null means that no target was given; CreateSprite then takes the front buffer.
  Page* target = nullptr;
};

bool ReadCreateArgs(int argc, const char* call, const char* usage, CreateArgs* a) {
  int n = argc;
  if (n != 1 && n != 5 && n != 6) {
    GraphicsError("%s : パラメータは１個か５個か６個(%s)のどれかにして下さい", call, usage);
    // After the report the call goes on with the nearest form that its arguments can fill: 3
    // arguments count as 1, the whole page, and 8 count as 6, with the rest ignored.
    n = n < 5 ? 1 : 6;
  }
  if (n >= 5) {
    a->whole = false;
    a->x = ArgInt(1);
    a->y = ArgInt(2);
    a->w = ArgInt(3);
    a->h = ArgInt(4);
  }
  if (n == 6) {
    a->target = LookupPage(uint32_t(ArgInt(5)));
    if (!a->target) {
      GraphicsError("sprite_create : 転送先ページが存在しません");
      return false;
    }
  }
  return true;
}

Sprite* CreateFromArgs(Page* page, const CreateArgs& a, bool transformed, bool owns) {
  int32_t x = a.x, y = a.y, w = a.w, h = a.h;
  if (a.whole) {
    x = y = 0;
    w = page->width;
    h = page->height;
  }
  // A bad size is reported, but the sprite is still made, with the bad side raised to 1: 0 x 40
  // becomes 1 x 40.
  if (w <= 0 || h <= 0) {
    GraphicsError("sprite_create : 大きさが０以下のスプライトは作成できません");
    w = std::max(w, 1);
    h = std::max(h, 1);
  }
  Sprite* s = CreateSprite(page, x, y, w, h, a.target, transformed, Now());
  // With owns set, DestroySprite frees the source page or hands it to another sprite that shows
  // it; otherwise the page stays the script's to free.
  s->owns_source = owns;
  return s;
}

void CallCreate(int argc, bool transformed) {
  CreateArgs a;
  // ReturnInt sets the call's result; returning its void expression just ends the handler in the
  // same statement.
  if (!ReadCreateArgs(argc, "sprite_create", "_no, _x, _y, _xl, _y, _topage", &a)) return ReturnInt(0);
  Page* page = LookupPage(uint32_t(ArgInt(0)));
  if (!page) {
    GraphicsError("sprite_create : ページが存在しません");
    return ReturnInt(0);
  }
  ReturnInt(int32_t(CreateFromArgs(page, a, transformed, false)->handle));
}

void sprite_create(int argc) { CallCreate(argc, false); }
void sprite_create_transform(int argc) { CallCreate(argc, true); }

// The name without its extension, for the alpha picture (name + "_").
std::string AlphaName(const char* name) {
  std::string n = name;
  size_t sep = n.find_last_of("\\/");
  size_t dot = n.find_last_of('.');
  // Only a dot after the last separator starts an extension: "bg/sky.png" gives "bg/sky_", while
  // "a.b/sky" keeps its dot and gives "a.b/sky_".
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) n.resize(dot);
  return n + "_";
}

// Strips the extension as AlphaName does, so "sky_.png" counts as an alpha picture's name.
// LoadSpritePicture uses this to choose the kind of its 1 x 1 page.
bool EndsWithUnderscore(const char* name) {
  std::string n = name;
  size_t sep = n.find_last_of("\\/");
  size_t dot = n.find_last_of('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) n.resize(dot);
  return !n.empty() && n.back() == '_';
}

// Loads the picture for a sprite. A missing one is reported in development mode
// and resolved once more after the report (the file may have been put in place);
// still missing, or in release mode, a 1 x 1 page stands in.
Page* LoadSpritePicture(const char* name) {
  std::string resolved;
  bool found = ResolvePicture(name, resolved);
  if (!found && !IsReleaseMode()) {
    GraphicsError("sprite_create_file : ファイル[%s]が存在しません", name);
    found = ResolvePicture(name, resolved);
  }
  Page* page = found ? LoadPicture(resolved) : nullptr;
  // Also reached when the file was found but LoadPicture gave no page, so callers can use the
  // result without a null test.
  if (!page) page = CreatePage(1, 1, EndsWithUnderscore(name), true, false);
  return page;
}

void CallCreateFile(int argc, bool transformed) {
  CreateArgs a;
  // The arguments are checked before any picture is loaded, so a bad target leaves no page behind.
  if (!ReadCreateArgs(argc, "sprite_create_file", "_file, _x, _y, _xl, _yl, _topage", &a)) return ReturnInt(0);
  const char* name = ArgText(0);
  Page* page = LoadSpritePicture(name);
  std::string alpha_name = AlphaName(name), resolved;
  // The alpha picture is optional: when the name does not resolve, nothing is reported and the
  // sprite is made without it.
  if (ResolvePicture(alpha_name.c_str(), resolved)) {
    Page* alpha = LoadPicture(resolved);
    if (alpha && !alpha->is_8bit) {
      GraphicsError("sprite_create_file : ファイル[%s]は8ビットでは有りません", alpha_name.c_str());
      FreePage(alpha, true);
      // No sprite owns either page yet, so both must be freed here before the call gives up.
      FreePage(page, true);
      return ReturnInt(0);
    }
    // Both pages must have the same size. This also holds for the 1 x 1 page that stands for a
    // missing picture, so a larger alpha picture beside it ends the call here.
    if (alpha && (alpha->width != page->width || alpha->height != page->height)) {
      GraphicsError("sprite_create_file : ページの大きさをそろえる必要が有ります。");
      FreePage(alpha, true);
      FreePage(page, true);
      return ReturnInt(0);
    }
    if (alpha) AttachAlpha(page, alpha, true);
  }
  // A transformed sprite gets an alpha page even when no alpha picture was found; one that was
  // attached above is kept.
  if (transformed && !AlphaPage(page)) {
    Page* zeros = CreatePage(page->width, page->height, true, true, false);  // opaque
    AttachAlpha(page, zeros, true);
  }
  // The script never receives the page from this call, so the sprite is made its owner and the
  // page goes when its last sprite goes.
  ReturnInt(int32_t(CreateFromArgs(page, a, transformed, true)->handle));
}

void sprite_create_file(int argc) { CallCreateFile(argc, false); }
void sprite_create_file_transform(int argc) { CallCreateFile(argc, true); }

void sprite_release(int argc) {
  // A persistent sprite survives this call: ReleaseSprite only marks its area, and its handle
  // stays valid.
  if (Sprite* s = SpriteArg("sprite_release")) ReleaseSprite(s);
  ReturnInt(0);
}

void sprite_paste(int argc) {
  Sprite* s = LookupSprite(uint32_t(ArgInt(0)));
  if (!s) {
    GraphicsError("sprite_paste : スプライトが存在しません");
    return ReturnInt(0);
  }
  Page* page = LookupPage(uint32_t(ArgInt(1)));
  if (!page) {
    GraphicsError("sprite_paste : 出力先ページが存在しません");
    return ReturnInt(0);
  }
  // Pastes for the present clock, in one go; the sprite's place in the list and its own target are
  // not changed here.
  PasteSprite(s, page, Now());
  ReturnInt(0);
}

// The quiet way to test a handle: no report when the sprite is gone. A persistent sprite still
// gives 1 after sprite_release.
void sprite_exists(int argc) { ReturnInt(LookupSprite(uint32_t(ArgInt(0))) ? 1 : 0); }

void ps_sprite_get_page(int argc) {
  Sprite* s = LookupSprite(uint32_t(ArgInt(0)));
  if (!s) {
    GraphicsError("ps_sprite_get_page: スプライトが存在しません");
    return ReturnInt(0);
  }
  // Gives the stored handle without looking the page up. The page is not handed over: a sprite
  // that owns it still frees it.
  ReturnInt(int32_t(s->source));
}

// ---- Movement --------------------------------------------------------------------------

void sprite_move(int argc) {
  if (Sprite* s = SpriteArg("sprite_move")) StartSpriteMove(s, ArgInt(1), ArgInt(2), ArgInt(3), Now());
  ReturnInt(0);
}

void sprite_move_wait(int argc) {
  Sprite* s = SpriteArg("sprite_move_wait");
  // The state leaves 1 only when a step lands the sprite, so even a movement of time 0 holds the
  // thread until that step has run.
  if (s && s->move.state == 1) return WaitTurn();
  EndWait();
}

void is_sprite_move(int argc) {
  Sprite* s = SpriteArg("is_sprite_move");
  ReturnInt(s && s->move.state == 1 ? 1 : 0);
}

void sprite_get_pos_x(int argc) {
  Sprite* s = SpriteArg("sprite_get_pos_x");
  // Asks for the position at the present clock, so during a movement a script can read a value
  // ahead of the one last drawn.
  ReturnInt(s ? SpritePosX(s, Now()) : 0);
}

void sprite_get_pos_y(int argc) {
  Sprite* s = SpriteArg("sprite_get_pos_y");
  ReturnInt(s ? SpritePosY(s, Now()) : 0);
}

// ---- Frame track ------------------------------------------------------------------------

// Appends the (cell, time) pairs and the last cell of the arguments; reports a list that does not fit.
void AppendCells(Sprite* s, int argc, const char* call) {
  // n counts the values after the handle, so argument n is the last one. For (h, 0, 100, 1, 100,
  // 2) n is 5: the pairs (0, 100) and (1, 100) are appended, then cell 2 is held.
  int n = argc - 1;
  bool fitted = true;
  // Stops at the first pair that does not fit; the pairs already stored stay, and the callers go
  // on with them.
  for (int i = 0; i + 1 < n && fitted; i += 2) fitted = TrackAppendPair(s->frames, ArgInt(1 + i), ArgInt(2 + i));
  if (fitted && n % 2 == 1) fitted = TrackAppendHold(s->frames, ArgInt(n));
  if (!fitted) GraphicsError("%s : アニメデータが多すぎです！", call);
}

void DefineCells(int argc, bool sync) {
  Sprite* s = SpriteArg("sprite_animate_define");
  if (!s) return ReturnInt(0);
  s->frames = KeyTrack<int32_t>{};
  if (argc <= 1) return ReturnInt(0);  // stopped and emptied
  // One flag serves all of the sprite's tracks: StepSprite also passes it on for transparency and
  // scale.
  s->catch_up = true;
  AppendCells(s, argc, "sprite_animate_define");
  int32_t now = Now();
  // The synchronised start is worked out from the track itself, so the cells must be appended
  // first.
  TrackStart(s->frames, sync ? TrackSyncStart(s->frames, now) : now, 0);
  ReturnInt(0);
}

void sprite_animate_define(int argc) { DefineCells(argc, false); }
void sprite_animate_define_sync(int argc) { DefineCells(argc, true); }

void sprite_animate_add(int argc) {
  Sprite* s = SpriteArg("sprite_animate_add");
  if (!s) return ReturnInt(0);
  // Must be read before the append. Only a list that was empty is started; otherwise the new cells
  // join the track without moving its start time.
  bool was_empty = s->frames.count == 0;
  s->catch_up = true;
  AppendCells(s, argc, "sprite_animate_add");
  if (was_empty) TrackStart(s->frames, Now(), 0);
  ReturnInt(0);
}

void sprite_animate_wait(int argc) {
  Sprite* s = SpriteArg("sprite_animate_wait");
  // Waits in state 1 only, although StepSprite advances the track in any state other than 0.
  if (s && s->frames.state == 1) return WaitTurn();
  EndWait();
}

// ---- Transparency and scale tracks -------------------------------------------------------

// (value, time) pairs with a hold at the end: the leftover value, or the last pair's value.
template <typename V, typename Read>
void LoadValuePairs(KeyTrack<V>& t, int argc, const char* call, Read read) {
  t = KeyTrack<V>{};
  int n = argc - 1;
  bool fitted = true;
  for (int i = 0; i + 1 < n && fitted; i += 2) fitted = TrackAppendPair(t, read(1 + i), ArgInt(2 + i));
  if (!fitted) GraphicsError("%s : アニメデータが多すぎです！", call);
  // With (h, 0, 500, 255) n is 3, so the odd value 255 is held after the pair. With (h, 255, 1000)
  // n is 2 and the pair's own 255 is held. After an overflow the last stored value is held, and an
  // empty list gets no hold.
  if (n % 2 == 1 && fitted)
    TrackAppendHold(t, read(n));
  else if (t.count > 0)
    TrackAppendHold(t, t.values[t.count - 1]);
}

void DefineAlpha(int argc, bool sync) {
  Sprite* s = SpriteArg("sprite_alfa_define");
  if (!s) return ReturnInt(0);
  // Values are limited to 0 to 255, where 255 is fully transparent and SpriteVisible becomes
  // false.
  LoadValuePairs(s->alpha, argc, "sprite_alfa_define", [](int i) { return std::clamp(ArgInt(i), 0, 255); });
  s->catch_up = true;
  int32_t now = Now();
  // The present transparency is passed as the start value, so a fade begins from what is shown
  // now.
  TrackStart(s->alpha, sync ? TrackSyncStart(s->alpha, now) : now, s->transparency);
  ReturnInt(0);
}

void sprite_alfa_define(int argc) { DefineAlpha(argc, false); }
void sprite_alfa_define_sync(int argc) { DefineAlpha(argc, true); }

void sprite_alfa_set(int argc) {
  Sprite* s = SpriteArg("sprite_alfa_set");
  if (!s) return ReturnInt(0);
  int32_t value = std::clamp(ArgInt(1), 0, 255);
  int32_t time = ArgInt(2);
  if (time == 0) {
    s->transparency = value;
    // A track left running would overwrite the new value at the next step. The area is marked here
    // because no step will notice the change.
    s->alpha.state = 0;
    MarkSpriteDirty(s);
    return ReturnInt(0);
  }
  s->alpha = KeyTrack<int32_t>{};
  TrackAppendPair(s->alpha, value, time);
  // The pair leads to the value in the given time and the hold keeps it there afterwards.
  TrackAppendHold(s->alpha, value);
  s->catch_up = true;
  TrackStart(s->alpha, Now(), s->transparency);
  ReturnInt(0);
}

void sprite_tl_set(int argc) {
  Sprite* s = SpriteArg("sprite_tl_set");
  if (!s) return ReturnInt(0);
  // The state is put back after the list is replaced by a single held value, so the call neither
  // starts an idle track nor stops a running one. The transparency itself changes only when a step
  // reads the track, so not while it is idle.
  int state = s->alpha.state;
  s->alpha.count = 0;
  TrackAppendHold(s->alpha, std::clamp(ArgInt(1), 0, 255));
  s->alpha.index = 0;
  s->alpha.duration = kHoldTime;
  s->alpha.state = state;
  ReturnInt(0);
}

void sprite_alfa_wait(int argc) {
  Sprite* s = SpriteArg("sprite_alfa_wait");
  if (s && s->alpha.state == 1) return WaitTurn();
  EndWait();
}

void sprite_rotate(int argc) {
  Sprite* s = SpriteArg("sprite_rotate");
  if (!s) return ReturnInt(0);
  // Must come first: StartSpriteRotation also sets the transformed flag, but without marking the
  // plain area, which would then stay on the page.
  MakeTransformed(s);
  // A fourth argument other than 0 makes the rotation endless. The angle may be passed as an
  // integer or a float.
  StartSpriteRotation(s, ArgNumber(1), ArgInt(2), ArgInt(3) != 0, Now());
  ReturnInt(0);
}

void DefineScale(int argc, bool horizontal) {
  const char* call = horizontal ? "sprite_xmodify_define" : "sprite_ymodify_define";
  Sprite* s = SpriteArg(call);
  if (!s) return ReturnInt(0);
  MakeTransformed(s);
  // A reference, so that the list is loaded straight into the sprite. The two directions have
  // separate tracks and can run at the same time.
  KeyTrack<float>& t = horizontal ? s->xscale : s->yscale;
  LoadValuePairs(t, argc, call, [](int i) { return ArgNumber(i); });
  s->catch_up = true;
  // Starts from the scale reached so far, so redefining a running track does not jump back to 1.
  TrackStart(t, Now(), horizontal ? s->scale_x : s->scale_y);
  ReturnInt(0);
}

void SetScale(int argc, bool horizontal) {
  const char* call = horizontal ? "sprite_xmodify_set" : "sprite_ymodify_set";
  Sprite* s = SpriteArg(call);
  if (!s) return ReturnInt(0);
  MakeTransformed(s);
  KeyTrack<float>& t = horizontal ? s->xscale : s->yscale;
  float& scale = horizontal ? s->scale_x : s->scale_y;
  float value = ArgNumber(1);
  int32_t time = ArgInt(2);
  if (time == 0) {
    // Stops the track so that the next step does not replace the value; the picture is dropped
    // only when the scale really changes.
    t.state = 0;
    if (scale != value) {
      scale = value;
      DropSpritePicture(s);
    }
    return ReturnInt(0);
  }
  t = KeyTrack<float>{};
  TrackAppendPair(t, value, time);
  TrackAppendHold(t, value);
  s->catch_up = true;
  TrackStart(t, Now(), scale);
  ReturnInt(0);
}

void sprite_xmodify_define(int argc) { DefineScale(argc, true); }
void sprite_ymodify_define(int argc) { DefineScale(argc, false); }
void sprite_xmodify_set(int argc) { SetScale(argc, true); }
void sprite_ymodify_set(int argc) { SetScale(argc, false); }

// ---- Stacking and hiding --------------------------------------------------------------

void Priority(int argc, const char* call, void (*alone)(Sprite*), void (*next_to)(Sprite*, const Sprite*)) {
  Sprite* s = LookupSprite(uint32_t(ArgInt(0)));
  if (!s) {
    GraphicsError("%s : 第１パラメータのスプライトが存在しません", call);
    return ReturnInt(0);
  }
  // With one argument the sprite goes to the very top or bottom and keeps its group; with two it
  // goes next to the other sprite and joins that one's group.
  if (argc < 2) {
    alone(s);
    return ReturnInt(0);
  }
  Sprite* other = LookupSprite(uint32_t(ArgInt(1)));
  if (!other) {
    GraphicsError("%s : 第２パラメータのスプライトが存在しません", call);
    return ReturnInt(0);
  }
  next_to(s, other);
  ReturnInt(0);
}

// Low means towards the tail, which is the bottom. The plain calls pass the whole group of the
// second sprite, the single ones stop right beside that sprite; with one argument both do the
// same.
void sprite_priority_low(int argc) { Priority(argc, "sprite_priority_low", MoveSpriteToBottom, MoveSpriteBelowGroup); }
void sprite_priority_high(int argc) { Priority(argc, "sprite_priority_high", MoveSpriteToTop, MoveSpriteAboveGroup); }
void sprite_priority_low_single(int argc) {
  Priority(argc, "sprite_priority_low_single", MoveSpriteToBottom, MoveSpriteBelow);
}
void sprite_priority_high_single(int argc) {
  Priority(argc, "sprite_priority_high_single", MoveSpriteToTop, MoveSpriteAbove);
}

void PushPop(int argc, const char* call, void (*op)(Sprite*)) {
  // Without arguments the call applies to the whole list. Sprites already hidden go one level
  // deeper, so a matching sprite_pop brings back just those that were shown before. The operations
  // do not relink, so following next is sound.
  if (argc < 1) {
    for (Sprite* s = SpriteListHead(); s; s = s->next) op(s);
    return ReturnInt(0);
  }
  Sprite* s = LookupSprite(uint32_t(ArgInt(0)));
  if (!s)
    GraphicsError("%s: スプライトが存在しません", call);
  else
    op(s);
  ReturnInt(0);
}

void sprite_push(int argc) { PushPop(argc, "sprite_push", PushSprite); }
void sprite_pop(int argc) { PushPop(argc, "sprite_pop", PopSprite); }

struct CallRow {
  const char* name;
  SystemCallHandler handler;
  SystemCallKind kind;
};

// The handler's own name becomes the string that is looked up, so renaming a handler also changes
// the call it serves.
#define VK_CALL(name) \
  { #name, name, SystemCallKind::Ordinary }
// For the handlers that may end their turn with WaitTurn and be run again.
#define VK_WAIT(name) \
  { #name, name, SystemCallKind::Waiting }
const CallRow kSpriteCalls[] = {
    VK_CALL(sprite_create),
    VK_CALL(sprite_create_transform),
    VK_CALL(sprite_create_file),
    VK_CALL(sprite_create_file_transform),
    VK_CALL(sprite_release),
    VK_CALL(sprite_paste),
    VK_CALL(sprite_move),
    VK_WAIT(sprite_move_wait),
    VK_CALL(is_sprite_move),
    VK_CALL(sprite_get_pos_x),
    VK_CALL(sprite_get_pos_y),
    VK_CALL(sprite_animate_define),
    VK_CALL(sprite_animate_define_sync),
    VK_CALL(sprite_animate_add),
    VK_WAIT(sprite_animate_wait),
    VK_CALL(sprite_alfa_define),
    VK_CALL(sprite_alfa_define_sync),
    VK_CALL(sprite_alfa_set),
    VK_CALL(sprite_tl_set),
    VK_WAIT(sprite_alfa_wait),
    VK_CALL(sprite_rotate),
    VK_CALL(sprite_xmodify_define),
    VK_CALL(sprite_xmodify_set),
    VK_CALL(sprite_ymodify_define),
    VK_CALL(sprite_ymodify_set),
    VK_CALL(sprite_priority_low),
    VK_CALL(sprite_priority_high),
    VK_CALL(sprite_priority_low_single),
    VK_CALL(sprite_priority_high_single),
    VK_CALL(sprite_push),
    VK_CALL(sprite_pop),
    VK_CALL(sprite_exists),
    VK_CALL(ps_sprite_get_page),
};
#undef VK_CALL
#undef VK_WAIT

}  // namespace

void RegisterSpriteSystemCalls() {
  // Connects the sprites to the page code before any handler can run.
  InitSprites();
  for (const CallRow& r : kSpriteCalls) {
    const SystemCallInfo* info = FindSystemCallByName(r.name);
    // A name that the system call table does not know is skipped without a report, so a misspelt
    // row shows up only as a call that has no handler from here.
    if (info) RegisterSystemCall(info->hash, r.handler, r.kind);
  }
}

}  // namespace vk
