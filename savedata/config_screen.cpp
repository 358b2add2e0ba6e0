// The configuration dialog's screen page: the display state, the always-on-top and window-place switches and
// the list of full-screen modes.
#include "savedata/config_screen.h"

#include <algorithm>
#include <cstdio>

#include "core/hooks.h"
#include "core/text.h"
#include "savedata/config_parts.h"
#include "savedata/saveload.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace vk {

namespace P = platform;
using namespace settings_ui;

namespace {

int ClientWidth() { return SettingInt("CLIENT_WIDTH", 640); }
int ClientHeight() { return SettingInt("CLIENT_HEIGHT", 480); }
bool DetectWide() { return SettingInt("DETECTWIDEMONITOR", 1) != 0; }

// A registered size as start-up takes it: a set width below the client width becomes the client width,
// and no more than 1920 x 1200.
int RegisteredWidth() {
  int w = RegReadInt("RegWidth3", 0);
  if (w != 0 && w < ClientWidth()) w = ClientWidth();
  return w > 1919 ? 1920 : w;
}
int RegisteredHeight() {
  int h = RegReadInt("RegHeight3", 0);
  if (h != 0 && h < ClientHeight()) h = ClientHeight();
  return h > 1199 ? 1200 : h;
}

int StoredWide() {
  const int def = SettingInt("DEFAULTISWIDE", 0) == 1 && P::Current().DesktopIsWide() ? 1 : 0;
  return RegReadInt("FullScWide5", def);
}

// Step 5 of OK: the engine changes the display itself, or the scripts are asked to (IGNORESCREENMODE).
void SwitchDisplay(bool full) {
  if (SettingInt("IGNORESCREENMODE", 0) == 0) {
    if (P::Current().IsFullscreen() != full) P::Current().SetFullscreen(full);
    if (Hooks().update_menu_marks) Hooks().update_menu_marks();
    return;
  }
  const int request = full ? 92 : 93;
  if (AcceptRequest(request) == 1) PostRequest(request);
}

}  // namespace

ScreenModeEntry StoredScreenMode() {
  ScreenModeEntry e;
  const WindowSettings& w = StoredWindowSettings();
  e.rate = w.fullscreen_rate;
  e.bits = w.fullscreen_bits;
  e.wide = StoredWide();
  e.width = RegisteredWidth();
  e.height = RegisteredHeight();
  return e;
}

ScreenModeList BuildScreenModeList(const std::vector<P::DisplayMode>& modes, bool desktop_wide,
                                   const ScreenModeEntry& stored) {
  ScreenModeList list;
  const bool detect = DetectWide();
  list.entries.push_back(ScreenModeEntry{Cp(detect ? "標準(4:3優先)" : "標準")});
  list.selected = 0;
  if (detect && desktop_wide) {
    list.entries.push_back(ScreenModeEntry{Cp("標準(16:10優先)"), 0, 0, 1, 0, 0});
    list.entries.push_back(ScreenModeEntry{Cp("標準(16:9優先)"), 0, 0, 2, 0, 0});
  }
  // A stored wide state that names a standard entry this desktop does not offer leaves nothing selected.
  if (detect) list.selected = stored.wide >= 0 && stored.wide < int(list.entries.size()) ? stored.wide : -1;
  const int cw = ClientWidth(), ch = ClientHeight();
  for (const P::DisplayMode& m : modes) {
    if (!detect && (m.width != cw || m.height != ch)) continue;
    if (m.width < cw || m.height < ch || m.bits < 15 || m.height <= 0) continue;
    ScreenModeEntry e;
    char text[80];
    if (m.rate != 0)
      std::snprintf(text, sizeof text, "%dx%d %dBit %dHz", m.width, m.height, m.bits, m.rate);
    else
      std::snprintf(text, sizeof text, "%dx%d %dBit", m.width, m.height, m.bits);
    e.text = text;
    e.rate = m.rate;
    e.bits = m.bits;
    e.width = m.width;
    e.height = m.height;
    e.wide = uint32_t(m.width) * 100u / uint32_t(m.height) > 135u ? 1 : 0;
    if (e == stored) list.selected = int(list.entries.size());
    list.entries.push_back(std::move(e));
  }
  return list;
}

void ScreenPage::Add(P::Dialog& d, int base, int page) {
  base_ = base;
  list_ = BuildScreenModeList(P::Current().DisplayModes(), P::Current().DesktopIsWide(), StoredScreenMode());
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
  for (const ScreenModeEntry& e : list_.entries) modes.items.push_back(e.text);
  modes.selection = list_.selected;
  ShowDisplayState(d);
}

void ScreenPage::ShowDisplayState(P::Dialog& d) {
  d.SetRadio(base_ + (P::Current().IsFullscreen() ? 1055 : 1054));
}

void ScreenPage::Reset(P::Dialog& d) {
  if (DialogControl* modes = d.Find(base_ + 1009)) {
    const int wide = StoredWide();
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
  if (sel >= 0 && sel < int(list_.entries.size())) {
    const ScreenModeEntry& e = list_.entries[size_t(sel)];
    if (!(e == StoredScreenMode())) {
      SetFullScreenRateAndBits(e.rate, e.bits);
      RegWriteInt("FullScWide5", e.wide);
      RegWriteInt("RegWidth3", e.width);
      RegWriteInt("RegHeight3", e.height);
      SwitchDisplay(false);
    }
  }
  SwitchDisplay(ControlValue(d, base_ + 1055) != 0);
}

}  // namespace vk
