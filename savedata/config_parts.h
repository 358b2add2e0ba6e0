// Pieces the settings dialogs share: control makers, the gender labels and the sound and font controls.
#pragma once
#include <string>

#include "platform/dialog.h"

namespace vk::settings_ui {

using platform::ControlKind;
using platform::Dialog;
using platform::DialogControl;

std::string Cp(const char* utf8);
// Appends a control (page -1: outside the tabs).
DialogControl& AddControl(Dialog& d, ControlKind kind, int id, std::string text, int page);
// A label and a slider 0..max on one line; end labels when given.
void AddSlider(Dialog& d, int id, const char* label, int max, int value, int page, const char* low, const char* high);
void AddCheck(Dialog& d, int id, std::string text, bool on, int page, bool same_line);
// 初期化 (when reset), OK and ｷｬﾝｾﾙ (when cancel) on one line.
void AddButtons(Dialog& d, bool reset, bool cancel);
// A control's value; a control the dialog does not have reads as 0 (unchecked).
int ControlValue(Dialog& d, int id);
void SetControlValue(Dialog& d, int id, int value);
// Runs the dialog modally: OK, or Cancel for every other end (a dialog that cannot be shown included).
int RunSettingsDialog(Dialog& d);

// The texts of the voice check boxes: ALTGENDER names the first kind, GENDERFREE has only one.
struct GenderTexts {
  bool male_shown = true;
  std::string male, female;
};
GenderTexts GenderLabels();
// Whether the Ctrl-skip check box exists (CTRLKEYDEF).
bool CtrlSkipShown();

// The sound controls with ids base + 1001 ... base + 1008.
void AddVolumeControls(Dialog& d, int base, int page);
void AddSwitchControls(Dialog& d, int base, int page, bool pairs);
void ShowSwitches(Dialog& d, int base);
void ResetSoundSwitches();
void ResetVolumeSliders(Dialog& d, int base);
void TakeSoundControls(Dialog& d, int base);

// The face list with its preview picture.
constexpr int kFontPreviewId = 1100;
void AddFontList(Dialog& d, int id, int picture_id, int page);
void FontEntryChosen(Dialog& d, int id, int picture_id);
void TakeFontEntry(Dialog& d, int id);

}  // namespace vk::settings_ui
