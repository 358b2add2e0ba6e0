// The player's settings dialogs (speed, sound, voice, font and the four-page configuration dialog) and the font list.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "savedata/config.h"
#include "text/raster.h"

namespace vk {

// ---- The font list ----
// The families the list is made from (the system's through fontconfig unless a source is set).
using FontFamilySource = std::vector<raster::FamilyInfo> (*)();
void SetFontFamilySource(FontFamilySource source);
std::vector<raster::FamilyInfo> FontFamilies();

struct FontListing {
  std::vector<std::string> entries;  // CP932 face names, in the families' order
  int selected = -1;                 // the entry of the face on display, -1 none
};
// Japanese outline faces whose name is not vertical ("@"), not メイリオ, and that are fixed-pitch unless
// proportional faces are admitted or the name is the exempt face. The entry equal to the face on display
// (letter case aside), or else the system face standing in for that Windows face, is selected.
FontListing BuildFontList(const std::vector<raster::FamilyInfo>& families, bool proportional,
                          std::string_view exempt_face, std::string_view face_on_display);
FontListing CurrentFontList(std::string_view face_on_display);
// The preview: the face's name and a sample line in the face, black on the button colour (3 bytes a pixel).
std::vector<uint8_t> FontPreviewPixels(std::string_view face, bool proportional, int width, int height);
constexpr int kPreviewWidth = 400, kPreviewHeight = 64;

// ---- The dialogs ----
// Each returns platform::kDialogOk or platform::kDialogCancel, after storing what OK stores.
int RunSpeedSettingsDialog();
int RunSoundSettingsDialog();
int RunVoiceSettingsDialog();
// With the current user face and proportional flag.
int RunFontSettingsDialog();
int RunConfigDialog();

// Control ids of the configuration dialog: the page's base plus the control's id on its page, so that the
// four pages' controls stay apart (the system page's effect speed slider is 11001, the sound page's music slider
// 21001).
constexpr int kSystemPageIds = 10000, kSoundPageIds = 20000, kScreenPageIds = 30000, kFontPageIds = 40000;
constexpr int kConfigTabs = 1048;
constexpr int kResetButton = 1000;

// Voice slot s's check box id in the voice settings dialog.
int VoiceCheckId(int slot);

}  // namespace vk
