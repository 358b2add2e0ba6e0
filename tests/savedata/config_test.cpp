// The player's settings in memory: loading with the settings-file defaults, the scripts' getters and setters,
// the voice slots, the font choice and the engine's own reactions to a change.
#include "config_fixture.h"
#include "text/console.h"

namespace vk::test {
namespace {

TEST_F(ConfigTest, LoadTakesStoreValuesOverSettingsDefaults) {
  Settings("EFFECTSPEED 500\nMUSICVOL 300\nISVOICECONTINUE 1\nISTALKMALE 0\n");
  RegWriteInt("MojiSpeed", 1234);
  RegWriteInt("TalkMale", 1);  // the store wins over ISTALKMALE
  RegWriteInt("VoiceSetupLvl3", 0);
  RegWriteInt("VoiceMusicdownVol", 250);
  LoadUserSettings();
  struct Case {
    UserSetting s;
    int want;
  } cases[] = {
      {UserSetting::EffectSpeed, 500},  {UserSetting::MojiSpeed, 1234},        {UserSetting::AutoSpeed, 1000},
      {UserSetting::MusicVolume, 300},  {UserSetting::VoiceVolume, 1000},      {UserSetting::SoundVolume, 650},
      {UserSetting::TalkMale, 1},       {UserSetting::TalkFemale, 1},          {UserSetting::PlayMusic, 1},
      {UserSetting::PlaySound, 1},      {UserSetting::VoiceContinue, 1},       {UserSetting::VoicePanning, 0},
      {UserSetting::VoiceMusicdown, 0}, {UserSetting::VoiceMusicdownVol, 250}, {UserSetting::FastModeFlgAR, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetUserSetting(c.s), c.want) << UserSettingName(c.s);
  for (int s = 0; s < kVoiceSlots; ++s) EXPECT_EQ(VoiceLevel(s), s == 3 ? 0 : 1000) << s;
  // The read-skip flag went back to the store through its setter.
  EXPECT_EQ(RegReadInt("FastModeFlg_AR", -1), 0);
  // Loaded once and kept: the store changing under the engine does not show.
  RegWriteInt("EffectSpeed", 9);
  EXPECT_EQ(Int("effect_speed_get"), 500);
}

TEST_F(ConfigTest, LoadingTakesTheSettingsFileReadSinceAnEarlierUse) {
  EXPECT_EQ(UserSettingDefault(UserSetting::SoundVolume), 650);  // used before the file is read
  Settings("SOUNDVOL 200\n");
  LoadUserSettings();
  EXPECT_EQ(GetUserSetting(UserSetting::SoundVolume), 200);
  EXPECT_EQ(UserSettingDefault(UserSetting::SoundVolume), 200);
}

TEST_F(ConfigTest, ReadSkipFlagKeepsItsStoredValue) {
  RegWriteInt("FastModeFlg_AR", 1);
  LoadUserSettings();
  EXPECT_EQ(GetUserSetting(UserSetting::FastModeFlgAR), 1);
  EXPECT_EQ(Hooks().user_setting("FastModeFlg_AR"), 1);
  // The script machine's setter goes through the hook into memory and the store.
  Hooks().set_user_setting("FastModeFlg_AR", 0);
  EXPECT_EQ(GetUserSetting(UserSetting::FastModeFlgAR), 0);
  EXPECT_EQ(RegReadInt("FastModeFlg_AR", -1), 0);
}

TEST_F(ConfigTest, SettersChangeMemoryAndStoreAtOnce) {
  LoadUserSettings();
  struct Case {
    const char* set;
    const char* get;  // null: no getter call
    UserSetting s;
    int value, kept;
  } cases[] = {
      {"effect_speed_set", "effect_speed_get", UserSetting::EffectSpeed, 4321, 4321},
      {"moji_speed_set", "moji_speed_get", UserSetting::MojiSpeed, 0, 0},
      {"auto_speed_set", "auto_speed_get", UserSetting::AutoSpeed, 2500, 2500},
      {"music_volume_set", nullptr, UserSetting::MusicVolume, 400, 400},
      {"voice_volume_set", nullptr, UserSetting::VoiceVolume, 1500, 1000},  // volumes stay in 0-1000
      {"sound_volume_set", nullptr, UserSetting::SoundVolume, -3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Int(c.set, {c.value}), 0) << c.set;
    EXPECT_EQ(GetUserSetting(c.s), c.kept) << c.set;
    if (c.get) {
      EXPECT_EQ(Int(c.get), c.kept) << c.get;
    }
    EXPECT_EQ(RegReadInt(UserSettingName(c.s), -1), c.kept) << c.set;
  }
}

TEST_F(ConfigTest, VolumeSettersApplyToThePlayingSounds) {
  Write("bgm1.wav", Wav16(2, 44100, Constant(88200, {100, 100})));
  Write("se.wav", Wav16(1, 44100, Constant(44100, {70})));
  Mount();
  LoadUserSettings();  // music 650, effects 650
  Call("music", {"bgm1"});
  Call("sound", {"se"});
  ASSERT_EQ(StreamVolume("bgm1"), 650);
  ASSERT_EQ(StreamVolume("se"), 650);
  Call("music_volume_set", {800});
  EXPECT_EQ(StreamVolume("bgm1"), 800);
  Call("sound_volume_set", {100});
  EXPECT_EQ(StreamVolume("se"), 100);
  // The sound slots read the same memory: a switch set through the hook stops the music.
  Hooks().set_user_setting("PlayMusic", 0);
  EXPECT_EQ(StreamVolume("bgm1"), -1);
  EXPECT_EQ(RegReadInt("PlayMusic", -1), 0);
}

TEST_F(ConfigTest, TextSpeedPrefersTheConsoleSpeed) {
  LoadUserSettings();
  Call("moji_speed_set", {700});
  const int saved = Console().style.speed;
  Console().style.speed = -1;
  EXPECT_EQ(Int("moji_speed_get"), 700);
  Console().style.speed = 30;
  EXPECT_EQ(Int("moji_speed_get"), 30);
  Console().style.speed = saved;
}

TEST_F(ConfigTest, GettersOfTheVoiceOptions) {
  RegWriteInt("TalkMale", 0);
  RegWriteInt("VoiceContinue", 1);
  RegWriteInt("VoicePanning", 1);
  RegWriteInt("VoiceMusicdown", 1);
  RegWriteInt("VoiceMusicdownVol", 123);
  LoadUserSettings();
  EXPECT_EQ(Int("talk_male_get"), 0);
  EXPECT_EQ(Int("talk_female_get"), 1);
  EXPECT_EQ(Int("voice_continue_get"), 1);
  EXPECT_EQ(Int("voice_panning_get"), 1);
  EXPECT_EQ(Int("voice_musicdown_get"), 1);
  EXPECT_EQ(Int("voice_musicdown_vol_get"), 123);
}

TEST_F(ConfigTest, VoiceLevelClampsTheSlotAndFollowsTheMasterSwitch) {
  RegWriteInt("VoiceSetupLvl0", 0);
  RegWriteInt("VoiceSetupLvl29", 0);
  RegWriteInt("VoiceSetupLvl5", 0);
  LoadUserSettings();
  struct Case {
    int slot, want;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1000}, {5, 0}, {28, 1000}, {29, 0}, {40, 0}, {int(0x80000000), 0}};
  for (const Case& c : cases) EXPECT_EQ(Int("voice_level_get", {c.slot}), c.want) << c.slot;
  SetUserSetting(UserSetting::TalkFemale, 0);
  for (int slot : {-5, 1, 28, 40}) EXPECT_EQ(Int("voice_level_get", {slot}), 0) << slot;
}

TEST_F(ConfigTest, VoiceNamesReplaceAllSlots) {
  Call("voice_names_set", {"a", "b", "c", "d"});
  Call("voice_names_set", {"x", "y", "z"});
  EXPECT_EQ(VoiceName(0), "x");
  EXPECT_EQ(VoiceName(2), "z");
  EXPECT_EQ(VoiceName(3), "");  // emptied first
  // More than thirty: the first thirty are kept; long names are cut before a double-byte character.
  std::vector<CallArg> many;
  for (int k = 0; k < 33; ++k) many.emplace_back(std::to_string(k));
  Call("voice_names_set", many);
  EXPECT_EQ(VoiceName(29), "29");
  std::string long_name = std::string(126, 'n') + "\x82\xA0" + "tail";
  Call("voice_names_set", {long_name});
  EXPECT_EQ(VoiceName(0), std::string(126, 'n'));
  EXPECT_EQ(VoiceName(1), "");
}

TEST_F(ConfigTest, FontChoiceCalls) {
  const std::string gothic = Utf8ToCp932("ＭＳ ゴシック");
  Call("font_name_set", {gothic, 1});
  EXPECT_EQ(Text("font_name_get"), gothic);
  EXPECT_TRUE(CurrentFontChoice().proportional);
  Call("font_name_set", {"Mono", 0});
  EXPECT_FALSE(CurrentFontChoice().proportional);
  // 31 bytes at most, never half a character: 30 letters and a double-byte one would make 32.
  std::string face = std::string(30, 'f') + "\x83\x41";
  Call("font_name_set", {face, 0});
  EXPECT_EQ(Text("font_name_get"), std::string(30, 'f'));
  Call("font_list_exempt_set", {gothic});
  EXPECT_EQ(CurrentFontChoice().exempt_face, gothic);
}

TEST_F(ConfigTest, StoreOnlyValuesAreReadAtEveryCall) {
  Settings("QUICKSAVE_FAILSAFE 1\n");
  struct Case {
    const char* get;
    const char* name;
    int def;
  } cases[] = {
      {"font_anti_get", "FontAnti", 1},
      {"font_shadow_get", "FontShadow", 1},
      {"fuchidori_get", "Fuchidori", 1},
      {"font_bold_get", "FontBold", 0},
      {"quickload_failsafe_get", "QuickloadFailsafe", 2},
      {"quicksave_failsafe_get", "QuicksaveFailsafe", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Int(c.get), c.def) << c.get;
    EXPECT_EQ(Hooks().user_setting(c.name), c.def) << c.name;  // what the renderer and the quick saves read
    RegWriteInt(c.name, 7);
    EXPECT_EQ(Int(c.get), 7) << c.get;
  }
  Call("quickload_failsafe_set", {0});
  Call("quicksave_failsafe_set", {3});
  EXPECT_EQ(RegReadInt("QuickloadFailsafe", -1), 0);
  EXPECT_EQ(RegReadInt("QuicksaveFailsafe", -1), 3);
}

TEST_F(ConfigTest, OtherValuesPassThroughToTheStore) {
  EXPECT_EQ(Hooks().user_setting("JoyUse"), 0);
  EXPECT_EQ(Hooks().user_setting("SaveScreenpos"), 1);
  Hooks().set_user_setting("JoyUse", 1);
  EXPECT_EQ(RegReadInt("JoyUse", -1), 1);
  EXPECT_EQ(Hooks().user_setting("JoyUse"), 1);
  Hooks().set_user_setting("VoiceSetupLvl4", 0);
  EXPECT_EQ(VoiceLevel(4), 0);
  EXPECT_EQ(RegReadInt("VoiceSetupLvl4", -1), 0);
  RegWriteInt("VoiceSetupLvl04", 5);
  EXPECT_EQ(Hooks().user_setting("VoiceSetupLvl04"), 5);  // not a level name: read from the store
}

}  // namespace
}  // namespace vk::test
