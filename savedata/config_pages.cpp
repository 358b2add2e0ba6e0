// The configuration dialog: system, sound, screen and font pages on four tabs.
#include <algorithm>
#include <string>

#include "core/text.h"
#include "platform/dialog.h"
#include "savedata/config_dialogs.h"
#include "savedata/config_parts.h"
#include "savedata/config_screen.h"
#include "shell/settings.h"
#include "sound/sound.h"

namespace vk {

namespace P = platform;
using P::DialogEvent;
using P::DialogEventType;
using namespace settings_ui;

namespace {

// These numbers are the positions in the tab control's item list and also the page numbers kept in
// CONFIG_LASTPAGE, so changing one means reordering the captions in RunConfigDialog and shifts
// what an already stored page number opens.
constexpr int kSystemTab = 0, kSoundTab = 1, kScreenTab = 2, kFontTab = 3;

// ---- System page ----
// The speed sliders put each settings-file default at 1000. A default of 0 or less cannot be a scale:
// such a speed is shown and taken unscaled.
int SpeedScale(UserSetting s) {
  // The result is always positive, which lets SliderFromSpeed divide by it without a check.
  const int def = UserSettingDefault(s);
  return def > 0 ? def : 1000;
}
// Turns a setting into a slider position relative to its default: with a default of 500, a speed
// of 250 gives 250 * 1000 / 500 = 500. The product is taken in 64 bits so that a large setting
// cannot overflow before the division.
int SliderFromSpeed(UserSetting s) { return int(int64_t(GetUserSetting(s)) * 1000 / SpeedScale(s)); }
// The inverse of SliderFromSpeed: with a default of 500, position 500 gives 250, and the slider's
// end at 5000 gives 2500, five times the default.
int SpeedFromSlider(UserSetting s, int position) { return int(int64_t(position) * SpeedScale(s) / 1000); }

// The order must match the slider ids 1001, 1002 and 1003, because SystemPageOk pairs entry k with
// control 1001 + k.
constexpr UserSetting kSpeeds[] = {UserSetting::EffectSpeed, UserSetting::MojiSpeed, UserSetting::AutoSpeed};

// The value 2, also taken when the setting is absent, hides both the quick-load and the quick-save
// box. With any other value the boxes exist, and the same setting then gives the quick-load box
// its reset state.
bool FailsafeShown() { return SettingInt("QUICKLOAD_FAILSAFE", 2) != 2; }

void AddSystemPage(Dialog& d) {
  const int b = kSystemPageIds, page = kSystemTab;
  AddSlider(d, b + 1001, "画面効果", 5000, SliderFromSpeed(UserSetting::EffectSpeed), page, nullptr, nullptr);
  AddSlider(d, b + 1002, "文字表示", 5000, SliderFromSpeed(UserSetting::MojiSpeed), page, nullptr, nullptr);
  AddSlider(d, b + 1003, "オートモード", 5000, SliderFromSpeed(UserSetting::AutoSpeed), page, "高速", "低速");
  // The box is added only under this condition, and SystemPageOk has to test the same one: a
  // missing control reads as 0, which would otherwise be stored as the player's choice.
  if (CtrlSkipShown())
    AddCheck(d, b + 1004, Cp("CTRLキーのスキップ動作は既読のみ"), GetUserSetting(UserSetting::FastModeFlgAR) != 0, page,
             false);
  AddCheck(d, b + 1005, Cp("選択肢後もスキップを継続"), RegReadInt("KEEPFASTSKIP", 0) != 0, page, false);
  if (FailsafeShown()) {
    AddCheck(d, b + 1006, Cp("クイックロード時に確認ダイアログを表示する"),
             RegReadInt("QuickloadFailsafe", StoreOnlyDefault("QuickloadFailsafe")) != 0, page, false);
    AddCheck(d, b + 1008, Cp("クイックセーブ時に確認ダイアログを表示する"),
             RegReadInt("QuicksaveFailsafe", StoreOnlyDefault("QuicksaveFailsafe")) != 0, page, false);
  }
}

// Changes only the controls, so cancelling afterwards leaves the stored system settings as they
// were.
void ResetSystemPage(Dialog& d) {
  const int b = kSystemPageIds;
  // Position 1000 is the default of each speed by the scaling above, whatever the default's own
  // size.
  for (int id : {1001, 1002, 1003}) SetControlValue(d, b + id, 1000);
  SetControlValue(d, b + 1004, SettingInt("CTRLKEYDEF", 0) == 1 ? 1 : 0);
  SetControlValue(d, b + 1005, RegReadInt("KEEPFASTSKIP", 0) != 0);
  if (FailsafeShown()) {
    SetControlValue(d, b + 1006, SettingInt("QUICKLOAD_FAILSAFE", 2) != 0);
    SetControlValue(d, b + 1008, SettingInt("QUICKSAVE_FAILSAFE", 0) != 0);
  }
}

void SystemPageOk(Dialog& d) {
  const int b = kSystemPageIds;
  // The speeds are only set here; RunConfigDialog stores them after all pages have been taken.
  for (int k = 0; k < 3; ++k) SetUserSetting(kSpeeds[k], SpeedFromSlider(kSpeeds[k], ControlValue(d, b + 1001 + k)));
  if (CtrlSkipShown()) SetUserSettingByName("FastModeFlg_AR", ControlValue(d, b + 1004));
  RegWriteInt("KEEPFASTSKIP", ControlValue(d, b + 1005));
  if (FailsafeShown()) {
    RegWriteInt("QuickloadFailsafe", ControlValue(d, b + 1006));
    RegWriteInt("QuicksaveFailsafe", ControlValue(d, b + 1008));
  }
}

// ---- Sound page ----
void ShowVoiceOptions(Dialog& d) {
  const int b = kSoundPageIds;
  // The box asks for the voice to stop at the next text while the setting says that it continues,
  // so the sense is inverted here and inverted back in SoundPageOk.
  SetControlValue(d, b + 1015, GetUserSetting(UserSetting::VoiceContinue) == 0);
  SetControlValue(d, b + 1014, GetUserSetting(UserSetting::VoicePanning) != 0);
  SetControlValue(d, b + 1016, GetUserSetting(UserSetting::VoiceMusicdown) != 0);
}

void AddSoundPage(Dialog& d) {
  const int b = kSoundPageIds, page = kSoundTab;
  AddVolumeControls(d, b, page);
  AddSwitchControls(d, b, page, true);
  AddCheck(d, b + 1015, Cp("次テキスト表示時に音声を停止する"), false, page, false);
  AddCheck(d, b + 1014, Cp("人物の場所に合わせて音声をパンニング"), false, page, false);
  AddCheck(d, b + 1016, Cp("音声再生中にBGM音量を下げる"), false, page, false);
  AddSlider(d, b + 1062, "", 1000, GetUserSetting(UserSetting::VoiceMusicdownVol), page, "最小", "最大");
  // The three voice boxes were created unchecked; their real states are filled in here, by the
  // same function the reset uses.
  ShowVoiceOptions(d);
}

// The sound page's reset acts on the settings at once; OK stores them.
void ResetSoundPage(Dialog& d) {
  const int b = kSoundPageIds;
  ResetSoundSwitches();
  SetUserSetting(UserSetting::VoicePanning, UserSettingDefault(UserSetting::VoicePanning));
  // Continuing voices leave the "stop at the next text" box unchecked.
  SetUserSetting(UserSetting::VoiceContinue, 1);
  SetUserSetting(UserSetting::VoiceMusicdown, 0);
  SetUserSetting(UserSetting::VoiceMusicdownVol, 500);
  ResetVolumeSliders(d, b);
  SetControlValue(d, b + 1062, 500);
  ShowSwitches(d, b);
  // Has to follow the assignments above, since it reads the boxes' states back from the settings.
  ShowVoiceOptions(d);
}

void SoundPageOk(Dialog& d) {
  const int b = kSoundPageIds;
  TakeSoundControls(d, b);
  SetUserSetting(UserSetting::VoiceMusicdownVol, ControlValue(d, b + 1062));
  SetUserSetting(UserSetting::VoiceContinue, ControlValue(d, b + 1015) ? 0 : 1);
  SetUserSetting(UserSetting::VoicePanning, ControlValue(d, b + 1014) ? 1 : 0);
  SetUserSetting(UserSetting::VoiceMusicdown, ControlValue(d, b + 1016) ? 1 : 0);
}

// ---- Font page ----
constexpr const char* kFontSwitches[] = {"FontAnti", "FontShadow", "Fuchidori", "FontBold"};
// Parallel to kFontSwitches and to the labels in AddFontPage: index k must mean the same switch in
// all three.
constexpr int kFontSwitchIds[] = {1004, 1005, 1006, 1008};

void AddFontPage(Dialog& d) {
  const int b = kFontPageIds, page = kFontTab;
  AddFontList(d, b + 1009, b + kFontPreviewId, page);
  const char* labels[] = {"アンチエイリアス", "影付き", "縁取り", "太字"};
  // Odd entries go on the line of the one before, giving two rows of two boxes.
  for (int k = 0; k < 4; ++k)
    AddCheck(d, b + kFontSwitchIds[k], Cp(labels[k]),
             RegReadInt(kFontSwitches[k], StoreOnlyDefault(kFontSwitches[k])) != 0, page, (k & 1) != 0);
}

void ResetFontPage(Dialog& d) {
  const int b = kFontPageIds;
  // The first three switches go on and the last, FontBold, goes off.
  for (int k = 0; k < 4; ++k) SetControlValue(d, b + kFontSwitchIds[k], k < 3 ? 1 : 0);
}

void FontPageOk(Dialog& d) {
  const int b = kFontPageIds;
  TakeFontEntry(d, b + 1009);
  for (int k = 0; k < 4; ++k) RegWriteInt(kFontSwitches[k], ControlValue(d, b + kFontSwitchIds[k]) ? 1 : 0);
}

// The tab in front, kept within 0..3 so that a selection of -1 counts as the first page.
int FocusedTab(Dialog& d) {
  const P::DialogControl* tabs = d.Find(kConfigTabs);
  return tabs ? std::clamp(tabs->selection, 0, 3) : 0;
}

}  // namespace

int RunConfigDialog() {
  UserStoreBatch batch;  // the values stored on OK go into the settings file in one write
  Dialog d;
  d.caption = Cp("コンフィグレーション");
  d.cancel_on_right_click = true;
  P::DialogControl& tabs = AddControl(d, P::ControlKind::TabControl, kConfigTabs, "", -1);
  tabs.items = {Cp("システム"), Cp("サウンド"), Cp("スクリーン"), Cp("フォント")};
  // The stored number is clamped because it may lie outside the four tabs.
  tabs.selection = std::clamp(RegReadInt("CONFIG_LASTPAGE", 0), 0, 3);
  // Add fills this object with the list of modes that Reset and Ok later work from, so it must
  // outlive the dialog run; the event handler holds it by reference.
  ScreenPage screen;
  AddSoundPage(d);
  screen.Add(d, kScreenPageIds, kScreenTab);
  AddSystemPage(d);
  AddFontPage(d);
  AddButtons(d, true, true);
  d.on_event = [&screen](Dialog& d, DialogEvent& e) {
    // Lets the player hear the music volume while the slider moves, before anything is taken by
    // OK.
    if (e.type == DialogEventType::Changed && e.id == kSoundPageIds + 1001)
      PreviewMusicVolume(ControlValue(d, kSoundPageIds + 1001));
    if ((e.type == DialogEventType::Changed || e.type == DialogEventType::SelectionChanged) &&
        e.id == kFontPageIds + 1009)
      FontEntryChosen(d, kFontPageIds + 1009, kFontPageIds + kFontPreviewId);
    // The one reset button serves all four tabs and resets only the page in front.
    if (e.type == DialogEventType::Click && e.id == kResetButton) {
      switch (FocusedTab(d)) {
        case kSystemTab:
          ResetSystemPage(d);
          break;
        case kSoundTab:
          ResetSoundPage(d);
          break;
        case kScreenTab:
          screen.Reset(d);
          break;
        default:
          ResetFontPage(d);
          break;
      }
    }
  };
  const int result = RunSettingsDialog(d);
  // The controls are still readable after the dialog has closed because d lives until this
  // function returns. On Cancel none of the pages is taken.
  if (result == P::kDialogOk) {
    SoundPageOk(d);
    screen.Ok(d);
    SystemPageOk(d);
    FontPageOk(d);
  }
  // Written on Cancel too, so the dialog reopens on the page last looked at.
  RegWriteInt("CONFIG_LASTPAGE", FocusedTab(d));
  if (result != P::kDialogOk) return P::kDialogCancel;
  // The page functions above only set these values for the running program; this loop and the one
  // for the speeds put them into the store. A user setting added to a page needs an entry here as
  // well, unlike values written with RegWriteInt.
  for (UserSetting s :
       {UserSetting::MusicVolume, UserSetting::VoiceVolume, UserSetting::SoundVolume, UserSetting::TalkMale,
        UserSetting::TalkFemale, UserSetting::PlayMusic, UserSetting::PlaySound, UserSetting::VoiceContinue,
        UserSetting::VoicePanning, UserSetting::VoiceMusicdown, UserSetting::VoiceMusicdownVol})
    StoreUserSetting(s);
  SoundSettingChanged("PlayMusic");
  for (UserSetting s : kSpeeds) StoreUserSetting(s);
  return P::kDialogOk;
}

}  // namespace vk
