// The configuration dialog's screen page: the display state, the always-on-top and window-place switches and
// the list of full-screen modes.
#include "savedata/config_screen.h"

#include <algorithm>
#include <cstdio>

#include "core/hooks.h"
#include "core/report.h"
#include "core/text.h"
#include "graphics/display.h"
#include "savedata/config_parts.h"
#include "savedata/saveload.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace vk {

namespace P = platform;
using namespace settings_ui;

namespace {

// The engine changes the display itself, or the scripts are asked to (IGNORESCREENMODE).
void SwitchDisplay(bool full) {
  if (SettingInt("IGNORESCREENMODE", 0) == 0) {
    if (full)
      EnterFullScreen();
    else
      LeaveFullScreen();
    return;
  }
  const int request = full ? 92 : 93;
  if (AcceptRequest(request) == 1) PostRequest(request);
}

// Another full-screen mode was taken: it is kept for the next start and becomes the display's, by way
// of the window.
void TakeFullScreenMode(const ScreenChoice& e) {
  SetFullScreenRateAndBits(e.rate, e.bits);
  RegWriteInt("FullScWide5", e.wide);
  RegWriteInt("RegWidth3", e.width);
  RegWriteInt("RegHeight3", e.height);
  SwitchDisplay(false);
  const int cw = SettingInt("CLIENT_WIDTH", 640), ch = SettingInt("CLIENT_HEIGHT", 480);
  if (SettingInt("DETECTWIDEMONITOR", 1) != 0) {
    SetWideMode(e.wide);
    int w = RegReadInt("RegWidth3", 0), h = RegReadInt("RegHeight3", 0);
    ClampRegisteredSize(cw, ch, &w, &h);
    SetRegisteredFullScreenSize(w, h);
  } else {
    SetWideMode(0);
    SetRegisteredFullScreenSize(cw, ch);
  }
  ComputeDisplayMetrics(cw, ch, !IsReleaseMode());
  SetFullScreenFormat(e.rate, e.bits);
  FitWindowToWorkArea();
}

}  // namespace

ScreenListInput CurrentScreenListInput() {
  ScreenListInput in;
  in.detect_wide = SettingInt("DETECTWIDEMONITOR", 1) != 0;
  in.client_width = SettingInt("CLIENT_WIDTH", 640);
  in.client_height = SettingInt("CLIENT_HEIGHT", 480);
  // The primary screen's own size (the desktop mode), not the area of all screens together.
  const P::DisplayMode desktop = P::Current().DesktopMode();
  in.screen_class = AspectClass(desktop.width, desktop.height);
  for (const P::DisplayMode& m : P::Current().DisplayModes()) in.modes.push_back({m.width, m.height, m.bits, m.rate});
  in.current = CurrentScreenChoice(in.client_width, in.client_height, in.screen_class);
  return in;
}

void ScreenPage::Add(P::Dialog& d, int base, int page) {
  base_ = base;
  const ScreenListInput in = CurrentScreenListInput();
  int selection = 0;
  entries_ = ScreenEntries(in, &selection);
  current_ = in.current;
  DialogControl& window = AddControl(d, ControlKind::Radio, base + 1054, Cp("ウインドウモード"), page);
  window.group = 1;
  DialogControl& full = AddControl(d, ControlKind::Radio, base + 1055, Cp("フルスクリーンモード"), page);
  full.group = 1;
  full.same_line = true;
  AddCheck(d, base + 1005, Cp("常に手前に表示"), AlwaysOnTopState(), page, false);
  AddCheck(d, base + 1006, Cp("終了時にウィンドウの位置を保存"), RegReadInt("SaveScreenpos", 1) != 0, page, false);
  AddControl(d, ControlKind::Text, 0, Cp("フルスクリーンモード時の画面設定"), page);
  DialogControl& modes = AddControl(d, ControlKind::ComboBox, base + 1009, "", page);
  modes.width = 300;
  for (const ScreenEntry& e : entries_) modes.items.push_back(e.text);
  modes.selection = selection;
  ShowDisplayState(d);
}

void ScreenPage::ShowDisplayState(P::Dialog& d) { d.SetRadio(base_ + (IsFullScreen() ? 1055 : 1054)); }

void ScreenPage::Reset(P::Dialog& d) {
  if (DialogControl* modes = d.Find(base_ + 1009)) {
    const int wide = current_.wide;
    modes->selection = wide >= 0 && wide < int(modes->items.size()) ? wide : -1;
  }
  ShowDisplayState(d);
  SetControlValue(d, base_ + 1005, 0);
  SetControlValue(d, base_ + 1006, 1);
}

void ScreenPage::Ok(P::Dialog& d) {
  const DialogControl* modes = d.Find(base_ + 1009);
  const int sel = modes ? modes->selection : -1;
  SetAlwaysOnTopState(ControlValue(d, base_ + 1005) != 0);
  RegWriteInt("SaveScreenpos", ControlValue(d, base_ + 1006) ? 1 : 0);
  // Without a selected entry there is no mode to take: the full-screen mode stays as it was.
  if (sel >= 0 && sel < int(entries_.size())) {
    const ScreenChoice& e = entries_[size_t(sel)].choice;
    if (!(e == current_)) TakeFullScreenMode(e);
  }
  SwitchDisplay(ControlValue(d, base_ + 1055) != 0);
}

}  // namespace vk
