// Mouse regions: the per-thread region lists, keyboard focus, and the poll that calls the scripts' functions.
#include "input/region.h"

#include <algorithm>
#include <cstdlib>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/syscall.h"
#include "graphics/present.h"
#include "input/input.h"

namespace vk {
namespace {

// Keeps clickable rectangles for each script thread and turns pointer, key and button input into
// calls of script functions. Scripts clear the list, add regions, set handlers in the current
// frame's choice state and then poll repeatedly. A poll uses up the triggers and the last key,
// lets the keyboard move the focus when mouse mode is off, then tries page, decide, cancel, third
// and hover in that order, stopping at the first that applies. EnterScriptCalls only pushes
// frames, so the script functions run after the system call. Focus is held by serial because
// growing the vector moves the regions.
struct RegionList {
  std::vector<MouseRegion> regions;
};

// More regions than any screen can show come only from a runaway script.
constexpr size_t kMaxRegions = 4096;
// Starts at 1 because serial 0 means "no region" in the frames' focus words.
uint32_t g_next_serial = 1;

// The thread holds the list as an untyped pointer. It is created by the first region_add; until
// then, and after a clear, it is null and callers without create must expect that.
RegionList* ListOf(ScriptThread* t, bool create) {
  if (!t->choice_list && create) t->choice_list = new RegionList;
  return static_cast<RegionList*>(t->choice_list);
}

// A serial whose region has been freed simply finds nothing, so old focus words are harmless. The
// pointer returned holds only until the list grows or is freed.
MouseRegion* FindSerial(std::vector<MouseRegion>& rs, intptr_t serial) {
  if (serial == 0) return nullptr;
  for (MouseRegion& r : rs)
    if (r.serial == uint32_t(serial)) return &r;
  return nullptr;
}

// A region added at depth 3 is active at depth 3 or shallower, but not inside a function called
// from there at depth 4.
bool Active(const MouseRegion& r, const ScriptThread* t) { return r.depth >= t->frame_index; }

void PointAtCentre(const MouseRegion& r) {
  // Doubling in 64 bits keeps large coordinates from overflowing: x = 10 and w = 5 give 25 / 2 =
  // 12.
  SetEnginePointer(int32_t((int64_t(r.x) * 2 + r.w) / 2), int32_t((int64_t(r.y) * 2 + r.h) / 2));
}

ScriptCall RegionCall(uint32_t hash, const MouseRegion& r) { return ScriptCall{hash, 5, {r.id, r.x, r.y, r.w, r.h}}; }
ScriptCall PointCall(intptr_t hash, int32_t x, int32_t y) { return ScriptCall{uint32_t(hash), 2, {x, y}}; }

// Direction of a navigation key: 0 left, 1 up, 2 right, 3 down; -1 for other keys.
int Direction(int k) {
  switch (k) {
    case 37: case 100: return 0;
    case 38: case 104: return 1;
    case 39: case 102: return 2;
    case 40: case 98: return 3;
    default: return -1;
  }
}

// The nearest region with a key from f in the direction.
MouseRegion* Nearest(std::vector<MouseRegion>& rs, const MouseRegion& f, int dir, const ScriptThread* t) {
  bool across_rows = dir == 0 || dir == 2;  // moving along x: the overlap is measured along y
  // The focused region is excluded by its script id, so others sharing that id are passed over
  // too.
  auto usable = [&](const MouseRegion& r) { return r.key != 0 && r.id != f.id && Active(r, t); };
  MouseRegion* best = nullptr;
  int64_t best_d = 0;
  // First pass: regions in line with the focused one.
  for (MouseRegion& r : rs) {
    if (!usable(r)) continue;
    int64_t lo = across_rows ? std::max<int64_t>(f.y, r.y) : std::max<int64_t>(f.x, r.x);
    int64_t hi = across_rows ? std::min(int64_t(f.y) + f.h, int64_t(r.y) + r.h)
                             : std::min(int64_t(f.x) + f.w, int64_t(r.x) + r.w);
    int64_t smaller = across_rows ? std::min(f.h, r.h) : std::min(f.w, r.w);
    // The overlap must exceed half of the smaller side. Heights 40 and 20 overlapping by 10 give
    // 20 <= 20 and are refused; an overlap of 11 passes. Regions that do not overlap give a
    // negative value and fail as well.
    if ((hi - lo) * 2 <= smaller) continue;
    int64_t d = 0;
    switch (dir) {
      case 0: d = int64_t(f.x) - (int64_t(r.x) + r.w); break;
      case 1: d = int64_t(f.y) - (int64_t(r.y) + r.h); break;
      case 2: d = int64_t(r.x) - (int64_t(f.x) + f.w); break;
      default: d = int64_t(r.y) - (int64_t(f.y) + f.h); break;
    }
    // The distance is the gap between facing edges, so touching or overlapping regions are left to
    // the second pass.
    if (d <= 0) continue;
    // The strict comparison lets the region added first win a tie.
    if (!best || d < best_d) best = &r, best_d = d;
  }
  if (best) return best;
  // Second pass: anything reaching more than 16 pixels further that way.
  for (MouseRegion& r : rs) {
    if (!usable(r)) continue;
    int64_t d = 0;
    switch (dir) {
      case 0: d = int64_t(f.x) - r.x; break;
      case 1: d = int64_t(f.y) - r.y; break;
      case 2: d = (int64_t(r.x) + r.w) - (int64_t(f.x) + f.w); break;
      default: d = (int64_t(r.y) + r.h) - (int64_t(f.y) + f.h); break;
    }
    // Here edges on the same side are compared and alignment is ignored. Going left from x = 100,
    // a region at 84 (16 away) is refused and one at 83 is accepted.
    if (d <= 16) continue;
    if (!best || d < best_d) best = &r, best_d = d;
  }
  return best;
}

// The keyboard side of the poll (mouse mode off). May turn the key into a decide press.
void KeyboardFocus(ScriptThread* t, CallFrame& f, std::vector<MouseRegion>& rs, int key, bool* decide) {
  MouseRegion* focused = FindSerial(rs, f.choice_state[kFocused]);
  int dir = Direction(key);
  if (focused && dir >= 0) {
    if (MouseRegion* n = Nearest(rs, *focused, dir, t)) {
      f.choice_state[kFocused] = f.choice_state[kKeyFocused] = n->serial;
      PointAtCentre(*n);
    }
  }
  // Tests the focus as it was on entry, so a direction key pressed without any focus only
  // establishes one: the last keyboard focus if it still exists, otherwise the first active region
  // with a key.
  if (!focused) {
    MouseRegion* k = FindSerial(rs, f.choice_state[kKeyFocused]);
    if (!k)
      for (MouseRegion& r : rs)
        if (r.key != 0 && Active(r, t)) {
          k = &r;
          break;
        }
    if (k) {
      f.choice_state[kFocused] = k->serial;
      PointAtCentre(*k);
    }
  }
  int32_t px, py;
  MouseGamePosition(&px, &py);
  // Lets a shortcut finish over two polls. The first moves the pointer into the region, and hover
  // sets state 1; the next has no new key, finds the pointer still inside, takes the region's key
  // again and now decides. If another region has to be left first, it takes a poll longer.
  if (key == 0) {
    for (MouseRegion& r : rs) {
      if (!r.key_selected) continue;
      if (!r.Contains(px, py))
        r.key_selected = false;
      else
        key = r.key;
    }
  }
  if (key == 0) return;
  for (MouseRegion& r : rs) {
    if (r.key != key) continue;
    f.choice_state[kFocused] = r.serial;
    f.choice_state[kKeyFocused] = 0;
    PointAtCentre(r);
    r.key_selected = true;
    if (r.state != 0) *decide = true;
  }
}

// One step of the region logic; at most one function call is entered.
void RegionPoll(ScriptThread* t) {
  CallFrame& f = t->frames[t->frame_index];
  RegionList* list = ListOf(t, false);
  // Stands in for a missing list, so the frame's handlers work without any regions.
  static std::vector<MouseRegion> none;
  std::vector<MouseRegion>& rs = list ? list->regions : none;
  int32_t px, py;
  MouseGamePosition(&px, &py);
  bool decide = t->trigger_a != 0, cancel = t->trigger_b != 0, third = t->trigger_c != 0;
  // Cleared together up front: a cancel arriving in the same poll as a decide is dropped, not kept
  // for later.
  t->trigger_a = t->trigger_b = t->trigger_c = 0;
  int key = LastKey();
  ForgetLastKey();

  if (MouseMode()) {
    for (MouseRegion& r : rs) r.key_selected = false;
  } else {
    KeyboardFocus(t, f, rs, key, &decide);
    // The keyboard step may have moved the pointer; hover must test the new place.
    MouseGamePosition(&px, &py);
  }

  if (intptr_t page = f.choice_state[kPageFunction]) {
    // All three are taken before the test so that none stays waiting. 34 together with Spare is
    // reported as 2 + 4 = 6.
    int32_t up = TakePress(33), down = TakePress(34), spare = TakePress(code::Spare);
    TakePress(code::Up);
    TakePress(code::Down);
    if (up || down || spare) {
      ScriptCall c{uint32_t(page), 3, {px, py, (up ? 1 : 0) + (down ? 2 : 0) + (spare ? 4 : 0)}};
      EnterScriptCalls(&c, 1);
      return;
    }
  }

  if (decide) {
    MouseRegion* hit = nullptr;
    for (MouseRegion& r : rs)
      if (r.state == 1 && Active(r, t)) {
        hit = &r;
        break;
      }
    // Hash 0 enters nothing, so a decide that hits no region and has no click-anywhere function
    // still ends the poll quietly.
    ScriptCall c{};
    if (hit) {
      // Only state 1 accepts a click, so the region cannot be clicked again until the pointer has
      // left and re-entered it.
      hit->state = 2;
      c = RegionCall(hit->on_click, *hit);
    } else if (f.choice_state[kClickAnywhere]) {
      c = PointCall(f.choice_state[kClickAnywhere], px, py);
    }
    // Undoes any placement by the keyboard. The call above already holds the point of the click.
    SetEnginePointer(-10000, 0);
    EnterScriptCalls(&c, 1);
    return;
  }
  if (cancel && f.choice_state[kCancelFunction]) {
    ScriptCall c = PointCall(f.choice_state[kCancelFunction], px, py);
    EnterScriptCalls(&c, 1);
    return;
  }
  if (third && f.choice_state[kThirdFunction]) {
    ScriptCall c = PointCall(f.choice_state[kThirdFunction], px, py);
    EnterScriptCalls(&c, 1);
    return;
  }

  // Hover: a region the pointer left comes first, one at a time; then a region it entered.
  bool any = false;
  for (MouseRegion& r : rs) {
    if (r.state <= 0) continue;
    any = true;
    if (r.Contains(px, py)) continue;
    // With the keyboard in charge the focus is kept, so that direction keys still have a starting
    // point.
    if (MouseMode()) f.choice_state[kFocused] = 0;
    r.state = 0;
    ScriptCall c = RegionCall(r.on_leave, r);
    EnterScriptCalls(&c, 1);
    return;
  }
  // No region is entered while the pointer is still in an earlier one; of overlapping regions the
  // first added wins.
  if (any) return;
  for (MouseRegion& r : rs) {
    if (!Active(r, t) || !r.Contains(px, py)) continue;
    f.choice_state[kFocused] = r.serial;
    if (r.key != 0) f.choice_state[kKeyFocused] = r.serial;
    r.state = 1;
    ScriptCall c = RegionCall(r.on_enter, r);
    EnterScriptCalls(&c, 1);
    return;
  }
}

// A function argument: its hash, reported when no loaded script has it.
uint32_t FunctionArg(const char* call, int index) {
  // An unknown hash is reported but still returned, and is looked up again at call time, so a
  // function loaded later can be reached.
  uint32_t h = uint32_t(ArgInt(index));
  if (h != 0 && !FindFunction(h)) VmError("%s : 関数 [%08X] がメモリ上に発見できませんでした", call, h);
  return h;
}

// Self-settling calls drop their arguments and leave 0 when the result is wanted.
void Settle(int argc, int keep) {
  CallFrame& f = CurrentFrame();
  // Stops at the frame's base, so a wrong argument count cannot eat into what lies below it.
  for (int k = 0; k < argc && f.sp > f.base; ++k) Pop();
  if (keep == 0) PushInt(0);
}

void call_region_clear(int argc) {
  ScriptThread* t = CurrentThread();
  FreeRegionList(t->choice_list);
  t->choice_list = nullptr;
  CallFrame& f = t->frames[t->frame_index];
  f.choice_state[kClickAnywhere] = f.choice_state[kCancelFunction] = f.choice_state[kThirdFunction] = 0;
  f.choice_state[kFocused] = f.choice_state[kKeyFocused] = 0;
  SetPlayMode(0);
  // Discards waiting presses so that they do not act on the regions about to be added.
  TakePress(33);
  TakePress(34);
  ForgetLastKey();
  TakeInputLock(t->frame_index);
  SetMouseModeOn();
  ReturnInt(0);
}

void call_region_add(int argc) {
  ScriptThread* t = CurrentThread();
  if (argc < 8) {  // refused; the dispatcher has reported the missing arguments
    ReturnInt(0);
    return;
  }
  RegionList* list = ListOf(t, true);
  if (list->regions.size() >= kMaxRegions) {
    VmError("region_add : 領域が多すぎます");
    ReturnInt(0);
    return;
  }
  // State starts at 0, so a pointer already inside still gets its enter call at a later poll.
  MouseRegion r{};
  r.id = ArgInt(0);
  r.x = ArgInt(1);
  r.y = ArgInt(2);
  r.w = ArgInt(3);
  r.h = ArgInt(4);
  r.on_enter = FunctionArg("region_add", 5);
  r.on_leave = FunctionArg("region_add", 6);
  r.on_click = FunctionArg("region_add", 7);
  r.key = argc >= 9 ? ArgInt(8) : 0;
  r.depth = t->frame_index;
  r.serial = g_next_serial++;
  if (g_next_serial == 0) g_next_serial = 1;
  list->regions.push_back(r);
  ReturnInt(0);
}

void call_region_handlers(int argc) {
  CallFrame& f = CurrentFrame();
  // The argument order is that of ChoiceWord, and omitted ones are cleared: two arguments set
  // click-anywhere and cancel and zero the other two.
  for (int k = 0; k < 4; ++k) f.choice_state[k] = k < argc ? FunctionArg("region_handlers", k) : 0;
  ReturnInt(0);
}

void call_region_poll(int argc, int keep) {
  // Must come before the poll, which may push frames and so change which frame is current.
  Settle(argc, keep);
  RegionPoll(CurrentThread());
}

}  // namespace

const std::vector<MouseRegion>* ThreadRegions(const ScriptThread* t) {
  auto* list = static_cast<const RegionList*>(t->choice_list);
  return list ? &list->regions : nullptr;
}

void FreeRegionList(void* list) { delete static_cast<RegionList*>(list); }

int EnterScriptCalls(const ScriptCall* calls, int count) {
  ScriptThread* t = CurrentThread();
  int entered = 0;
  // Pushed last first, so that the first call runs first and returns into the next.
  for (int k = count - 1; k >= 0; --k) {
    const ScriptCall& c = calls[k];
    if (c.hash == 0) continue;
    CodeAddress target = FindFunction(c.hash);
    if (!target) continue;
    if (t->frame_index + 1 >= kMaxFrames) {
      VmError("スタックオーバーフロー : ネストが深すぎます");
      // As the last call is pushed first, the calls lost at the limit are the ones that would have
      // run earliest.
      break;
    }
    t->frames[t->frame_index].call_kind = 1;
    CallFrame& f = PushFrame();
    // Arguments go on in reverse with the count on top: a region call leaves h, w, y, x, id, 5,
    // and the new base lies just above.
    for (int i = c.argc - 1; i >= 0; --i) PushInt(c.args[i]);
    PushInt(c.argc);
    f.base = f.sp;
    f.code = target;
    ++entered;
  }
  return entered;
}

void SetEnginePointer(int32_t x, int32_t y) {
  // The real position is already in client pixels; any other point is a game point and needs
  // converting.
  if (x == -10000) {
    RealPointerPosition(&x, &y);
  } else {
    PageToWindow(&x, &y);
  }
  SetMouseClientPosition(x, y);
}

void RegisterRegionSystemCalls() {
  Hooks().free_thread_choices = FreeRegionList;
  RegisterSystemCall(0x4E1EB9D0, call_region_clear);
  RegisterSystemCall(0xF8D18340, call_region_add);
  RegisterSystemCall(0xA7C6E918, call_region_handlers);
  RegisterSelfSettlingCall(0x3A3BFB29, call_region_poll);
  RegisterMouseHandlerCalls();
  RegisterCursorCalls();
}

}  // namespace vk
