// Window and display modes: the full-screen size search, the switch and its failure, debouncing,
// the menu bar over a full-screen picture, focus and maximise triggers, and the calls.
#include "graphics/display.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/value.h"
#include "graphics/present.h"
#include "platform/letterbox.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "shell/window.h"
#include "sound/movie.h"
#include "tests/common/calls.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using platform::DisplayMode;

uint32_t g_now = 10000;
int g_hook_calls = 0;
std::vector<bool> g_hook_wants;

const std::vector<DisplayMode> kWideModes = {
    {640, 480, 32, 60}, {800, 600, 32, 60}, {1280, 800, 32, 60}, {1366, 768, 32, 60}, {1920, 1200, 32, 60}};

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vk_display_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ClearSettings();
    SetUserStoreRoot((root_ / "store").string());
    platform::SetHeadlessDisplay(kWideModes, DisplayMode{1920, 1200, 32, 60});
    platform::SelectBackend("headless");
    platform::Current().CreateWindow("display", 800, 600);
    ResetDisplayState();
    ClearWindowHandlers();
    g_now = 10000;
    g_hook_calls = 0;
    g_hook_wants.clear();
    SetDisplayClock([] { return g_now; });
    SetClientArea(800, 600);
  }
  void TearDown() override {
    ResetDisplayState();
    ClearWindowHandlers();
    platform::SetHeadlessDisplay({}, {});
    platform::SelectBackend("headless");
    ClearSettings();
    fs::remove_all(root_);
  }
  // Events through the replay queue, taken by the backend as the window's pump would.
  void Deliver(const std::string& lines) {
    fs::create_directories(root_);
    std::string file = (root_ / "replay.txt").string();
    std::ofstream(file) << lines;
    std::string error;
    ASSERT_TRUE(platform::LoadInputReplay(file, &error)) << error;
    platform::Event e;
    while (platform::Current().PollEvent(&e)) {
      WindowMessage m;
      m.event = e;
      DispatchWindowMessage(m);
    }
  }
  fs::path root_;
};

TEST_F(DisplayTest, FullScreenSizeSearch) {
  struct Case {
    int cw, ch, wide;
    std::vector<DisplayMode> modes;
    int want_w, want_h;
  } cases[] = {
      {800, 600, 0, kWideModes, 800, 600},      // wide mode 0: the client size
      {800, 600, 1, kWideModes, 1280, 800},     // 16:10 first
      {800, 600, 2, kWideModes, 1366, 768},     // 16:9 first
      {1300, 700, 1, kWideModes, 1920, 1200},   // no 16:10 mode at 1280 wide is wide enough
      {1300, 780, 2, kWideModes, 1920, 1200},   // 1366 x 768 is too low: 16:10 next
      {2000, 1300, 1, kWideModes, 2000, 1300},  // nothing large enough: the client size
      // 16 bits and less do not count; a later mode replaces the first only when smaller both ways.
      {800, 600, 1, {{1280, 800, 8, 60}, {1680, 1050, 32, 60}, {1440, 900, 32, 60}}, 1440, 900},
      {800, 600, 1, {{1440, 900, 32, 60}, {1280, 1024 - 200, 32, 60}}, 1280, 824},
      {800, 600, 1, {{1440, 900, 32, 60}, {1400, 1050, 32, 60}}, 1440, 900},  // 1400 x 1050 is 4:3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchFullScreenWidth(c.cw, c.ch, c.wide, c.modes), c.want_w) << c.cw << "x" << c.ch << " " << c.wide;
    EXPECT_EQ(SearchFullScreenHeight(c.cw, c.ch, c.wide, c.modes), c.want_h) << c.cw << "x" << c.ch << " " << c.wide;
  }
  EXPECT_EQ(ModeAspectClass(1280, 1024), 0);  // 5:4
  EXPECT_EQ(ModeAspectClass(1360, 1000), 1);  // exactly 136
  EXPECT_EQ(ModeAspectClass(1740, 1000), 1);
  EXPECT_EQ(ModeAspectClass(1750, 1000), 2);
}

TEST_F(DisplayTest, EnterUsesTheRegisteredModeWithBandsAndLeaveRestores) {
  SetWideMode(1);
  ComputeDisplayMetrics(800, 600, false);
  int w, h;
  RegisteredFullScreenSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 800);
  platform::Backend& b = platform::Current();
  b.SetWindowPosition(100, 50);
  ASSERT_TRUE(EnterFullScreen());
  EXPECT_TRUE(IsFullScreen());
  b.ScreenSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 800);
  // The picture at its own size in the middle: 240 pixels left and right, 100 above and below.
  platform::Rect r = platform::CentrePicture(w, h, 800, 600);
  EXPECT_EQ(r.x, 240);
  EXPECT_EQ(r.y, 100);
  EXPECT_EQ(r.w, 800);
  b.SetWindowPosition(0, 0);
  LeaveFullScreen();
  EXPECT_FALSE(IsFullScreen());
  EXPECT_FALSE(b.IsFullscreen());
  int x, y;
  ASSERT_TRUE(b.WindowPosition(&x, &y));
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
}

TEST_F(DisplayTest, DepthAndRateFallBackToTheSizeAlone) {
  platform::SetHeadlessDisplay({{800, 600, 16, 75}, {800, 600, 32, 60}}, DisplayMode{1920, 1080, 32, 60});
  ComputeDisplayMetrics(800, 600, false);
  SetFullScreenFormat(75, 32);  // no mode has both: the size alone is taken
  ASSERT_TRUE(EnterFullScreen());
  LeaveFullScreen();
  g_now += 5000;
  // Without the size the desktop's mode holds the picture when it is large enough.
  platform::SetHeadlessDisplay({{1024, 768, 32, 60}}, DisplayMode{1024, 768, 32, 60});
  ASSERT_TRUE(EnterFullScreen());
  int w, h;
  platform::Current().ScreenSize(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);
  LeaveFullScreen();
  g_now += 5000;
  // A display with neither stays in the window, where it was.
  platform::SetHeadlessDisplay({{640, 480, 32, 60}}, DisplayMode{640, 480, 32, 60});
  platform::Current().SetWindowPosition(30, 40);
  EXPECT_FALSE(EnterFullScreen());
  EXPECT_FALSE(IsFullScreen());
  EXPECT_FALSE(platform::Current().IsFullscreen());
  int x, y;
  platform::Current().WindowPosition(&x, &y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  SetFullScreenFormat(0, 0);
}

TEST_F(DisplayTest, TogglesWithinASecondSwitchOnce) {
  ComputeDisplayMetrics(800, 600, false);
  EXPECT_TRUE(ToggleFullScreen());
  g_now += 999;
  EXPECT_FALSE(ToggleFullScreen());
  EXPECT_TRUE(IsFullScreen());
  g_now += 1;
  EXPECT_TRUE(ToggleFullScreen());
  EXPECT_FALSE(IsFullScreen());
}

TEST_F(DisplayTest, SwitchHookTakesTheRequestInstead) {
  ComputeDisplayMetrics(800, 600, false);
  SetFullScreenSwitchHook([](bool on) {
    ++g_hook_calls;
    g_hook_wants.push_back(on);
    return true;
  });
  EXPECT_TRUE(RequestFullScreen(true));
  EXPECT_FALSE(IsFullScreen());
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_EQ(g_hook_wants, std::vector<bool>{true});
  // The hook runs before leaving too.
  SetFullScreenSwitchHook(nullptr);
  SetBeforeLeaveFullScreenHook([] { ++g_hook_calls; });
  ASSERT_TRUE(EnterFullScreen());
  LeaveFullScreen();
  EXPECT_EQ(g_hook_calls, 2);
}

TEST_F(DisplayTest, MenuBarFollowsTheCursorInFullScreen) {
  ComputeDisplayMetrics(800, 600, false);
  ASSERT_TRUE(EnterFullScreen());
  EXPECT_FALSE(FullScreenMenuShown());
  Deliver("0 mouse move 200 3\n");
  DisplayFrameStep();
  EXPECT_TRUE(FullScreenMenuShown());
  int bar = platform::Current().MenuOverlayHeight();
  Deliver("0 mouse move 200 " + std::to_string(bar - 1) + "\n");
  DisplayFrameStep();
  EXPECT_TRUE(FullScreenMenuShown());  // still on the bar
  Deliver("0 mouse move 200 " + std::to_string(bar) + "\n");
  DisplayFrameStep();
  EXPECT_FALSE(FullScreenMenuShown());
  Deliver("0 mouse move 200 4\n");
  DisplayFrameStep();
  EXPECT_FALSE(FullScreenMenuShown());  // below the top three lines
  // The system-menu key shows it as well; it goes with full screen.
  InstallDisplayWindowProcedure();
  Deliver("0 key down ALT\n");
  EXPECT_TRUE(FullScreenMenuShown());
  LeaveFullScreen();
  EXPECT_FALSE(FullScreenMenuShown());
}

TEST_F(DisplayTest, WindowTriggers) {
  ComputeDisplayMetrics(800, 600, false);
  InstallDisplayWindowProcedure();
  // Maximising is the way to full screen and back.
  WindowMessage m;
  m.event.type = platform::EventType::Maximized;
  DispatchWindowMessage(m);
  EXPECT_TRUE(IsFullScreen());
  // The focus lost soon after the switch keeps full screen; later it does not, unless a movie is up.
  m.event.type = platform::EventType::FocusLost;
  g_now += 1500;
  DispatchWindowMessage(m);
  EXPECT_TRUE(IsFullScreen());
  g_now += 1000;
  SetMovieInProgress(true);
  DispatchWindowMessage(m);
  EXPECT_TRUE(IsFullScreen());
  SetMovieInProgress(false);
  DispatchWindowMessage(m);
  EXPECT_FALSE(IsFullScreen());
  // Minimising in full screen leaves it.
  g_now += 2000;
  ASSERT_TRUE(EnterFullScreen());
  m.event.type = platform::EventType::Minimized;
  DispatchWindowMessage(m);
  EXPECT_FALSE(IsFullScreen());
  // Full screen lost to someone else: the state follows at the next frame.
  g_now += 2000;
  ASSERT_TRUE(EnterFullScreen());
  platform::Current().SetFullscreen(false);
  DisplayFrameStep();
  EXPECT_FALSE(IsFullScreen());
}

TEST_F(DisplayTest, StartUpTakesTheStoredChoiceAndInstallsTheHooks) {
  EngineHooks saved = Hooks();
  struct Case {
    const char* settings;
    int reg_w, reg_h;  // RegWidth3, RegHeight3 in the store (-1: none)
    int wide, want_w, want_h;
  } cases[] = {
      // The 1920 x 1200 desktop is 16:10, the default when DEFAULTISWIDE is 1.
      {"DEFAULTISWIDE 1\n", -1, -1, 1, 1280, 800},
      {"", -1, -1, 0, 800, 600},
      // A stored size is clamped: at least the client size, at most 1920 x 1200.
      {"DEFAULTISWIDE 1\n", 700, 1300, 1, 800, 1200},
      {"DETECTWIDEMONITOR 0\nDEFAULTISWIDE 1\n", 1280, 800, 0, 800, 600},
  };
  for (const Case& c : cases) {
    ResetDisplayState();
    ClearSettings();
    fs::remove_all(root_ / "store");
    ParseSettingsText(std::string("CLIENT_WIDTH 800\nCLIENT_HEIGHT 600\n") + c.settings);
    if (c.reg_w >= 0) RegWriteInt("RegWidth3", c.reg_w);
    if (c.reg_h >= 0) RegWriteInt("RegHeight3", c.reg_h);
    StartDisplayModes();
    int w, h;
    RegisteredFullScreenSize(&w, &h);
    EXPECT_EQ(WideMode(), c.wide) << c.settings << c.reg_w;
    EXPECT_EQ(w, c.want_w) << c.settings << c.reg_w;
    EXPECT_EQ(h, c.want_h) << c.settings << c.reg_w;
    ASSERT_NE(Hooks().fullscreen_width_get, nullptr);
    EXPECT_EQ(Hooks().fullscreen_width_get(800, 600), c.want_w);
    EXPECT_EQ(Hooks().fullscreen_height_get(800, 600), c.want_h);
  }
  // A fatal box is never hidden behind the full-screen picture.
  ASSERT_TRUE(EnterFullScreen());
  RunPauseHook();
  EXPECT_FALSE(IsFullScreen());
  SetPauseHook(nullptr);
  Hooks() = saved;
}

// The system calls through the dispatcher.
class DisplayCallsTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SetRunMode(RunMode::Release);
    FreeAllThreads();
    SetCurrentThread(CreateThread(0));
    RegisterDisplaySystemCalls();
  }
  void TearDown() override {
    FreeAllThreads();
    SetView(0, 0, 800, 600, 1000, 1000);
    SetScriptOffsets(0, 0);
    SetClientArea(640, 480);
    SetRunMode(RunMode::Undecided);
    DisplayTest::TearDown();
  }
  static int32_t Call(const char* name, const std::vector<int>& args) {
    return test::CallInt(name, {args.begin(), args.end()});
  }
};

TEST_F(DisplayCallsTest, FullscreenCall) {
  ComputeDisplayMetrics(800, 600, false);
  EXPECT_EQ(Call("fullscreen", {}), 0);
  EXPECT_EQ(Call("fullscreen", {1}), 1);
  EXPECT_EQ(Call("fullscreen", {}), 1);
  EXPECT_EQ(Call("fullscreen", {0}), 0);
  platform::SetHeadlessDisplay({{640, 480, 32, 60}}, DisplayMode{640, 480, 32, 60});
  EXPECT_EQ(Call("fullscreen", {1}), 0);  // the display is too small for the picture
}

TEST_F(DisplayCallsTest, SetClientSizeCentresTheViewAndResizes) {
  SetView(0, 0, 640, 480, 1000, 1000);
  ComputeDisplayMetrics(640, 480, false);
  EXPECT_EQ(Call("set_client_size", {800, 600}), 0);
  EXPECT_EQ(ClientAreaWidth(), 800);
  EXPECT_EQ(ClientAreaHeight(), 600);
  int w, h;
  platform::Current().ClientSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(View().script_offset_x, -80);
  EXPECT_EQ(View().script_offset_y, -60);
  // With a scale the scaled view is centred.
  EXPECT_EQ(Call("set_client_size", {1280, 960, 2000, 2000}), 0);
  EXPECT_EQ(View().scale_x, 2000);
  EXPECT_EQ(View().script_offset_x, 0);
  EXPECT_EQ(View().script_offset_y, 0);
  // Sizes no window can take change nothing.
  for (std::vector<int> bad : {std::vector<int>{0, 600}, {800, -1}, {4097, 600}, {800, 100000}}) {
    EXPECT_EQ(Call("set_client_size", bad), 0);
    EXPECT_EQ(ClientAreaWidth(), 1280);
    EXPECT_EQ(ClientAreaHeight(), 960);
  }
}

TEST_F(DisplayCallsTest, WallpaperIsLeftToTheUser) {
  EXPECT_EQ(test::CallInt("wallpaper_set", {"/tmp/wall.bmp", 2}), 3);
}

}  // namespace
}  // namespace vk
