// The player's own settings: speeds, volumes and switches, voice options, one voice switch per character, the
// message face and its drawing switches; kept in memory for the run and in the user store between runs.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// The settings kept in memory, in the order start-up loads them.
enum class UserSetting {
  EffectSpeed,
  MojiSpeed,
  AutoSpeed,
  MusicVolume,
  VoiceVolume,
  SoundVolume,
  TalkMale,
  TalkFemale,
  PlayMusic,
  PlaySound,
  VoiceContinue,
  VoicePanning,
  VoiceMusicdown,
  VoiceMusicdownVol,
  FastModeFlgAR,  // the read-skip flag of the Ctrl skip; loaded last
  Count
};
constexpr int kVoiceSlots = 30;
constexpr size_t kVoiceNameBytes = 127;
constexpr size_t kFaceNameBytes = 31;

// Reads every kept setting from the user store with the settings-file defaults, then hands the
// read-skip flag to its setter so that it is written back. Start-up calls it once; any use before
// that loads on demand.
void LoadUserSettings();
// Forgets what was loaded and the settings-file defaults read so far, and empties the voice names
// and the font choice (a new settings file, tests).
void ForgetUserSettings();

// The store name ("MusicVolume") and the settings-file default (the key read on first use and kept).
const char* UserSettingName(UserSetting s);
int UserSettingDefault(UserSetting s);
// The value in memory.
int GetUserSetting(UserSetting s);
// Memory only; StoreUserSetting writes the memory value to the store.
void SetUserSetting(UserSetting s, int value);
void StoreUserSetting(UserSetting s);

// Any user setting by store name: a kept one (the voice levels "VoiceSetupLvl%d" included) from memory,
// any other read from the store at the call with its documented default (0 for names without one).
int UserSettingByName(const char* name);
// A kept one in memory and in the store, the read-skip flag included; any other only in the store.
// A changed volume or sound switch is applied to the playing sounds at once.
void SetUserSettingByName(const char* name, int value);
// The default of a value kept only in the store ("FontShadow" 1, "QuickloadFailsafe" from the settings file).
int StoreOnlyDefault(const char* name);

// Derived switches of the sound slots: a voice, music or effect plays only when its volume is not 0
// and its switch is on.
bool MaleVoicesEnabled();
bool FemaleVoicesEnabled();
bool MusicEnabledSetting();
bool EffectsEnabledSetting();

// ---- Voice slots ----
// Empties all names, then name k goes to slot k (at most 30; longer names are cut to 127 bytes).
void SetVoiceNames(const std::vector<std::string>& names);
const std::string& VoiceName(int slot);
// The slot's level (slot clamped to 0-29); SetVoiceLevel changes memory only.
int VoiceLevel(int slot);
void SetVoiceLevel(int slot, int level);
std::string VoiceLevelName(int slot);  // "VoiceSetupLvl7"

// ---- The font choice (not saved) ----
struct FontChoice {
  std::string user_face;      // the player's face, at most 31 bytes
  bool proportional = false;  // false limits the font list to fixed-pitch faces
  std::string exempt_face;    // passes the pitch test whatever its pitch
  std::string preview_face;   // the face a font dialog shows
};
FontChoice& CurrentFontChoice();
// A face name as the fixed fields keep it: cut to 31 bytes at a character boundary.
std::string FaceField(std::string_view cp932);

// Makes this store the engine's user-setting hooks (RegisterConfigSystemCalls does it too).
void InstallUserSettingHooks();
// Registers the settings calls and installs the hooks.
void RegisterConfigSystemCalls();

}  // namespace vk
