// The screen options dialog: the full-screen mode list, the always-on-top switch and what OK changes.
#include "shell/screen_options.h"

#include <algorithm>
#include <cstdio>

#include "core/report.h"
#include "core/text.h"
#include "graphics/display.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace vk {

// The dialog works on a vector of entries whose order is also the order of the combo box, so the
// chosen index leads straight back to the numbers to apply. The settings in effect arrive as the
// same five-number struct, and full equality decides both which mode is preselected and whether OK
// has display work to do. On a change the numbers are stored first, then the wide mode and
// registered size are set, and only then are the metrics computed.
int AspectClass(int width, int height) { return height > 0 ? ModeAspectClass(width, height) : 0; }

void ClampRegisteredSize(int client_width, int client_height, int* width, int* height) {
  // Zero means no registered size and must survive the clamp. The upper limit is applied last, so
  // it wins even over a larger client width.
  if (*width != 0) *width = std::min(std::max(*width, client_width), 1920);
  if (*height != 0) *height = std::min(std::max(*height, client_height), 1200);
}

std::vector<ScreenEntry> ScreenEntries(const ScreenListInput& in, int* selection) {
  std::vector<ScreenEntry> list;
  // This all-zero entry is present even without any modes, so index 0 is a valid selection.
  list.push_back({Utf8ToCp932(in.detect_wide ? "標準(4:3優先)" : "標準"), {}});
  int sel = 0;
  if (in.detect_wide) {
    if (in.screen_class != 0) {
      ScreenEntry e;
      e.text = Utf8ToCp932("標準(16:10優先)");
      e.choice.wide = 1;
      list.push_back(e);
      e.text = Utf8ToCp932("標準(16:9優先)");
      e.choice.wide = 2;
      list.push_back(e);
    }
    // The standard entries sit at the index equal to their wide value. With a screen class of 0
    // only one exists, and a wide value of 1 or 2 falls back to it.
    if (in.current.wide >= 0 && size_t(in.current.wide) < list.size()) sel = in.current.wide;
  }
  for (const ScreenMode& m : in.modes) {
    // The height test also guards the division below.
    if (m.bits <= 14 || m.width < in.client_width || m.height < in.client_height || m.height <= 0) continue;
    if (!in.detect_wide && (m.width != in.client_width || m.height != in.client_height)) continue;
    char text[64];
    if (m.rate != 0)
      std::snprintf(text, sizeof text, "%dx%d %dBit %dHz", m.width, m.height, m.bits, m.rate);
    else
      std::snprintf(text, sizeof text, "%dx%d %dBit", m.width, m.height, m.bits);
    ScreenEntry e;
    e.text = text;
    // Here wide is only 0 or 1: 1024x768 gives 133 and 0, 1920x1080 gives 177 and 1.
    e.choice = {m.rate, m.bits, int64_t(m.width) * 100 / m.height > 135 ? 1 : 0, m.width, m.height};
    // The size before the push is the index this entry gets; a full match overrides the standard
    // selection.
    if (e.choice == in.current) sel = int(list.size());
    list.push_back(e);
  }
  *selection = sel;
  return list;
}

ScreenChoice CurrentScreenChoice(int client_width, int client_height, int screen_class) {
  ScreenChoice c;
  c.rate = StoredWindowSettings().fullscreen_rate;
  c.bits = StoredWindowSettings().fullscreen_bits;
  // Without a stored value, the screen's class is the default only if DEFAULTISWIDE is 1.
  c.wide = RegReadInt("FullScWide5", SettingInt("DEFAULTISWIDE", 0) == 1 ? screen_class : 0);
  c.width = RegReadInt("RegWidth3", 0);
  c.height = RegReadInt("RegHeight3", 0);
  ClampRegisteredSize(client_width, client_height, &c.width, &c.height);
  return c;
}

int RunScreenOptions(const ScreenListInput& in, bool* changed, ScreenChoice* taken) {
  using platform::ControlKind;
  int selection = 0;
  std::vector<ScreenEntry> entries = ScreenEntries(in, &selection);
  PrepareForDialog();
  platform::Dialog d;
  d.caption = Utf8ToCp932("スクリーン詳細設定");
  d.cancel_on_right_click = true;
  auto add = [&](ControlKind kind, int id, const char* utf8) -> platform::DialogControl& {
    platform::DialogControl c;
    c.kind = kind;
    c.id = id;
    c.text = Utf8ToCp932(utf8);
    d.controls.push_back(std::move(c));
    return d.controls.back();
  };
  add(ControlKind::Text, 0, "全画面モード");
  // This reference points into the dialog's controls, so it is filled in before the next add can
  // move them.
  platform::DialogControl& list = add(ControlKind::ComboBox, 1009, "");
  list.same_line = true;
  list.width = 260;
  for (const ScreenEntry& e : entries) list.items.push_back(e.text);
  list.selection = selection;
  add(ControlKind::CheckBox, 1005, "常に手前に表示").value = AlwaysOnTopState();
  add(ControlKind::Button, platform::kDialogOk, "OK");
  add(ControlKind::Button, platform::kDialogCancel, "キャンセル").same_line = true;
  if (changed) *changed = false;
  int result = platform::RunDialog(d);
  if (result != platform::kDialogOk) return result;
  // Applied before the mode checks, so the switch takes effect even when the mode stays the same.
  SetAlwaysOnTopState(d.Find(1005)->value != 0);
  int sel = d.Find(1009)->selection;
  if (sel < 0 || size_t(sel) >= entries.size()) return result;
  const ScreenChoice& c = entries[size_t(sel)].choice;
  // The entry already in effect changes nothing, not even the store.
  if (c == in.current) return result;
  SetFullScreenRateAndBits(c.rate, c.bits);
  RegWriteInt("FullScWide5", c.wide);
  RegWriteInt("RegWidth3", c.width);
  RegWriteInt("RegHeight3", c.height);
  LeaveFullScreen();
  if (in.detect_wide) {
    SetWideMode(c.wide);
    int w = RegReadInt("RegWidth3", 0), h = RegReadInt("RegHeight3", 0);
    ClampRegisteredSize(in.client_width, in.client_height, &w, &h);
    SetRegisteredFullScreenSize(w, h);
  } else {
    // Without wide detection, listed modes all have the client size, so it is registered for the
    // standard entry too.
    SetWideMode(0);
    SetRegisteredFullScreenSize(in.client_width, in.client_height);
  }
  // A registered size of 0 (a standard entry) is chosen again from the modes for the new wide mode.
  ComputeDisplayMetrics(in.client_width, in.client_height, !IsReleaseMode());
  SetFullScreenFormat(c.rate, c.bits);
  FitWindowToWorkArea();
  if (changed) *changed = true;
  if (taken) *taken = c;
  return result;
}

}  // namespace vk
