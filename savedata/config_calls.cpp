// The system calls through which the scripts read and change the player's settings.
#include <algorithm>
#include <string>
#include <vector>

#include "core/syscall.h"
#include "savedata/config.h"
#include "savedata/config_dialogs.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "text/console.h"

namespace vk {
namespace {

template <UserSetting S>
void get_setting(int) {
  ReturnInt(GetUserSetting(S));
}

// Setters change memory and the store at once.
template <UserSetting S>
void set_setting(int) {
  SetUserSetting(S, ArgInt(0));
  StoreUserSetting(S);
  ReturnInt(0);
}

// Volumes are 0-1000 everywhere; a script's value outside that is brought into the range before it is
// kept, stored and applied to the playing sound.
template <UserSetting S>
void set_volume(int) {
  SetUserSetting(S, std::clamp(ArgInt(0), 0, 1000));
  SoundSettingChanged(UserSettingName(S));
  StoreUserSetting(S);
  ReturnInt(0);
}

// The console's own speed wins while it is set.
void moji_speed_get(int) {
  int speed = Console().style.speed;
  ReturnInt(speed != -1 ? speed : GetUserSetting(UserSetting::MojiSpeed));
}

template <const char* Name>
void get_stored(int) {
  ReturnInt(RegReadInt(Name, StoreOnlyDefault(Name)));
}
template <const char* Name>
void set_stored(int) {
  RegWriteInt(Name, ArgInt(0));
  ReturnInt(0);
}
constexpr char kQuickloadFailsafe[] = "QuickloadFailsafe";
constexpr char kQuicksaveFailsafe[] = "QuicksaveFailsafe";
constexpr char kFontAnti[] = "FontAnti";
constexpr char kFontShadow[] = "FontShadow";
constexpr char kFuchidori[] = "Fuchidori";
constexpr char kFontBold[] = "FontBold";

void voice_names_set(int argc) {
  std::vector<std::string> names;
  for (int k = 0; k < argc && k < kVoiceSlots; ++k) names.emplace_back(ArgText(k));
  SetVoiceNames(names);
  ReturnInt(0);
}

// The level of the slot while the voices as a whole are on.
void voice_level_get(int) {
  int slot = std::clamp(ArgInt(0), 0, kVoiceSlots - 1);
  ReturnInt(GetUserSetting(UserSetting::TalkFemale) != 0 ? VoiceLevel(slot) : 0);
}

void font_name_set(int) {
  FontChoice& f = CurrentFontChoice();
  f.user_face = FaceField(ArgText(0));
  f.proportional = ArgInt(1) != 0;
  ReturnInt(0);
}
void font_name_get(int) { ReturnText(CurrentFontChoice().user_face); }
void font_list_exempt_set(int) {
  CurrentFontChoice().exempt_face = FaceField(ArgText(0));
  ReturnInt(0);
}

// The dialogs are modal: no script runs until they close.
void speed_config_dialog(int) {
  RunSpeedSettingsDialog();
  ReturnInt(0);
}
void sound_config_dialog(int) {
  RunSoundSettingsDialog();
  ReturnInt(0);
}
void config_dialog(int) {
  RunConfigDialog();
  ReturnInt(0);
}
// The chosen face after OK, the given one after Cancel.
void font_select_dialog(int) {
  FontChoice& f = CurrentFontChoice();
  f.user_face = FaceField(ArgText(0));
  f.proportional = ArgInt(1) != 0;
  RunFontSettingsDialog();
  ReturnText(CurrentFontChoice().user_face);
}

}  // namespace

void RegisterConfigSystemCalls() {
  InstallUserSettingHooks();
  RegisterSystemCall(0x111BD910, get_setting<UserSetting::EffectSpeed>);
  RegisterSystemCall(0xE5C70196, moji_speed_get);
  RegisterSystemCall(0xEE154520, get_setting<UserSetting::AutoSpeed>);
  RegisterSystemCall(0x0C93FCB4, set_setting<UserSetting::EffectSpeed>);
  RegisterSystemCall(0x6501CC30, set_setting<UserSetting::MojiSpeed>);
  RegisterSystemCall(0x6ED38886, set_setting<UserSetting::AutoSpeed>);
  RegisterSystemCall(0x0C7A0E97, set_volume<UserSetting::MusicVolume>);
  RegisterSystemCall(0x6EAEC2A0, set_volume<UserSetting::VoiceVolume>);
  RegisterSystemCall(0x072E738C, set_volume<UserSetting::SoundVolume>);
  RegisterSystemCall(0x02026AC6, get_setting<UserSetting::TalkMale>);
  RegisterSystemCall(0x97BD691D, get_setting<UserSetting::TalkFemale>);
  RegisterSystemCall(0xE5DCEF92, get_setting<UserSetting::VoiceContinue>);
  RegisterSystemCall(0x13C305DA, get_setting<UserSetting::VoicePanning>);
  RegisterSystemCall(0xC692BE76, get_setting<UserSetting::VoiceMusicdown>);
  RegisterSystemCall(0xBFA74901, get_setting<UserSetting::VoiceMusicdownVol>);
  RegisterSystemCall(0x1F9F3D5A, voice_level_get);
  RegisterSystemCall(0xB3FFDFFA, voice_names_set);
  RegisterSystemCall(0x68BA0964, get_stored<kQuickloadFailsafe>);
  RegisterSystemCall(0xDDD25909, get_stored<kQuicksaveFailsafe>);
  RegisterSystemCall(0x6FCB7185, set_stored<kQuickloadFailsafe>);
  RegisterSystemCall(0xDAA321E8, set_stored<kQuicksaveFailsafe>);
  RegisterSystemCall(0x3513EE87, get_stored<kFontAnti>);
  RegisterSystemCall(0x735C88F1, get_stored<kFontShadow>);
  RegisterSystemCall(0x22C23FA2, get_stored<kFuchidori>);
  RegisterSystemCall(0xF4F00701, get_stored<kFontBold>);
  RegisterSystemCall(0x1EC3C6BB, font_name_set);
  RegisterSystemCall(0xC5270429, font_name_get);
  RegisterSystemCall(0xCD111B0E, font_list_exempt_set);
  RegisterSystemCall(0xE90E0A19, speed_config_dialog);
  RegisterSystemCall(0x978047DB, sound_config_dialog);
  RegisterSystemCall(0x4EA2D1FC, config_dialog);
  RegisterSystemCall(0x95FF28F2, font_select_dialog);
}

}  // namespace vk
