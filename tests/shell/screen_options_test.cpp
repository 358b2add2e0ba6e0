// The screen options: the full-screen mode list, its selection, and what OK changes (run unattended).
#include "shell/screen_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/text.h"
#include "platform/platform.h"
#include "graphics/display.h"
#include "shell/about.h"
#include "shell/menu.h"
#include "shell/settings.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Checks how the full-screen mode list is built, which entry starts selected, and what closing the
// dialog does to the store and the live display. The plain tests hand a ScreenListInput straight
// to ScreenEntries. The fixture tests queue scripted answers, run the dialog, read its log from
// stderr and then inspect the store and display state. That state is shared by the whole process,
// so it is reset around each fixture test. Entry texts are CP932 and are converted to UTF-8 before
// they are compared with the literals here.
std::vector<std::string> Texts(const std::vector<ScreenEntry>& list) {
  std::vector<std::string> out;
  for (const ScreenEntry& e : list) out.push_back(Cp932ToUtf8(e.text));
  return out;
}

// The order is width, height, bits, rate, while a ScreenChoice starts with rate and bits, then the
// wide class, width and height. 640x400 is dropped although it is wide enough, because its height
// is below the client's 480.
const std::vector<ScreenMode> kModes = {
    {640, 480, 8, 60},     // too few bits
    {640, 480, 16, 60},    {640, 480, 32, 0},  // no rate: no "Hz"
    {800, 600, 32, 75},    {320, 240, 32, 60},  // smaller than the client
    {1280, 800, 32, 60},   {1920, 1080, 32, 60}, {640, 400, 32, 70},
};

TEST(ScreenList, WideDetectionListsLargeEnoughModesAndSelectsTheCurrentOne) {
  ScreenListInput in;
  in.modes = kModes;
  in.screen_class = 0;
  in.current = {75, 32, 0, 800, 600};
  int sel = -1;
  auto list = ScreenEntries(in, &sel);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"標準(4:3優先)", "640x480 16Bit 60Hz", "640x480 32Bit",
                                                    "800x600 32Bit 75Hz", "1280x800 32Bit 60Hz",
                                                    "1920x1080 32Bit 60Hz"}));
  // Indexes count the entries that survive the filter, not kModes: the standard entry is 0, the
  // two 640x480 modes are 1 and 2, so 800x600 is 3.
  EXPECT_EQ(sel, 3);
  EXPECT_EQ(list[0].choice, ScreenChoice{});
  EXPECT_EQ(list[4].choice, (ScreenChoice{60, 32, 1, 1280, 800}));  // 160 > 135: wide
  EXPECT_EQ(list[1].choice, (ScreenChoice{60, 16, 0, 640, 480}));
}

TEST(ScreenList, AWideScreenAddsTheWidePreferencesAndFullScWide5PicksOne) {
  ScreenListInput in;
  in.modes = kModes;
  in.screen_class = 2;
  // With no size given, the third number picks among the standard entries, so 2 means the 16:9
  // one.
  in.current = {0, 0, 2, 0, 0};
  int sel = -1;
  auto list = ScreenEntries(in, &sel);
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(Texts(list)[1], "標準(16:10優先)");
  EXPECT_EQ(Texts(list)[2], "標準(16:9優先)");
  EXPECT_EQ(list[2].choice, (ScreenChoice{0, 0, 2, 0, 0}));
  EXPECT_EQ(sel, 2);
  // An index beyond the standard entries leaves entry 0 selected.
  in.screen_class = 0;
  // sel still holds 2 from the first call, so reading 0 afterwards shows that the fallback really
  // writes it.
  ScreenEntries(in, &sel);
  EXPECT_EQ(sel, 0);
}

TEST(ScreenList, WithoutWideDetectionOnlyTheClientSizeIsOffered) {
  ScreenListInput in;
  in.detect_wide = false;
  in.modes = kModes;
  in.screen_class = 2;
  // The wide class 1 here and the screen class 2 above must both be ignored, leaving one standard
  // entry without a ratio in its text.
  in.current = {0, 0, 1, 0, 0};
  int sel = -1;
  auto list = ScreenEntries(in, &sel);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"標準", "640x480 16Bit 60Hz", "640x480 32Bit"}));
  EXPECT_EQ(sel, 0);
}

// The class follows width x 100 / height: 1080x800 gives 135 and stays 0, 1088x800 gives 136 and
// is 1, 1400x800 gives 175 and is 2. A height of 0 must give class 0 instead of a division by
// zero.
TEST(ScreenList, AspectClassesAndTheRegisteredSizeClamp) {
  struct {
    int w, h, cls;
  } classes[] = {{640, 480, 0}, {1280, 1024, 0}, {1080, 800, 0}, {1088, 800, 1}, {1280, 800, 1},
                 {1396, 800, 1}, {1400, 800, 2}, {1920, 1080, 2}, {100, 0, 0}};
  for (auto& c : classes) EXPECT_EQ(AspectClass(c.w, c.h), c.cls) << c.w << "x" << c.h;
  // 0x0 stays as it is, a size below the client is raised to 640x480, and 2560x1440 is cut to
  // 1920x1200.
  struct {
    int w, h, want_w, want_h;
  } sizes[] = {{0, 0, 0, 0}, {320, 200, 640, 480}, {800, 600, 800, 600}, {2560, 1440, 1920, 1200}};
  for (auto& s : sizes) {
    int w = s.w, h = s.h;
    ClampRegisteredSize(640, 480, &w, &h);
    EXPECT_EQ(w, s.want_w);
    EXPECT_EQ(h, s.want_h);
  }
}

class ScreenOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs out of each other's folders.
    root_ = fs::temp_directory_path() / ("vk_screen_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ClearSettings();
    SetUserStoreRoot((root_ / "store").string());
    platform::SelectBackend("headless");
    ResetMenuState();
    ResetDisplayState();
    // The same rate and depth as in_.current, so the dialog opens on a known entry. The cancel
    // test expects to read this 75 back while no store file exists.
    SetFullScreenRateAndBits(75, 32);
    in_.modes = kModes;
    in_.current = {75, 32, 0, 800, 600};
  }
  void TearDown() override {
    ResetMenuState();
    ResetDisplayState();
    // Drops answers that a test left unused, so they cannot drive a later dialog.
    platform::SetBoxAnswers({});
    SetUserStoreRoot("");
    fs::remove_all(root_);
  }
  // Queues the answers before the dialog starts, since it runs unattended, and captures stderr,
  // where the headless dialog is logged. The result is 1 for OK and 2 for cancel or right click.
  int Run(const std::vector<std::string>& answers, bool* changed, std::string* log = nullptr) {
    platform::SetBoxAnswers(answers);
    testing::internal::CaptureStderr();
    int r = RunScreenOptions(in_, changed);
    std::string out = testing::internal::GetCapturedStderr();
    if (log) *log = out;
    return r;
  }
  ScreenListInput in_;
  fs::path root_;
};

TEST_F(ScreenOptionsTest, TheCurrentEntryChangesNothingNotEvenTheStore) {
  // Starts as true so that the later false can only come from the dialog.
  bool changed = true;
  std::string log;
  // 1009 is the mode list and 1005 the always-on-top switch. Index 3 is 800x600 32Bit 75Hz, the
  // same as in_.current.
  EXPECT_EQ(Run({"select:1009=3", "set:1005=1", "ok"}, &changed, &log), 1);
  EXPECT_NE(log.find("dialog: \"スクリーン詳細設定\""), std::string::npos) << log;
  EXPECT_NE(log.find("combo 1009 = 3 ["), std::string::npos) << log;
  EXPECT_FALSE(changed);
  EXPECT_FALSE(fs::exists(UserStoreFile())) << "nothing was written";
  EXPECT_TRUE(AlwaysOnTopState()) << "the switch is kept in memory all the same";
}

TEST_F(ScreenOptionsTest, AnotherEntryBecomesTheFullScreenSettings) {
  // Full screen must really be on beforehand, or the checks that OK leaves it would prove nothing.
  ASSERT_TRUE(platform::Current().CreateWindow("t", 640, 480));
  ComputeDisplayMetrics(640, 480, false);
  ASSERT_TRUE(EnterFullScreen());
  bool changed = false;
  // Index 4 is 1280x800 at 60 Hz, whose ratio of 160 gives the wide class 1 stored below.
  EXPECT_EQ(Run({"select:1009=4", "ok"}, &changed), 1);
  EXPECT_TRUE(changed);
  EXPECT_EQ(StoredWindowSettings().fullscreen_rate, 60);
  EXPECT_EQ(StoredWindowSettings().fullscreen_bits, 32);
  EXPECT_EQ(RegReadInt("FullScWide5", -1), 1);
  EXPECT_EQ(RegReadInt("RegWidth3", -1), 1280);
  EXPECT_EQ(RegReadInt("RegHeight3", -1), 800);
  EXPECT_FALSE(platform::Current().IsFullscreen());
  EXPECT_FALSE(IsFullScreen());
  EXPECT_FALSE(AlwaysOnTopState());
  // The display takes the entry at once: wide mode, registered size, rate and depth.
  EXPECT_EQ(WideMode(), 1);
  int w = 0, h = 0;
  RegisteredFullScreenSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 800);
  EXPECT_EQ(FullScreenRate(), 60);
  EXPECT_EQ(FullScreenBits(), 32);
}

TEST_F(ScreenOptionsTest, WithoutWideDetectionTheRegisteredSizeIsTheClientSize) {
  in_.detect_wide = false;
  // Differs from entry 2 in the rate alone, 60 against 0, and that is enough to count as a change.
  in_.current = {60, 32, 0, 640, 480};
  bool changed = false;
  EXPECT_EQ(Run({"select:1009=2", "ok"}, &changed), 1);  // 640x480 32Bit, no rate
  ASSERT_TRUE(changed);
  EXPECT_EQ(RegReadInt("RegWidth3", -1), 640);
  EXPECT_EQ(WideMode(), 0);
  int w = 0, h = 0;
  RegisteredFullScreenSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(FullScreenRate(), 0);
}

TEST_F(ScreenOptionsTest, CancelAndRightClickChangeNothing) {
  for (const char* end : {"cancel", "rclick"}) {
    bool changed = true;
    EXPECT_EQ(Run({"select:1009=5", "set:1005=1", end}, &changed), 2) << end;
    EXPECT_FALSE(changed);
    EXPECT_FALSE(AlwaysOnTopState());
    EXPECT_EQ(StoredWindowSettings().fullscreen_rate, 75);
    EXPECT_FALSE(fs::exists(UserStoreFile()));
  }
}

// The menu's dialog over the headless display (one 1920 x 1080 screen and its fixed mode list).
TEST_F(ScreenOptionsTest, MenuDialogListsTheDisplaysModes) {
  // No stored rate, depth or size, so the standard entry 0 is the current one and OK has nothing
  // to write.
  SetFullScreenRateAndBits(0, 0);
  std::string log;
  platform::SetBoxAnswers({"ok"});
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowScreenOptions(), 1);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("  combo 1009 = 0 [\"標準(4:3優先)\", \"標準(16:10優先)\", \"標準(16:9優先)\", "
                     "\"1920x1080 32Bit 60Hz\", \"1280x720 32Bit 60Hz\", \"1024x768 32Bit 60Hz\", "
                     "\"800x600 32Bit 60Hz\", \"640x480 32Bit 60Hz\", \"640x480 16Bit 60Hz\"]\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(UserStoreFile())) << "OK on the current entry wrote something";
  // The wide default follows the screen when DEFAULTISWIDE is 1; a stored mode is selected by its numbers.
  ParseSettingsText("DEFAULTISWIDE 1\n");
  platform::SetBoxAnswers({"cancel"});
  testing::internal::CaptureStderr();
  ShowScreenOptions();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("  combo 1009 = 2 ["), std::string::npos);
  RegWriteInt("FullScWide5", 0);
  RegWriteInt("RegWidth3", 1024);
  RegWriteInt("RegHeight3", 768);
  // Completes 1024x768 32Bit 60Hz. Three standard entries and two larger modes come before it,
  // hence index 5.
  SetFullScreenRateAndBits(60, 32);
  platform::SetBoxAnswers({"cancel"});
  testing::internal::CaptureStderr();
  ShowScreenOptions();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("  combo 1009 = 5 ["), std::string::npos);
}

}  // namespace
}  // namespace vk
