// The player's settings in memory: their store names and settings-file defaults, loading at start-up,
// the voice slots, the font choice, and the hooks through which the other subsystems read and set them.
#include "savedata/config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/hooks.h"
#include "core/text.h"
#include "shell/settings.h"
#include "sound/sound.h"

namespace vk {
namespace {

// Keeps the player's settings in one in-memory state backed by the user store. The first getter or
// setter that needs a loaded value loads them all, and a value the store lacks falls back to a
// default from the settings file or a built-in number. Access by enum works on memory, with a
// separate step that writes the value to the store; access by name first sorts the name into kept
// setting, voice level or store-only value. Voice names and the font choice share the state but
// are not loaded, so they stay empty until set.
struct KeptRow {
  const char* name;
  const char* key;  // settings-file key of the default, or null for a fixed default
  int builtin;
};
// The enum value is the subscript into this table, so the rows must keep the order of UserSetting:
// row 3 is MusicVolume because the enum gives it 3. The assertion below compares only the counts
// and would not notice two swapped rows.
constexpr KeptRow kKept[] = {
    {"EffectSpeed", "EFFECTSPEED", 1000},    {"MojiSpeed", "MOJISPEED", 1000},
    {"AutoSpeed", "AUTOSPEED", 1000},        {"MusicVolume", "MUSICVOL", 650},
    {"VoiceVolume", "VOICEVOL", 1000},       {"SoundVolume", "SOUNDVOL", 650},
    {"TalkMale", "ISTALKMALE", 1},           {"TalkFemale", "ISTALKFEMALE", 1},
    {"PlayMusic", "ISPLAYMUSIC", 1},         {"PlaySound", "ISPLAYSOUND", 1},
    {"VoiceContinue", "ISVOICECONTINUE", 0}, {"VoicePanning", "ISVOICEPANNING", 0},
    {"VoiceMusicdown", nullptr, 0},          {"VoiceMusicdownVol", nullptr, 500},
    {"FastModeFlg_AR", nullptr, 0},
};
constexpr int kKeptCount = int(UserSetting::Count);
static_assert(sizeof(kKept) / sizeof(kKept[0]) == kKeptCount);

// Values that live only in the store, read at every use, with their defaults.
constexpr KeptRow kStoreOnly[] = {
    {"FontAnti", nullptr, 1},
    {"FontShadow", nullptr, 1},
    {"Fuchidori", nullptr, 1},
    {"FontBold", nullptr, 0},
    {"KEEPFASTSKIP", nullptr, 0},
    {"QuickloadFailsafe", "QUICKLOAD_FAILSAFE", 2},
    {"QuicksaveFailsafe", "QUICKSAVE_FAILSAFE", 0},
    {"SaveScreenpos", nullptr, 1},
    {"CONFIG_LASTPAGE", nullptr, 0},
};
constexpr int kStoreOnlyCount = int(sizeof(kStoreOnly) / sizeof(kStoreOnly[0]));

// The first three arrays run parallel to kKept and the two store_default arrays to kStoreOnly. A
// default_value entry means something only while its default_known flag is set.
struct ConfigState {
  bool loaded = false;
  bool loading = false;
  int value[kKeptCount] = {};
  bool default_known[kKeptCount] = {};
  int default_value[kKeptCount] = {};
  bool store_default_known[kStoreOnlyCount] = {};
  int store_default_value[kStoreOnlyCount] = {};
  int level[kVoiceSlots] = {};
  std::string name[kVoiceSlots];
  FontChoice font;
};
ConfigState g;

// An enum value out of range lands on the nearest row instead of outside the arrays: Count, which
// is 15, becomes 14.
int Index(UserSetting s) { return std::clamp(int(s), 0, kKeptCount - 1); }

int KeptIndex(const char* name) {
  for (int k = 0; k < kKeptCount; ++k)
    if (std::strcmp(kKept[k].name, name) == 0) return k;
  return -1;
}
int StoreOnlyIndex(const char* name) {
  for (int k = 0; k < kStoreOnlyCount; ++k)
    if (std::strcmp(kStoreOnly[k].name, name) == 0) return k;
  return -1;
}

// The slot of a voice level's store name ("VoiceSetupLvl7"), written exactly as the level is stored; -1 otherwise.
int VoiceLevelSlot(const char* name) {
  static constexpr char kPrefix[] = "VoiceSetupLvl";
  if (std::strncmp(name, kPrefix, sizeof(kPrefix) - 1) != 0) return -1;
  // Comparing with the generated name rejects other spellings of a number: "VoiceSetupLvl07" and
  // "VoiceSetupLvl30" both give -1.
  for (int s = 0; s < kVoiceSlots; ++s)
    if (VoiceLevelName(s) == name) return s;
  return -1;
}

// The loading flag stops a getter reached from within the load from starting a second one.
void EnsureLoaded() {
  if (!g.loaded && !g.loading) LoadUserSettings();
}

bool IsSoundSetting(int k) {
  switch (UserSetting(k)) {
    case UserSetting::MusicVolume:
    case UserSetting::VoiceVolume:
    case UserSetting::SoundVolume:
    case UserSetting::PlayMusic:
    case UserSetting::PlaySound:
      return true;
    default:
      return false;
  }
}

// A null name becomes the empty name, which the setter ignores and the getter looks up with
// default 0.
int HookGet(const char* name) { return UserSettingByName(name ? name : ""); }
void HookSet(const char* name, int value) { SetUserSettingByName(name ? name : "", value); }

}  // namespace

const char* UserSettingName(UserSetting s) { return kKept[Index(s)].name; }

// Reads the settings file once per setting and then answers from the cache until a load or
// ForgetUserSettings clears the flag. A row without a key goes straight to its built-in number.
int UserSettingDefault(UserSetting s) {
  int k = Index(s);
  if (!g.default_known[k]) {
    g.default_value[k] = kKept[k].key ? SettingInt(kKept[k].key, kKept[k].builtin) : kKept[k].builtin;
    g.default_known[k] = true;
  }
  return g.default_value[k];
}

int StoreOnlyDefault(const char* name) {
  int k = StoreOnlyIndex(name ? name : "");
  if (k < 0) return 0;
  if (!g.store_default_known[k]) {
    g.store_default_value[k] =
        kStoreOnly[k].key ? SettingInt(kStoreOnly[k].key, kStoreOnly[k].builtin) : kStoreOnly[k].builtin;
    g.store_default_known[k] = true;
  }
  return g.store_default_value[k];
}

void LoadUserSettings() {
  g.loading = true;
  // Defaults read before the settings file was there would be the built-in ones: take them afresh.
  std::fill(std::begin(g.default_known), std::end(g.default_known), false);
  std::fill(std::begin(g.store_default_known), std::end(g.store_default_known), false);
  for (int k = 0; k < kKeptCount; ++k) {
    // Left out because its fallback is the value in memory, not a default from the table.
    if (UserSetting(k) == UserSetting::FastModeFlgAR) continue;
    g.value[k] = RegReadInt(kKept[k].name, UserSettingDefault(UserSetting(k)));
  }
  for (int s = 0; s < kVoiceSlots; ++s) g.level[s] = RegReadInt(VoiceLevelName(s).c_str(), 1000);
  // The read-skip flag keeps its current value when the store has none, and goes back to the store.
  const int fast = RegReadInt("FastModeFlg_AR", g.value[int(UserSetting::FastModeFlgAR)]);
  // Must be set before the setter call below: that call goes through EnsureLoaded, which would
  // otherwise start this load again without end.
  g.loaded = true;
  g.loading = false;
  SetUserSettingByName("FastModeFlg_AR", fast);
}

// Clearing the loaded flag along with the values makes the next getter read the store again.
void ForgetUserSettings() { g = ConfigState{}; }

int GetUserSetting(UserSetting s) {
  EnsureLoaded();
  return g.value[Index(s)];
}

void SetUserSetting(UserSetting s, int value) {
  // Loading first matters here too, since a load that came after the assignment would overwrite
  // the new value.
  EnsureLoaded();
  g.value[Index(s)] = value;
}

void StoreUserSetting(UserSetting s) { RegWriteInt(UserSettingName(s), GetUserSetting(s)); }

// Tries the kept table, then the voice levels, then the store, so the first two are answered from
// memory even if that differs from what is stored.
int UserSettingByName(const char* name) {
  if (!name) return 0;
  int k = KeptIndex(name);
  if (k >= 0) return GetUserSetting(UserSetting(k));
  int slot = VoiceLevelSlot(name);
  if (slot >= 0) return VoiceLevel(slot);
  return RegReadInt(name, StoreOnlyDefault(name));
}

void SetUserSettingByName(const char* name, int value) {
  if (!name || !*name) return;
  int k = KeptIndex(name);
  if (k >= 0) {
    SetUserSetting(UserSetting(k), value);
    StoreUserSetting(UserSetting(k));
    if (IsSoundSetting(k)) SoundSettingChanged(name);
    return;
  }
  int slot = VoiceLevelSlot(name);
  // A voice level changes in memory and then falls through to the same store write as an unknown
  // name.
  if (slot >= 0) SetVoiceLevel(slot, value);
  RegWriteInt(name, value);
}

// One voice volume serves both voice switches, so volume 0 turns off male and female voices
// whatever the switches say.
bool MaleVoicesEnabled() {
  return GetUserSetting(UserSetting::VoiceVolume) != 0 && GetUserSetting(UserSetting::TalkMale) != 0;
}
bool FemaleVoicesEnabled() {
  return GetUserSetting(UserSetting::VoiceVolume) != 0 && GetUserSetting(UserSetting::TalkFemale) != 0;
}
bool MusicEnabledSetting() {
  return GetUserSetting(UserSetting::MusicVolume) != 0 && GetUserSetting(UserSetting::PlayMusic) != 0;
}
bool EffectsEnabledSetting() {
  return GetUserSetting(UserSetting::SoundVolume) != 0 && GetUserSetting(UserSetting::PlaySound) != 0;
}

// ---- Voice slots ----

namespace {
// The longest prefix of at most max bytes that does not split a double-byte character.
std::string CutText(std::string_view s, size_t max) {
  s = s.substr(0, s.find('\0'));
  size_t end = 0;
  while (end < s.size()) {
    size_t len = CharLength(s, end);
    // With a limit of 31, fifteen double-byte characters fill 30 bytes; a sixteenth would reach
    // 32, so the text ends at 30.
    if (end + len > max) break;
    end += len;
  }
  return std::string(s.substr(0, end));
}
}  // namespace

void SetVoiceNames(const std::vector<std::string>& names) {
  for (std::string& n : g.name) n.clear();
  for (size_t k = 0; k < names.size() && k < size_t(kVoiceSlots); ++k) g.name[k] = CutText(names[k], kVoiceNameBytes);
}

// The reference points into the shared state, so its text changes with the next SetVoiceNames or
// ForgetUserSettings.
const std::string& VoiceName(int slot) { return g.name[std::clamp(slot, 0, kVoiceSlots - 1)]; }

int VoiceLevel(int slot) {
  EnsureLoaded();
  return g.level[std::clamp(slot, 0, kVoiceSlots - 1)];
}

// Unlike the getter, this ignores a slot out of range: reading slot 40 gives slot 29, while
// setting slot 40 changes nothing.
void SetVoiceLevel(int slot, int level) {
  EnsureLoaded();
  if (slot >= 0 && slot < kVoiceSlots) g.level[slot] = level;
}

std::string VoiceLevelName(int slot) {
  // The prefix takes 13 characters and an int at most 11, so 32 bytes hold the name of whatever
  // slot is passed.
  char name[32];
  std::snprintf(name, sizeof name, "VoiceSetupLvl%d", slot);
  return name;
}

FontChoice& CurrentFontChoice() { return g.font; }

std::string FaceField(std::string_view cp932) { return CutText(cp932, kFaceNameBytes); }

void InstallUserSettingHooks() {
  Hooks().user_setting = HookGet;
  Hooks().set_user_setting = HookSet;
}

}  // namespace vk
