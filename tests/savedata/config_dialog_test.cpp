// The settings dialogs run through the headless backend's scripted answers: what they show, what OK,
// Cancel and 初期化 change, and the font and screen-mode lists.
#include <functional>

#include "config_fixture.h"
#include "graphics/display.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "savedata/config_dialogs.h"
#include "savedata/config_screen.h"
#include "shell/menu.h"

namespace vk::test {
namespace {

// Settings, names and call arguments are CP932, while the headless backend prints UTF-8. Expected
// values therefore pass through this helper, and the lines searched for in the output do not.
std::string C(const char* utf8) { return Utf8ToCp932(utf8); }

// The family's own name always comes first in its list of names; further ones, such as the Latin
// spelling, follow it.
raster::FamilyInfo Family(const char* name, bool fixed, bool ja = true, bool scalable = true,
                          std::vector<std::string> more = {}) {
  raster::FamilyInfo f;
  f.name = name;
  f.names = {name};
  for (auto& n : more) f.names.push_back(n);
  f.fixed_pitch = fixed;
  f.japanese = ja;
  f.scalable = scalable;
  return f;
}

// Two fixed-pitch faces and a proportional one between them, so the dialog tests do not depend on
// the fonts installed and can tell by index whether proportional faces are listed.
std::vector<raster::FamilyInfo> FakeFamilies() {
  return {Family("IPAゴシック", true, true, true, {"IPAGothic"}), Family("IPA Pゴシック", false),
          Family("IPA明朝", true, true, true, {"IPAMincho"})};
}

// Puts a fixed font list and an empty answer script in place before each test, and takes fonts,
// display state, window and full-screen values back before the base class cleans up.
class ConfigDialogTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    SetFontFamilySource(FakeFamilies);
    platform::SetBoxAnswers({});
    SetFullScreenRateAndBits(0, 0);
  }
  void TearDown() override {
    platform::SetBoxAnswers({});
    SetFontFamilySource(nullptr);
    ResetDisplayState();
    platform::SelectBackend("headless");  // a window made by a test goes
    SetAlwaysOnTopState(false);
    SetFullScreenRateAndBits(0, 0);
    ConfigTest::TearDown();
  }
  // Runs the dialog with the answers; returns what the headless backend printed (UTF-8).
  std::string Run(const std::function<void()>& open, std::vector<std::string> answers) {
    // The answers are worked off in order while the dialog runs, so they must be in place before
    // it opens. They replace anything left over from an earlier run.
    platform::SetBoxAnswers(answers);
    ::testing::internal::CaptureStderr();
    open();
    return ::testing::internal::GetCapturedStderr();
  }
  static bool Has(const std::string& printed, const std::string& line) {
    return printed.find(line) != std::string::npos;
  }
};

// Slider 1001 is the effect speed and shows the stored 500 unscaled, unlike the system page of the
// configuration dialog. The 9000 sent to slider 1003 is stored as 5000, the end of its range.
TEST_F(ConfigDialogTest, SpeedDialogShowsRawSpeedsAndStoresOnOk) {
  Settings("EFFECTSPEED 500\n");
  RegWriteInt("EffectSpeed", 500);
  RegWriteInt("FastModeFlg_AR", 1);
  LoadUserSettings();
  std::string out = Run([] { RunSpeedSettingsDialog(); }, {"set:1001=2000", "set:1003=9000", "ok"});
  EXPECT_TRUE(Has(out, "slider 1001 0..5000 = 500")) << out;
  EXPECT_FALSE(Has(out, "check 1004")) << out;  // CTRLKEYDEF 0
  EXPECT_EQ(GetUserSetting(UserSetting::EffectSpeed), 2000);
  EXPECT_EQ(RegReadInt("EffectSpeed", -1), 2000);
  EXPECT_EQ(RegReadInt("AutoSpeed", -1), 5000);              // the slider keeps inside its range
  EXPECT_EQ(GetUserSetting(UserSetting::FastModeFlgAR), 1);  // no check box: unchanged
  // Cancel stores nothing.
  Run([] { RunSpeedSettingsDialog(); }, {"set:1001=10", "cancel"});
  EXPECT_EQ(GetUserSetting(UserSetting::EffectSpeed), 2000);
  EXPECT_EQ(RegReadInt("EffectSpeed", -1), 2000);
}

// The reset comes after the box was cleared, so it overrides that answer: the text speed goes from
// 4000 back to the 300 of the settings file and the skip box is checked again. Without the reset,
// the second run stores the 0.
TEST_F(ConfigDialogTest, SpeedDialogCtrlSkipAndReset) {
  Settings("CTRLKEYDEF 1\nMOJISPEED 300\n");
  LoadUserSettings();
  SetUserSetting(UserSetting::MojiSpeed, 4000);
  std::string out = Run([] { RunSpeedSettingsDialog(); }, {"set:1004=0", "click:1000", "ok"});
  EXPECT_TRUE(Has(out, "slider 1002 0..5000 = 4000")) << out;
  EXPECT_EQ(GetUserSetting(UserSetting::MojiSpeed), 300);
  EXPECT_EQ(GetUserSetting(UserSetting::FastModeFlgAR), 1);  // the reset checks it when CTRLKEYDEF is 1
  EXPECT_EQ(RegReadInt("FastModeFlg_AR", -1), 1);
  Run([] { RunSpeedSettingsDialog(); }, {"set:1004=0", "ok"});
  EXPECT_EQ(GetUserSetting(UserSetting::FastModeFlgAR), 0);
  EXPECT_EQ(RegReadInt("FastModeFlg_AR", -1), 0);
}

// The page shows value * 1000 / default, so a speed of 500 with default 500 stands at 1000. Moving
// the slider to 2000 stores 2000 * 500 / 1000 = 1000. Raw values would fail both checks.
TEST_F(ConfigDialogTest, SystemPageScalesSpeedsByTheirDefaults) {
  Settings("EFFECTSPEED 500\nAUTOSPEED 0\n");
  RegWriteInt("EffectSpeed", 500);
  RegWriteInt("AutoSpeed", 77);
  LoadUserSettings();
  std::string out = Run([] { RunConfigDialog(); }, {"set:11001=2000", "ok"});
  EXPECT_TRUE(Has(out, "slider 11001 0..5000 = 1000")) << out;
  EXPECT_TRUE(Has(out, "slider 11003 0..5000 = 77")) << out;  // a default of 0 does not scale
  EXPECT_EQ(GetUserSetting(UserSetting::EffectSpeed), 1000);
  EXPECT_EQ(RegReadInt("EffectSpeed", -1), 1000);
  EXPECT_EQ(GetUserSetting(UserSetting::AutoSpeed), 77);
}

// A confirmation box that is not shown must leave its registry value unwritten, which the fallback
// of -1 makes visible. Once the settings give 1 for both, OK writes both, the unchanged one as
// well.
TEST_F(ConfigDialogTest, SystemPageConfirmationBoxesFollowTheSettings) {
  LoadUserSettings();  // QUICKLOAD_FAILSAFE 2: no confirmation check boxes
  std::string out = Run([] { RunConfigDialog(); }, {"set:11005=1", "ok"});
  EXPECT_FALSE(Has(out, "check 11006")) << out;
  EXPECT_FALSE(Has(out, "check 11008")) << out;
  EXPECT_FALSE(Has(out, "check 11004")) << out;
  EXPECT_EQ(RegReadInt("QuickloadFailsafe", -1), -1);
  EXPECT_EQ(RegReadInt("QuicksaveFailsafe", -1), -1);
  EXPECT_EQ(RegReadInt("KEEPFASTSKIP", -1), 1);
  EXPECT_EQ(RegReadInt("FastModeFlg_AR", -1), 0);  // written once at loading, left alone since

  Settings("QUICKLOAD_FAILSAFE 1\nQUICKSAVE_FAILSAFE 1\n");
  // Drops the values already loaded, so that the new settings file counts when the dialog opens.
  ForgetUserSettings();
  out = Run([] { RunConfigDialog(); }, {"set:11006=0", "ok"});
  EXPECT_TRUE(Has(out, "check 11006")) << out;
  EXPECT_EQ(RegReadInt("QuickloadFailsafe", -1), 0);
  EXPECT_EQ(RegReadInt("QuicksaveFailsafe", -1), 1);
  // The page's reset takes the settings-file values.
  Run([] { RunConfigDialog(); }, {"click:1000", "ok"});  // opens on the system tab again
  EXPECT_EQ(RegReadInt("QuickloadFailsafe", -1), 1);
}

// GENDERFREE takes the gender out of the second label and hides the first box, unless ALTGENDER
// supplies a text for it.
TEST_F(ConfigDialogTest, GenderLabels) {
  struct Case {
    const char* settings;
    bool male_shown;
    const char* male;
    const char* female;
  } cases[] = {
      {"", true, "男性の音声をＯＦＦ", "女性の音声をＯＦＦ"},
      {"ALTGENDER 主人公の音声をＯＦＦ\nGENDERFREE 1\n", true, "主人公の音声をＯＦＦ", "音声をＯＦＦ"},
      {"GENDERFREE 1\n", false, "", "音声をＯＦＦ"},
  };
  for (const Case& c : cases) {
    Settings(c.settings);
    ForgetUserSettings();
    std::string out = Run([] { RunSoundSettingsDialog(); }, {"cancel"});
    EXPECT_EQ(Has(out, "check 1004 \"" + std::string(c.male) + "\""), c.male_shown) << c.settings << out;
    // The id is searched for without a label as well, so a box shown under some other label is not
    // taken for a hidden one.
    EXPECT_EQ(Has(out, "check 1004"), c.male_shown) << c.settings;
    EXPECT_TRUE(Has(out, "check 1005 \"" + std::string(c.female) + "\"")) << c.settings << out;
  }
}

// The reset changes the settings in memory at once and Cancel does not take that back, but only OK
// writes the registry. After the cancelled run memory therefore holds 1 and the registry still 0.
TEST_F(ConfigDialogTest, SoundDialogResetThenCancelKeepsDefaultsInMemoryOnly) {
  Settings("ISTALKMALE 1\nISPLAYMUSIC 1\n");
  RegWriteInt("TalkMale", 0);
  RegWriteInt("PlayMusic", 0);
  LoadUserSettings();
  std::string out = Run([] { RunSoundSettingsDialog(); }, {"click:1000", "cancel"});
  // The boxes switch sound off, so they show the opposite of the setting: TalkMale 0 appears as
  // checked.
  EXPECT_TRUE(Has(out, "check 1004 \"男性の音声をＯＦＦ\" = 1")) << out;
  EXPECT_EQ(GetUserSetting(UserSetting::TalkMale), 1);
  EXPECT_EQ(GetUserSetting(UserSetting::PlayMusic), 1);
  EXPECT_EQ(RegReadInt("TalkMale", -1), 0);
  EXPECT_EQ(RegReadInt("PlayMusic", -1), 0);
  // OK stores the volumes and switches.
  Run([] { RunSoundSettingsDialog(); }, {"set:1002=300", "set:1008=1", "ok"});
  EXPECT_EQ(RegReadInt("VoiceVolume", -1), 300);
  EXPECT_EQ(RegReadInt("PlaySound", -1), 0);
  EXPECT_EQ(RegReadInt("TalkMale", -1), 1);
}

// Moving the slider changes the playing stream straight away. Cancel keeps the setting at 650 but
// does not put the stream back, so the two differ afterwards.
TEST_F(ConfigDialogTest, MusicPreviewOutlivesCancel) {
  Write("bgm1.wav", Wav16(2, 44100, Constant(88200, {100, 100})));
  Mount();
  LoadUserSettings();
  Call("music", {"bgm1"});
  // The stream has to start at the setting's level, or the later values would not prove that the
  // slider moved it.
  ASSERT_EQ(StreamVolume("bgm1"), 650);
  Run([] { RunSoundSettingsDialog(); }, {"set:1001=200", "cancel"});
  EXPECT_EQ(StreamVolume("bgm1"), 200);
  EXPECT_EQ(GetUserSetting(UserSetting::MusicVolume), 650);
  // The configuration dialog's sound page previews the same way.
  Run([] { RunConfigDialog(); }, {"set:21001=400", "cancel"});
  EXPECT_EQ(StreamVolume("bgm1"), 400);
  EXPECT_EQ(GetUserSetting(UserSetting::MusicVolume), 650);
}

// The stored page 1 makes the dialog open on the sound tab, so button 1000 resets that page.
// VoiceContinue becomes 1 although the settings file says 0: here the reset does not follow the
// file.
TEST_F(ConfigDialogTest, SoundPageResetTurnsVoiceContinueOn) {
  Settings("ISVOICECONTINUE 0\nISVOICEPANNING 1\n");
  RegWriteInt("VoiceMusicdown", 1);
  RegWriteInt("VoiceMusicdownVol", 100);
  RegWriteInt("CONFIG_LASTPAGE", 1);
  LoadUserSettings();
  ASSERT_EQ(GetUserSetting(UserSetting::VoiceContinue), 0);
  std::string out = Run([] { RunConfigDialog(); }, {"click:1000", "ok"});
  EXPECT_TRUE(Has(out, "tabs 1048 = 1")) << out;
  // Box 21015 stops the voice at the next text, the reverse of VoiceContinue, so it is checked
  // while the setting is 0. Setting it to 1 further down stores 0 again.
  EXPECT_TRUE(Has(out, "check 21015 \"次テキスト表示時に音声を停止する\" = 1 page 1")) << out;
  EXPECT_EQ(GetUserSetting(UserSetting::VoiceContinue), 1);
  EXPECT_EQ(RegReadInt("VoiceContinue", -1), 1);
  EXPECT_EQ(RegReadInt("VoicePanning", -1), 1);
  EXPECT_EQ(RegReadInt("VoiceMusicdown", -1), 0);
  EXPECT_EQ(RegReadInt("VoiceMusicdownVol", -1), 500);
  // The page's own controls: panning off, the lowered level moved.
  Run([] { RunConfigDialog(); }, {"set:21014=0", "set:21062=250", "set:21015=1", "ok"});
  EXPECT_EQ(RegReadInt("VoicePanning", -1), 0);
  EXPECT_EQ(RegReadInt("VoiceMusicdownVol", -1), 250);
  EXPECT_EQ(RegReadInt("VoiceContinue", -1), 0);
}

// The tab is stored however the dialog is closed: by Cancel, by OK or by a right click. The cases
// build on each other, as the last one selects nothing and keeps the 3 of the case before.
TEST_F(ConfigDialogTest, ConfigDialogOpensOnTheLastFocusedTab) {
  LoadUserSettings();
  struct Case {
    std::vector<std::string> answers;
    int stored;
  } cases[] = {
      {{"select:1048=2", "cancel"}, 2},
      {{"select:1048=3", "ok"}, 3},
      {{"rclick"}, 3},
  };
  for (const Case& c : cases) {
    Run([] { RunConfigDialog(); }, c.answers);
    EXPECT_EQ(RegReadInt("CONFIG_LASTPAGE", -1), c.stored);
  }
  std::string out = Run([] { RunConfigDialog(); }, {"cancel"});
  EXPECT_TRUE(Has(out, "tabs 1048 = 3")) << out;
}

// Only the three named slots get a box, and a checked box means level 0. The answers turn slot 0
// on, slot 1 off and, with 1039, all voices off.
TEST_F(ConfigDialogTest, VoiceDialogShowsNamedSlotsOnly) {
  RegWriteInt("VoiceSetupLvl10", 0);
  RegWriteInt("VoiceSetupLvl0", 0);
  LoadUserSettings();
  Call("voice_names_set", {C("あかり"), C("みどり"), C("そら")});
  // OK writes every slot, not just the shown ones: slot 10 has no name and was stored as 0, and it
  // comes out at 1000 like the other unnamed slots.
  std::string out = Run([] { RunVoiceSettingsDialog(); }, {"set:1004=0", "set:1005=1", "set:1039=1", "ok"});
  EXPECT_TRUE(Has(out, "check 1004 \"あかり\" = 1")) << out;
  EXPECT_TRUE(Has(out, "check 1006 \"そら\" = 0")) << out;
  EXPECT_FALSE(Has(out, "check 1008")) << out;
  EXPECT_FALSE(Has(out, "check 1013")) << out;
  for (int s = 0; s < kVoiceSlots; ++s) {
    EXPECT_EQ(VoiceLevel(s), s == 1 ? 0 : 1000) << s;
    EXPECT_EQ(RegReadInt(VoiceLevelName(s).c_str(), -1), s == 1 ? 0 : 1000) << s;
  }
  EXPECT_EQ(GetUserSetting(UserSetting::TalkFemale), 0);
  EXPECT_EQ(RegReadInt("TalkFemale", -1), 0);
  // The switch for all voices is stored under two registry names, and both have to follow it.
  EXPECT_EQ(RegReadInt("IsTalkFemale", -1), 0);
  // Slot 2 still has level 1000; the call returns 0 because the common switch outranks the slot's
  // own level.
  EXPECT_EQ(Int("voice_level_get", {2}), 0);  // all voices off
}

// The ids have gaps after 1006 and 1008. From slot 4 on the id is 1009 + slot, so slot 29 gets
// 1038, just below the 1039 of the all-voices box.
TEST_F(ConfigDialogTest, VoiceCheckIdsFollowTheSlots) {
  const int want[] = {1004, 1005, 1006, 1008, 1013, 1014};
  for (int s = 0; s < 6; ++s) EXPECT_EQ(VoiceCheckId(s), want[s]);
  EXPECT_EQ(VoiceCheckId(29), 1038);
}

// The second argument admits proportional faces. Without it the list has two entries and the given
// face is number 1; with it, number 1 is the proportional one, as the list keeps the order of the
// source.
TEST_F(ConfigDialogTest, FontSelectDialogReturnsTheChosenOrTheGivenFace) {
  const std::string given = C("IPA明朝");
  std::string out;
  std::string face;
  out = Run([&] { face = Text("font_select_dialog", {given, 0}); }, {"select:1009=0", "cancel"});
  // The selection was moved to entry 0 before Cancel, so getting the given face back shows that
  // the move was dropped.
  EXPECT_TRUE(Has(out, "combo 1009 = 1 [\"IPAゴシック\", \"IPA明朝\"]")) << out;
  EXPECT_EQ(face, given);
  out = Run([&] { face = Text("font_select_dialog", {given, 1}); }, {"select:1009=1", "ok"});
  EXPECT_TRUE(Has(out, "\"IPA Pゴシック\"")) << out;  // proportional faces admitted
  EXPECT_EQ(face, C("IPA Pゴシック"));
  // OK does not just return the face: it also becomes the current font.
  EXPECT_EQ(Text("font_name_get"), C("IPA Pゴシック"));
}

// The only family is neither fixed-pitch nor Japanese, so nothing is listed and the selection is
// -1. OK then has no entry to take and must return the face it was given.
TEST_F(ConfigDialogTest, AnEmptyFontListLeavesTheFaceOnOk) {
  SetFontFamilySource([] { return std::vector<raster::FamilyInfo>{Family("DejaVu Sans", false, false)}; });
  std::string face;
  std::string out = Run([&] { face = Text("font_select_dialog", {"Mine", 0}); }, {"ok"});
  EXPECT_TRUE(Has(out, "combo 1009 = -1 []")) << out;
  EXPECT_EQ(face, "Mine");
}

// Only the box 41004 is changed, and OK has to keep the shadow and bold values read from the
// registry. The reset then gives smoothing, shadow and outline 1 and bold 0, whatever was stored.
TEST_F(ConfigDialogTest, FontPageStoresTheSwitchesAndResets) {
  RegWriteInt("CONFIG_LASTPAGE", 3);
  RegWriteInt("FontShadow", 0);
  RegWriteInt("FontBold", 1);
  LoadUserSettings();
  Call("font_name_set", {C("ＭＳ ゴシック"), 0});
  std::string out = Run([] { RunConfigDialog(); }, {"set:41004=0", "ok"});
  EXPECT_TRUE(Has(out, "check 41005 \"影付き\" = 0 page 3")) << out;
  EXPECT_TRUE(Has(out, "combo 41009 = 0")) << out;  // the Windows face is shown as its stand-in
  EXPECT_EQ(RegReadInt("FontAnti", -1), 0);
  EXPECT_EQ(RegReadInt("FontShadow", -1), 0);
  EXPECT_EQ(RegReadInt("FontBold", -1), 1);
  EXPECT_EQ(Text("font_name_get"), C("IPAゴシック"));
  Run([] { RunConfigDialog(); }, {"click:1000", "ok"});
  EXPECT_EQ(RegReadInt("FontAnti", -1), 1);
  EXPECT_EQ(RegReadInt("FontShadow", -1), 1);
  EXPECT_EQ(RegReadInt("Fuchidori", -1), 1);
  EXPECT_EQ(RegReadInt("FontBold", -1), 0);
}

// The families fail one filter each: a leading @, the name メイリオ, no Japanese, not scalable,
// proportional pitch, or a name that is too long. Just the two spellings of the first face pass
// them all.
TEST_F(ConfigDialogTest, FontListTests) {
  std::vector<raster::FamilyInfo> families = {
      Family("IPAゴシック", true, true, true, {"IPAGothic"}),
      Family("@IPAゴシック", true),
      Family("メイリオ", true),
      Family("DejaVu Sans Mono", true, false),
      Family("Fixed", true, true, false),
      Family("IPA Pゴシック", false),
      Family("A name far longer than any face field", true),
      Family("ipaゴシック", true),  // the same bytes apart from letter case: a second entry
  };
  struct Case {
    bool proportional;
    const char* exempt;
    const char* face;
    std::vector<const char*> entries;
    int selected;
  } cases[] = {
      {false, "", "IPAゴシック", {"IPAゴシック", "ipaゴシック"}, 0},
      {false, "", "IPAゴシック", {"IPAゴシック", "ipaゴシック"}, 0},
      {false, "IPA Pゴシック", "ipa pゴシック", {"IPAゴシック", "IPA Pゴシック", "ipaゴシック"}, 1},
      {true, "", "", {"IPAゴシック", "IPA Pゴシック", "ipaゴシック"}, -1},
      {false, "", "ＭＳ ゴシック", {"IPAゴシック", "ipaゴシック"}, 0},
      {false, "", "nothing", {"IPAゴシック", "ipaゴシック"}, -1},
  };
  for (const Case& c : cases) {
    FontListing list = BuildFontList(families, c.proportional, C(c.exempt), C(c.face));
    std::vector<std::string> want;
    for (const char* e : c.entries) want.push_back(C(e));
    EXPECT_EQ(list.entries, want) << c.face;
    EXPECT_EQ(list.selected, c.selected) << c.face;
  }
}

// Works on the machine's real fonts, so the IPA faces have to be installed for it to pass.
TEST_F(ConfigDialogTest, SystemFontListHasTheInstalledJapaneseFaces) {
  SetFontFamilySource(nullptr);
  FontListing fixed = CurrentFontList("");
  auto has = [](const FontListing& l, const char* utf8) {
    return std::find(l.entries.begin(), l.entries.end(), Utf8ToCp932(utf8)) != l.entries.end();
  };
  EXPECT_TRUE(has(fixed, "IPAゴシック"));
  EXPECT_TRUE(has(fixed, "IPA明朝"));
  EXPECT_FALSE(has(fixed, "IPA Pゴシック"));
  EXPECT_FALSE(has(fixed, "DejaVu Sans Mono"));  // no Japanese
  // The order is that of the UTF-8 text, while the entries are CP932, so they are converted before
  // they are compared.
  EXPECT_TRUE(
      std::is_sorted(fixed.entries.begin(), fixed.entries.end(),
                     [](const std::string& a, const std::string& b) { return Cp932ToUtf8(a) < Cp932ToUtf8(b); }));
  // The second argument 1 admits proportional faces in the lists built from then on, so the face
  // missing above now appears.
  Call("font_name_set", {"", 1});
  EXPECT_TRUE(has(CurrentFontList(""), "IPA Pゴシック"));
}

// The picture has 3 bytes per pixel and no padding between rows. Only bytes of 0 count as ink, so
// partly covered edge pixels are left out, and the counts are lower bounds that do not depend on
// exact glyph shapes.
TEST_F(ConfigDialogTest, FontPreviewDrawsTheFace) {
  SetFontFamilySource(nullptr);
  std::vector<uint8_t> pixels = FontPreviewPixels(C("IPAゴシック"), false, kPreviewWidth, kPreviewHeight);
  ASSERT_EQ(pixels.size(), size_t(kPreviewWidth) * kPreviewHeight * 3);
  int ink_top = 0, ink_bottom = 0;
  for (int y = 0; y < kPreviewHeight; ++y)
    for (int x = 0; x < kPreviewWidth; ++x)
      if (pixels[(size_t(y) * kPreviewWidth + x) * 3] == 0) ++(y < 32 ? ink_top : ink_bottom);
  EXPECT_GT(ink_top, 50);      // the face's name
  EXPECT_GT(ink_bottom, 200);  // the sample line
  EXPECT_EQ(pixels[0], 0xF0);
}

// The input gathers its parts from three places: the client size and wide detection from the
// settings file, the current size from the registry, and the modes from the platform. The stored
// 700 is below the client's 800, so 800 is used.
TEST_F(ConfigDialogTest, ScreenListComesFromTheDisplay) {
  Settings("CLIENT_WIDTH 800\nCLIENT_HEIGHT 600\nDETECTWIDEMONITOR 0\n");
  RegWriteInt("RegWidth3", 700);  // below the client width: taken as the client width
  const ScreenListInput in = CurrentScreenListInput();
  EXPECT_FALSE(in.detect_wide);
  EXPECT_EQ(in.client_width, 800);
  EXPECT_EQ(in.screen_class, 2);  // the headless desktop is 1920 x 1080
  ASSERT_EQ(in.modes.size(), platform::Current().DisplayModes().size());
  EXPECT_EQ(in.modes[0].width, 1920);
  EXPECT_EQ(in.current.width, 800);
}

// Runs the screen page three times on the same state, each run starting from what the one before
// left: full screen with the mode untouched, then another mode in a window, then the reset.
TEST_F(ConfigDialogTest, ScreenPageWithTheCurrentModeChangesOnlyTheWindowState) {
  RegWriteInt("CONFIG_LASTPAGE", 2);
  LoadUserSettings();
  // The full-screen and on-top choices act on a real platform window, so one must exist before the
  // dialog is confirmed.
  if (!platform::Current().HasWindow()) platform::Current().CreateWindow("t", 640, 480);
  // The headless desktop is wide and the stored state is 0: the standard 4:3 entry is the current choice.
  std::string out = Run([] { RunConfigDialog(); }, {"set:31055=1", "set:31005=1", "set:31006=0", "ok"});
  EXPECT_TRUE(
      Has(out, "combo 31009 = 0 [\"標準(4:3優先)\", \"標準(16:10優先)\", \"標準(16:9優先)\", \"1920x1080 32Bit 60Hz\""))
      << out;
  EXPECT_TRUE(IsFullScreen());
  EXPECT_TRUE(platform::Current().IsFullscreen());
  EXPECT_TRUE(AlwaysOnTopState());
  EXPECT_EQ(RegReadInt("SaveScreenpos", -1), 0);
  // Reading back the fallback -1 shows that nothing was written: the mode list stayed on its
  // current entry.
  EXPECT_EQ(RegReadInt("FullScWide5", -1), -1);
  EXPECT_EQ(RegReadInt("RegWidth3", -1), -1);
  // Another mode is written and the display goes through window mode to the radio's choice.
  out = Run([] { RunConfigDialog(); }, {"select:31009=3", "set:31054=1", "ok"});
  EXPECT_TRUE(Has(out, "radio 31055 group 1 \"フルスクリーンモード\" = 1")) << out;  // the state before the dialog
  EXPECT_FALSE(IsFullScreen());
  EXPECT_FALSE(platform::Current().IsFullscreen());
  EXPECT_EQ(WideMode(), 1);
  int w = 0, h = 0;
  RegisteredFullScreenSize(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(FullScreenRate(), 60);
  EXPECT_EQ(FullScreenBits(), 32);
  EXPECT_EQ(RegReadInt("FullScWide5", -1), 1);
  EXPECT_EQ(RegReadInt("RegWidth3", -1), 1920);
  EXPECT_EQ(RegReadInt("RegHeight3", -1), 1080);
  EXPECT_EQ(StoredWindowSettings().fullscreen_rate, 60);
  EXPECT_EQ(StoredWindowSettings().fullscreen_bits, 32);
  // 初期化: the stored wide entry, the display state, always on top off and the window place kept.
  out = Run([] { RunConfigDialog(); }, {"click:1000", "ok"});
  EXPECT_FALSE(AlwaysOnTopState());
  EXPECT_EQ(RegReadInt("SaveScreenpos", -1), 1);
  EXPECT_EQ(RegReadInt("FullScWide5", -1), 1);
  EXPECT_EQ(RegReadInt("RegWidth3", -1), 0);
}

// The speed and sound dialogs can be reached both by menu command and by script call, and either
// way must show the same caption. Cancel closes each dialog, so the cases do not change one
// another's settings.
TEST_F(ConfigDialogTest, MenuCommandsAndCallsOpenTheDialogs) {
  Settings("FONTSEL 1\nVOICESEL 1\n");
  LoadUserSettings();
  StartMenu();
  struct Case {
    std::function<void()> open;
    const char* caption;
  } cases[] = {
      {[] { RunMenuCommand(40005); }, "スピード設定"},
      {[] { RunMenuCommand(40006); }, "サウンド設定"},
      {[] { RunMenuCommand(40038); }, "音声個別設定"},
      {[] { RunMenuCommand(40035); }, "フォント選択"},
      {[this] { Call("speed_config_dialog"); }, "スピード設定"},
      {[this] { Call("sound_config_dialog"); }, "サウンド設定"},
      {[this] { Call("config_dialog"); }, "コンフィグレーション"},
  };
  for (const Case& c : cases) {
    std::string out = Run(c.open, {"cancel"});
    EXPECT_TRUE(Has(out, std::string("dialog: \"") + c.caption + "\"")) << c.caption << out;
  }
  // The fixture's own teardown does not touch the menu, so what StartMenu set up is taken back
  // here.
  ResetMenuState();
}

}  // namespace
}  // namespace vk::test
