// The single settings dialogs of the main menu: speeds, sound, per-character voices and the message face.
#include "savedata/config_dialogs.h"

#include <algorithm>
#include <string>

#include "core/text.h"
#include "graphics/display.h"
#include "platform/dialog.h"
#include "savedata/config_parts.h"
#include "shell/settings.h"
#include "sound/sound.h"

namespace vk {

namespace P = platform;
using P::DialogEvent;
using P::DialogEventType;

namespace settings_ui {

// Builds the settings dialogs from small shared pieces, shows them modally and takes over the
// result. Each dialog fills its controls from the settings in memory, reacts to reset and preview
// events while open, and on OK reads the controls back by id; the speed, sound and voice dialogs
// then store the values as well. Labels are written as UTF-8 and converted to CP932 for the
// controls. The check boxes for voices, music and effects say OFF, so a tick stands for a switch
// or level of 0.
std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

// Callers finish with the returned reference before they add the next control, which matters if
// the container moves its elements as it grows. The single dialogs pass -1 as the page.
DialogControl& AddControl(Dialog& d, ControlKind kind, int id, std::string text, int page) {
  DialogControl& c = d.controls.emplace_back();
  c.kind = kind;
  c.id = id;
  c.text = std::move(text);
  c.page = page;
  return c;
}

void AddSlider(Dialog& d, int id, const char* label, int max, int value, int page, const char* low, const char* high) {
  // Labels are padded with full-width spaces to six characters so that the sliders beside them line up.
  std::string text = Cp(label);
  // A label of two characters such as the one for voice gets four spaces, while one of six gets
  // none.
  for (size_t n = CharCount(text); n < 6; ++n) text += Cp("　");
  AddControl(d, ControlKind::Text, 0, text, page);
  DialogControl& s = AddControl(d, ControlKind::Slider, id, "", page);
  s.same_line = true;
  s.min = 0;
  s.max = max;
  // A stored value beyond the slider shows at its end, and OK then keeps that: a speed of 7000
  // appears as 5000 and is saved as 5000.
  s.value = std::clamp(value, 0, max);
  s.width = 280;
  if (low) s.low_label = Cp(low);
  if (high) s.high_label = Cp(high);
}

void AddCheck(Dialog& d, int id, std::string text, bool on, int page, bool same_line) {
  DialogControl& c = AddControl(d, ControlKind::CheckBox, id, std::move(text), page);
  c.value = on ? 1 : 0;
  c.same_line = same_line;
}

void AddButtons(Dialog& d, bool reset, bool cancel) {
  if (reset) AddControl(d, ControlKind::Button, kResetButton, Cp("初期化"), -1);
  DialogControl& ok = AddControl(d, ControlKind::Button, P::kDialogOk, "OK", -1);
  // With a reset button OK goes beside it; without one OK begins a new row.
  ok.same_line = reset;
  if (cancel) AddControl(d, ControlKind::Button, P::kDialogCancel, Cp("ｷｬﾝｾﾙ"), -1).same_line = true;
}

int ControlValue(Dialog& d, int id) {
  const DialogControl* c = d.Find(id);
  return c ? c->value : 0;  // a removed control reads as unchecked
}

// An id that was not added is skipped without complaint, so reset code can address optional
// controls such as the Ctrl skip box or the male switch.
void SetControlValue(Dialog& d, int id, int value) {
  if (DialogControl* c = d.Find(id)) c->value = value;
}

// ALTGENDER takes precedence over GENDERFREE, and "-" stands for no such key. In both of those
// cases the second box gets the general label for switching voices off; only GENDERFREE removes
// the first box.
GenderTexts GenderLabels() {
  GenderTexts t;
  const std::string alt = SettingText("ALTGENDER", "-");
  if (alt != "-") {
    t.male = alt;
    t.female = Cp("音声をＯＦＦ");
  } else if (SettingInt("GENDERFREE", 0) != 0) {
    t.male_shown = false;
    t.female = Cp("音声をＯＦＦ");
  } else {
    t.male = Cp("男性の音声をＯＦＦ");
    t.female = Cp("女性の音声をＯＦＦ");
  }
  return t;
}

bool CtrlSkipShown() { return SettingInt("CTRLKEYDEF", 0) != 0; }

}  // namespace settings_ui

using namespace settings_ui;

// Slots 0 to 3 use the table, and the rest run on from 1013, so slot 29 gets 1038, just below the
// all-voices box at 1039. The table ids equal those of the sound switches at base 0, so the two
// sets cannot share a dialog at that base.
int VoiceCheckId(int slot) {
  static constexpr int kFirst[] = {1004, 1005, 1006, 1008};
  return slot < 4 ? kFirst[std::max(slot, 0)] : 1013 + (slot - 4);
}

// ---- Speed settings ----

int RunSpeedSettingsDialog() {
  UserStoreBatch batch;  // the values stored on OK go into the settings file in one write
  // Read once, so that the test after OK agrees with whether the box was added.
  const bool ctrl = CtrlSkipShown();
  Dialog d;
  d.caption = Cp("スピード設定");
  d.cancel_on_right_click = true;
  AddSlider(d, 1001, "画面効果", 5000, GetUserSetting(UserSetting::EffectSpeed), -1, nullptr, nullptr);
  AddSlider(d, 1002, "文字表示", 5000, GetUserSetting(UserSetting::MojiSpeed), -1, nullptr, nullptr);
  AddSlider(d, 1003, "オートモード", 5000, GetUserSetting(UserSetting::AutoSpeed), -1, "高速", "低速");
  if (ctrl)
    AddCheck(d, 1004, Cp("CTRLキーのスキップ動作は既読のみ"), GetUserSetting(UserSetting::FastModeFlgAR) != 0, -1,
             false);
  AddButtons(d, true, true);
  // Reset moves only the controls; memory and store stay as they were until OK, so Cancel drops
  // the reset too.
  d.on_event = [](Dialog& d, DialogEvent& e) {
    if (e.type != DialogEventType::Click || e.id != kResetButton) return;
    // SetControlValue does not limit what it is given, so a default from the settings file is
    // brought into the slider's range here.
    SetControlValue(d, 1001, std::clamp(UserSettingDefault(UserSetting::EffectSpeed), 0, 5000));
    SetControlValue(d, 1002, std::clamp(UserSettingDefault(UserSetting::MojiSpeed), 0, 5000));
    SetControlValue(d, 1003, std::clamp(UserSettingDefault(UserSetting::AutoSpeed), 0, 5000));
    // Any CTRLKEYDEF other than 0 shows the box, but only 1 makes it ticked by default: with 2 it
    // is shown and reset clears it.
    SetControlValue(d, 1004, SettingInt("CTRLKEYDEF", 0) == 1 ? 1 : 0);
  };
  if (RunSettingsDialog(d) != P::kDialogOk) return P::kDialogCancel;
  SetUserSetting(UserSetting::EffectSpeed, ControlValue(d, 1001));
  SetUserSetting(UserSetting::MojiSpeed, ControlValue(d, 1002));
  SetUserSetting(UserSetting::AutoSpeed, ControlValue(d, 1003));
  // Skipped when the box was not shown, because a missing control reads as 0 and would clear the
  // flag. This setter also writes the store, so the flag is absent from the store calls below.
  if (ctrl) SetUserSettingByName("FastModeFlg_AR", ControlValue(d, 1004));
  StoreUserSetting(UserSetting::EffectSpeed);
  StoreUserSetting(UserSetting::MojiSpeed);
  StoreUserSetting(UserSetting::AutoSpeed);
  return P::kDialogOk;
}

// ---- Sound settings ----

namespace settings_ui {

// The base is added to each id so that the same controls can be placed under a different id range;
// every function that touches them must get the same base. The rows run voice, music, effects,
// which is not the order of the ids.
void AddVolumeControls(Dialog& d, int base, int page) {
  AddSlider(d, base + 1002, "音声", 1000, GetUserSetting(UserSetting::VoiceVolume), page, nullptr, nullptr);
  AddSlider(d, base + 1001, "音楽", 1000, GetUserSetting(UserSetting::MusicVolume), page, nullptr, nullptr);
  AddSlider(d, base + 1003, "効果音", 1000, GetUserSetting(UserSetting::SoundVolume), page, "最小", "最大");
}

// Reads the switches from memory and inverts them, so it has to run after a change to them, not
// before.
void ShowSwitches(Dialog& d, int base) {
  SetControlValue(d, base + 1004, GetUserSetting(UserSetting::TalkMale) == 0);
  SetControlValue(d, base + 1005, GetUserSetting(UserSetting::TalkFemale) == 0);
  SetControlValue(d, base + 1006, GetUserSetting(UserSetting::PlayMusic) == 0);
  SetControlValue(d, base + 1008, GetUserSetting(UserSetting::PlaySound) == 0);
}

void AddSwitchControls(Dialog& d, int base, int page, bool pairs) {
  const GenderTexts g = GenderLabels();
  if (g.male_shown) AddCheck(d, base + 1004, g.male, false, page, false);
  // Goes beside the male box only if there is one; otherwise it would be set on the line of
  // whatever control came before.
  AddCheck(d, base + 1005, g.female, false, page, pairs && g.male_shown);
  AddCheck(d, base + 1006, Cp("音楽をＯＦＦ"), false, page, false);
  AddCheck(d, base + 1008, Cp("効果音をOFF"), false, page, pairs);
  // The boxes above are added clear and get their real state here, once they all exist.
  ShowSwitches(d, base);
}

// The reset of the sound dialogs changes the four switches at once; only OK stores them.
void ResetSoundSwitches() {
  for (UserSetting s : {UserSetting::TalkMale, UserSetting::TalkFemale, UserSetting::PlayMusic, UserSetting::PlaySound})
    SetUserSetting(s, UserSettingDefault(s));
}

void ResetVolumeSliders(Dialog& d, int base) {
  SetControlValue(d, base + 1001, std::clamp(UserSettingDefault(UserSetting::MusicVolume), 0, 1000));
  SetControlValue(d, base + 1002, std::clamp(UserSettingDefault(UserSetting::VoiceVolume), 0, 1000));
  SetControlValue(d, base + 1003, std::clamp(UserSettingDefault(UserSetting::SoundVolume), 0, 1000));
  // Uses the slider's new position, so the music is heard at the default volume although the
  // setting itself has not changed yet.
  PreviewMusicVolume(ControlValue(d, base + 1001));
}

// OK of the sound controls: volumes from the sliders, a switch is on when its check box is clear.
void TakeSoundControls(Dialog& d, int base) {
  // Changes memory only; storing the values and telling the sound code is left to the caller.
  SetUserSetting(UserSetting::MusicVolume, ControlValue(d, base + 1001));
  SetUserSetting(UserSetting::VoiceVolume, ControlValue(d, base + 1002));
  SetUserSetting(UserSetting::SoundVolume, ControlValue(d, base + 1003));
  // A male check box that the labels removed leaves the male switch on.
  SetUserSetting(UserSetting::TalkMale, ControlValue(d, base + 1004) ? 0 : 1);
  SetUserSetting(UserSetting::TalkFemale, ControlValue(d, base + 1005) ? 0 : 1);
  SetUserSetting(UserSetting::PlayMusic, ControlValue(d, base + 1006) ? 0 : 1);
  SetUserSetting(UserSetting::PlaySound, ControlValue(d, base + 1008) ? 0 : 1);
}

}  // namespace settings_ui

int RunSoundSettingsDialog() {
  UserStoreBatch batch;  // the values stored on OK go into the settings file in one write
  Dialog d;
  d.caption = Cp("サウンド設定");
  d.cancel_on_right_click = true;
  AddVolumeControls(d, 0, -1);
  AddSwitchControls(d, 0, -1, false);
  AddButtons(d, true, true);
  d.on_event = [](Dialog& d, DialogEvent& e) {
    // Only the music slider is previewed while it moves; the other two volumes take effect after
    // OK.
    if (e.type == DialogEventType::Changed && e.id == 1001) PreviewMusicVolume(ControlValue(d, 1001));
    if (e.type == DialogEventType::Click && e.id == kResetButton) {
      ResetVolumeSliders(d, 0);
      // The order matters: the switches are reset in memory first, and ShowSwitches then copies
      // them into the boxes.
      ResetSoundSwitches();
      ShowSwitches(d, 0);
    }
  };
  if (RunSettingsDialog(d) != P::kDialogOk) return P::kDialogCancel;
  TakeSoundControls(d, 0);
  for (UserSetting s : {UserSetting::MusicVolume, UserSetting::VoiceVolume, UserSetting::SoundVolume,
                        UserSetting::TalkMale, UserSetting::TalkFemale, UserSetting::PlayMusic, UserSetting::PlaySound})
    StoreUserSetting(s);
  // Comes after all seven values are in memory and stored, so sound code that reads them back gets
  // the new ones.
  SoundSettingChanged("PlayMusic");
  return P::kDialogOk;
}

// ---- Voice settings ----

int RunVoiceSettingsDialog() {
  UserStoreBatch batch;  // the values stored on OK go into the settings file in one write
  Dialog d;
  d.caption = Cp("音声個別設定");
  d.cancel_on_right_click = true;
  // Tells whether the even slot of the current pair has a box, so that the odd slot can stand
  // beside it. With slot 2 unnamed and slot 3 named, slot 3 starts a row of its own instead of
  // joining the row of slot 0 or 1.
  bool left_shown = false;
  for (int s = 0; s < kVoiceSlots; ++s) {
    const bool odd = (s & 1) != 0;
    if (VoiceName(s).empty()) {
      if (!odd) left_shown = false;
      continue;
    }
    AddCheck(d, VoiceCheckId(s), VoiceName(s), VoiceLevel(s) == 0, -1, odd && left_shown);
    if (!odd) left_shown = true;
  }
  AddCheck(d, 1039, Cp("音声は全てOFF"), GetUserSetting(UserSetting::TalkFemale) == 0, -1, false);
  AddControl(d, ControlKind::Text, 0, Cp("ＯＦＦにする音声をチェックしてください"), -1);
  AddControl(d, ControlKind::Button, P::kDialogOk, "OK", -1).same_line = true;
  if (RunSettingsDialog(d) != P::kDialogOk) return P::kDialogCancel;
  const int female = ControlValue(d, 1039) ? 0 : 1;
  SetUserSetting(UserSetting::TalkFemale, female);
  RegWriteInt("IsTalkFemale", female);
  for (int s = 0; s < kVoiceSlots; ++s) {
    // The dialog knows two levels, 0 for a ticked box and 1000 for a clear one. An unnamed slot
    // has no box, reads as clear and so gets 1000.
    SetVoiceLevel(s, ControlValue(d, VoiceCheckId(s)) ? 0 : 1000);
    RegWriteInt(VoiceLevelName(s).c_str(), VoiceLevel(s));
  }
  StoreUserSetting(UserSetting::TalkFemale);
  SoundSettingChanged("PlayMusic");
  return P::kDialogOk;
}

// ---- Font settings ----

namespace settings_ui {

void AddFontList(Dialog& d, int id, int picture_id, int page) {
  FontChoice& f = CurrentFontChoice();
  // Browsing changes only the preview face, which starts from the player's face, so Cancel leaves
  // the player's choice alone.
  f.preview_face = f.user_face;
  FontListing list = CurrentFontList(f.preview_face);
  AddControl(d, ControlKind::Text, 0, Cp("フォント名"), page);
  DialogControl& combo = AddControl(d, ControlKind::ComboBox, id, "", page);
  combo.same_line = true;
  combo.width = 260;
  combo.items = list.entries;
  // The condition groups as (selected >= 0 or list empty). A face missing from a list of twelve
  // gives -1 and becomes entry 0; with an empty list the -1 stays, and the functions below treat
  // it as nothing chosen.
  combo.selection = list.selected >= 0 || list.entries.empty() ? list.selected : 0;
  DialogControl& pic = AddControl(d, ControlKind::Picture, picture_id, "", page);
  pic.pic_width = kPreviewWidth;
  pic.pic_height = kPreviewHeight;
  pic.pixels = FontPreviewPixels(f.preview_face, f.proportional, kPreviewWidth, kPreviewHeight);
}

// Another entry chosen: the preview shows that face.
void FontEntryChosen(Dialog& d, int id, int picture_id) {
  const DialogControl* combo = d.Find(id);
  DialogControl* pic = d.Find(picture_id);
  // Checking the selection against the item count keeps the subscript below in range, also when
  // the list is empty.
  if (!combo || !pic || combo->selection < 0 || combo->selection >= int(combo->items.size())) return;
  FontChoice& f = CurrentFontChoice();
  f.preview_face = combo->items[size_t(combo->selection)];
  pic->pixels = FontPreviewPixels(f.preview_face, f.proportional, kPreviewWidth, kPreviewHeight);
}

// OK: the chosen entry becomes the user face; an empty list leaves it.
void TakeFontEntry(Dialog& d, int id) {
  const DialogControl* combo = d.Find(id);
  // The face passes through FaceField, so a long name is cut to 31 bytes at a character boundary
  // before it is kept.
  if (combo && combo->selection >= 0 && combo->selection < int(combo->items.size()))
    CurrentFontChoice().user_face = FaceField(combo->items[size_t(combo->selection)]);
}

}  // namespace settings_ui

int RunFontSettingsDialog() {
  UserStoreBatch batch;  // the values stored on OK go into the settings file in one write
  Dialog d;
  d.caption = Cp("フォント選択");
  d.cancel_on_right_click = true;
  AddFontList(d, 1009, kFontPreviewId, -1);
  AddButtons(d, false, true);
  d.on_event = [](Dialog& d, DialogEvent& e) {
    // Accepts either event type for the list; handling both for one choice just draws the same
    // preview twice.
    if ((e.type == DialogEventType::Changed || e.type == DialogEventType::SelectionChanged) && e.id == 1009)
      FontEntryChosen(d, 1009, kFontPreviewId);
  };
  if (RunSettingsDialog(d) != P::kDialogOk) return P::kDialogCancel;
  TakeFontEntry(d, 1009);
  return P::kDialogOk;
}

// Every dialog of the settings is modal over the main window; one that cannot be shown counts as cancelled.
int settings_ui::RunSettingsDialog(Dialog& d) {
  PrepareForDialog();
  const int r = P::RunDialog(d);
  // Folds every other result into Cancel, so the callers need to test only for OK before they
  // change anything.
  return r == P::kDialogOk ? P::kDialogOk : P::kDialogCancel;
}

}  // namespace vk
