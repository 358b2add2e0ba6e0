// The system calls of save slots, named saves, thumbnails and script screens, and the load/save dialog's rows.
#include <cstdio>
#include <string>

#include "core/hooks.h"
#include "core/report.h"
#include "core/syscall.h"
#include "core/text.h"
#include "graphics/page.h"
#include "input/input.h"
#include "savedata/savedata.h"
#include "savedata/saveload.h"

namespace vk {
namespace {

// Bridges script system calls to the save code: a handler reads its arguments by position, calls
// the slot, thumbnail, dialog or screen function and hands one value back to the script. The same
// code turns save slots into the ten rows of a load/save dialog page, splitting stored titles into
// chapter and comment. Nothing is reachable from scripts until RegisterSaveLoadSystemCalls has
// run, which also connects the request check and reset to the engine's hooks.
Page* PageArg(int i) { return LookupPage(uint32_t(ArgInt(i))); }

void save_slot(int) {
  SaveSlot(ArgInt(0));
  ReturnInt(0);
}
// 0 means the load was requested, not finished: LoadSlot only sets the pending file and the run
// result.
void load_slot(int) { ReturnInt(LoadSlot(ArgInt(0)) ? 0 : -1); }
void slot_title(int) { ReturnText(SlotTitle(ArgInt(0))); }
void slot_date(int) { ReturnText(SlotDate(ArgInt(0))); }

void thumbnail_capture(int argc) {
  // The page argument is optional; without it, or when its type is negative, the front buffer is
  // captured.
  Page* p = argc >= 3 && ArgType(2) >= 0 ? PageArg(2) : FrontBuffer();
  CaptureThumbnail(p, ArgInt(0), ArgInt(1));
  ReturnInt(0);
}
void thumbnail_draw(int) {
  const std::vector<uint8_t>& px = ThumbnailPixels();
  const uint8_t* h = SaveHeaderBlock();
  int w = GetI32(h + save_header::kThumbWidth), ht = GetI32(h + save_header::kThumbHeight);
  // The header's size must match the pixel buffer exactly, for example 160 x 120 x 3 = 57600
  // bytes, because drawing trusts width and height.
  bool ok = !px.empty() && size_t(w) * size_t(ht) * 3 == px.size() &&
            DrawThumbnail(PageArg(0), ArgInt(1), ArgInt(2), w, ht, px.data());
  ReturnInt(ok ? 0 : -1);
}
void slot_thumbnail_draw(int) {
  int w = 0, h = 0;
  std::string px;
  bool ok = ReadSlotThumbnail(ArgInt(0), &w, &h, &px) &&
            DrawThumbnail(PageArg(1), ArgInt(2), ArgInt(3), w, h, reinterpret_cast<const uint8_t*>(px.data()));
  ReturnInt(ok ? 0 : -1);
}
void make_thumbnail(int) {
  Page* src = PageArg(0);
  Page* dst = PageArg(5);
  if (!src || !dst) {
    ScriptError("%s", Utf8ToCp932("make_thumbnail: 作成元ページが存在しません").c_str());
  } else if (src->is_8bit || dst->is_8bit) {
    ScriptError("%s", Utf8ToCp932("make_thumbnail: 24Bitのみのサポートです").c_str());
  } else {
    MakeThumbnail(src, ArgInt(1), ArgInt(2), ArgInt(3), ArgInt(4), dst, ArgInt(6), ArgInt(7), ArgInt(8), ArgInt(9));
  }
  ReturnInt(0);
}
void save_named(int) { ReturnInt(SaveNamed()); }
void load_named(int) { ReturnInt(LoadNamed()); }
void loadsave_dialog(int) { ReturnInt(RunLoadSaveDialog(ArgInt(0) != 0, ArgInt(1))); }
void system_screen_enter(int) {
  EnterSystemScreen();
  ReturnInt(0);
}
void system_screen_leave(int) {
  LeaveSystemScreen();
  ReturnInt(0);
}

std::string Format(const char* f, int v) {
  char b[32];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
}  // namespace

// The mark itself goes into neither part. A title without one becomes all comment, with an empty
// chapter.
void SplitTitle(std::string_view title, std::string* chapter, std::string* comment) {
  std::string mark = Utf8ToCp932("∵");
  // The mark is searched by characters, so that a trail byte never starts a match.
  for (size_t i = 0; i < title.size(); i += CharLength(title, i)) {
    if (title.compare(i, mark.size(), mark) == 0) {
      *chapter = std::string(title.substr(0, i));
      *comment = std::string(title.substr(i + mark.size()));
      return;
    }
  }
  chapter->clear();
  *comment = std::string(title);
}

void FillDialogPage(int base, int current_slot, DialogRow rows[10]) {
  // Clears leftovers from the previous page; row 1 of the Auto/Quick page is never filled and
  // keeps slot -1.
  for (int i = 0; i < 10; ++i) rows[i] = DialogRow{};
  auto fill = [](DialogRow& r, int slot) {
    r.slot = slot;
    SplitTitle(SlotTitle(slot), &r.chapter, &r.comment);
    // An empty date marks a slot without a usable save, and the dialog refuses to load such a row.
    r.date = SlotDate(slot);
  };
  if (base > 1100) {
    rows[0].label = "Auto";
    fill(rows[0], kLastSlot);
    rows[0].mark = "NEW";
    for (int i = 2; i < 10; ++i) {
      rows[i].label = Format("Q %02d", i - 1);
      // Slots run from 10003 to 10010, newest first: with QuickNum 5, row 2 gives (5 + 10011 -
      // 10003) % 8 = 5, the latest quick file, and row 9 gives 6, the oldest.
      fill(rows[i], 10001 + i);
      if (i == 2 && !rows[i].date.empty()) rows[i].mark = "NEW";
    }
    return;
  }
  for (int i = 0; i < 10; ++i) {
    // Labels count from 1 across pages: base 201 gives 20 + 0 - 9 = 11 for its first row.
    rows[i].label = Format("%3d", base / 10 + i - 9);
    fill(rows[i], base + i);
    if (base + i == current_slot) rows[i].mark = "NEW";
  }
}

void RegisterSaveLoadSystemCalls() {
  RegisterSystemCall(0x89018DD1, save_slot);
  RegisterSystemCall(0x3A3CA0F1, load_slot);
  RegisterSystemCall(0x65075141, slot_title);
  RegisterSystemCall(0xA549E852, slot_date);
  RegisterSystemCall(0x9143DC9E, thumbnail_capture);
  RegisterSystemCall(0x89CE8C53, thumbnail_draw);
  RegisterSystemCall(0x78A6A112, slot_thumbnail_draw);
  RegisterSystemCall(0xE91B0504, make_thumbnail);
  RegisterSystemCall(0x8F874E29, save_named);
  RegisterSystemCall(0x3CBA6309, load_named);
  RegisterSystemCall(0x9AF10167, loadsave_dialog);
  RegisterSystemCall(0xC438BA98, system_screen_enter);
  RegisterSystemCall(0x3378635D, system_screen_leave);
  EngineHooks& h = Hooks();
  h.check_requests = CheckRequests;
  h.reset_requests = ResetRequests;
  SetCurrentRequestQuery(CurrentRequest);
}

}  // namespace vk
