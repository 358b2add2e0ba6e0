// The input system calls and the scheduler's input triggers, run from assembled scripts pass by pass.
#include "core/calls.h"

#include <map>
#include <string>

#include "core/assembler.h"
#include "core/hooks.h"
#include "core/vm_fixture.h"
#include "input/input.h"
#include "input/region.h"
#include "platform/platform.h"

namespace vk::test {
namespace {

using platform::Event;
using platform::EventType;

// Backs the user_setting and set_user_setting hooks. Reading through operator[] creates a missing
// name with 0, so a setting that no script has written reads as 0.
std::map<std::string, int> g_user;
int UserGet(const char* name) { return g_user[name]; }
void UserSet(const char* name, int v) { g_user[name] = v; }
int g_menu_refreshes = 0;
// Events reach the input hook from the message pump of the pass, as window messages do.
std::vector<Event> g_queue;
// Installed as the pump_messages hook. It hands the queued events over in order and then empties
// the queue, so an event sent once is delivered once.
void Pump() {
  for (const Event& e : g_queue) InputHandleEvent(e);
  g_queue.clear();
}

// Fixture for scripts that log results into g_log. A test starts a script, alternates Send with
// Passes, and checks what was logged; an event sent between passes waits in g_queue until a later
// pass pumps it.
class InputCalls : public VmTest {
 protected:
  void SetUp() override {
    // The hooks are global. They are saved before the base SetUp and put back after the base
    // TearDown, so changes the base fixture makes to them are undone too.
    saved_ = Hooks();
    VmTest::SetUp();
    g_user.clear();
    g_menu_refreshes = 0;
    RegisterCoreCalls();
    RegisterInputSystemCalls();
    UseFakeClock();
    Hooks().user_setting = UserGet;
    Hooks().set_user_setting = UserSet;
    // Every setting reads as its default, which fixes the outcome of calls that depend on one,
    // such as skip_default in PlayModeCalls.
    Hooks().setting_int = [](const char*, int def) { return def; };
    Hooks().update_menu_marks = [] { ++g_menu_refreshes; };
    Hooks().pump_messages = Pump;
    g_queue.clear();
    Hooks().frame_due = [](bool) { return false; };
    ResetClock();
    SetTextReadFlag(0);
    ResetInputForTests();
  }
  void TearDown() override {
    ResetInputForTests();
    VmTest::TearDown();
    Hooks() = saved_;
  }
  void Start(const std::string& src) { VmTest::Start(".entry main\n" + src); }
  // n is an upper bound: the loop stops as soon as SchedulerPass returns true.
  void Passes(int n) {
    for (int k = 0; k < n; ++k)
      if (SchedulerPass()) return;
  }
  // One number serves as key, button and, for MouseWheel, the roll, so Send(EventType::MouseWheel,
  // -1) rolls by -1. The event is only queued here.
  static void Send(EventType type, int key_or_button, int x = 5, int y = 5) {
    Event e;
    e.type = type;
    e.key = e.button = key_or_button;
    e.x = x;
    e.y = y;
    if (type == EventType::MouseWheel) e.wheel = key_or_button;
    g_queue.push_back(e);
  }
  EngineHooks saved_;
};

// Logs the result of one call (no arguments).
std::string LogCall(const std::string& name) { return "  sys " + name + " 0\n  sys_void 0x7E570002 1\n"; }

TEST_F(InputCalls, WaitInputEndsWithTheButtonThatWasPressed) {
  Start("main:\n" + LogCall("wait_input") + LogCall("wait_input") + LogCall("wait_input") + "  ret\n");
  Passes(20);
  EXPECT_TRUE(g_log.empty());
  Send(EventType::MouseDown, 0);
  Passes(5);
  Send(EventType::MouseUp, 0);
  Send(EventType::KeyDown, 'Z');
  Passes(5);
  Send(EventType::KeyUp, 'Z');
  Send(EventType::MouseWheel, -1);
  Passes(5);
  // Button 0 gives 1, Z as the cancel key gives 2 and a roll of -1 gives 16. Each value ends one
  // of the three waits.
  EXPECT_EQ(g_log, (std::vector<int32_t>{1, 2, 16}));
}

// The 7 is logged only after a wait of 100000, far more than the few passes run here, so it can
// appear only if the held key cuts the wait short.
TEST_F(InputCalls, ForcedSkipEndsAWaitOfTheMainThread) {
  Start("main:\n  push_i 100000\n  sys_void wait 1\n  push_i 7\n  sys_void 0x7E570002 1\n  ret\n");
  Passes(20);
  EXPECT_TRUE(g_log.empty());
  Send(EventType::KeyDown, platform::key::Control);  // Ctrl held: forced skip
  Passes(3);
  EXPECT_EQ(g_log, std::vector<int32_t>{7});
}

TEST_F(InputCalls, ClickStateReportsRecordsAndRollsWithoutClearingTheRecords) {
  Start("main:\n  push_i 20\n  sys_void wait 1\n" + LogCall("click_state") + LogCall("click_state") +
        "  push_i 100\n  sys_void wait 1\n" + LogCall("click_state") + "  ret\n");
  Passes(2);
  Send(EventType::MouseDown, 2);  // third button
  Send(EventType::MouseWheel, 1);
  // Enough passes to finish the wait of 20 but not the wait of 100 after it, so exactly two
  // results are logged.
  Passes(30);
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[0], 4 + 8);
  EXPECT_EQ(g_log[1], 4 + 8);  // the snapshot of this pass still has the roll
  Passes(200);
  ASSERT_EQ(g_log.size(), 3u);
  EXPECT_EQ(g_log[2], 4);  // the roll is old now; the record stays
}

// Enter goes down during the wait of 5 and stays down, so the log still empty after 40 passes
// shows wait_release blocking. The final 0 shows that the press is no longer on record for
// click_state.
TEST_F(InputCalls, WaitReleaseWaitsUntilTheButtonsAreUpAndClearsTheRecords) {
  Start("main:\n  push_i 5\n  sys_void wait 1\n  sys_void wait_release 0\n" + LogCall("click_state") + "  ret\n");
  Send(EventType::KeyDown, 0x0D);
  Passes(40);
  EXPECT_TRUE(g_log.empty());
  Send(EventType::KeyUp, 0x0D);
  Passes(40);
  EXPECT_EQ(g_log, std::vector<int32_t>{0});
}

// Each script logs one value from a fresh state. In the mode bits 1 is forced skip, 2 read skip
// and 4 auto play, so 6 sets the last two. Suppression does not nest: after two skip_suppress
// calls a single skip_suppress_end is enough for the next skip_suppress to return 1 again.
TEST_F(InputCalls, PlayModeCalls) {
  struct Case {
    std::string script;
    int32_t want;
  } cases[] = {
      {"  sys_void skip_force 0\n" + LogCall("play_mode_get_bits"), 1},
      {"  sys_void skip_read 0\n" + LogCall("play_mode_get_bits"), 2},
      {"  sys_void auto_play 0\n" + LogCall("play_mode_get_bits"), 4},
      {"  sys_void auto_play 0\n" + LogCall("auto_play_get"), 1},
      {"  sys_void skip_force 0\n  sys_void skip_stop 0\n" + LogCall("play_mode_get_bits"), 0},
      {"  sys_void skip_default 0\n" + LogCall("play_mode_get_bits"), 1},
      {"  push_i 6\n  sys_void play_mode_set_bits 1\n" + LogCall("play_mode_get_bits"), 6},
      {"  sys_void skip_force 0\n" + LogCall("skip_now"), 1},
      {LogCall("skip_now"), 0},
      {"  sys_void skip_suppress 0\n" + LogCall("skip_suppress"), 0},
      {LogCall("skip_suppress"), 1},
      {"  sys_void skip_suppress 0\n  sys_void skip_suppress 0\n  sys_void skip_suppress_end 0\n" +
           LogCall("skip_suppress"),
       1},
      {"  sys_void skip_force 0\n  sys_void skip_suppress 0\n" + LogCall("skip_now"), 0},
      {"  push_i 1\n  sys_void auto_skips_set 1\n  sys_void auto_play 0\n" + LogCall("skip_now"), 1},
      {"  sys_void skip_to_choice 0\n" + LogCall("no_display_skip_get"), 0},  // no next choice
      {LogCall("skip_to_choice_end"), 0},
      {LogCall("input_disable"), -1},
      {"  sys_void input_disable 0\n" + LogCall("input_disable"), 0},
      {LogCall("input_suspend"), 1},
      {"  sys_void input_suspend 0\n" + LogCall("input_suspend"), 0},
      {"  push_i 2\n"
       "  sys joy_mode 1\n  sys_void 0x7E570002 1\n",
       2},
      {"  push_i 1\n  sys_void joy_use_set 1\n" + LogCall("joy_use_get"), 1},
  };
  for (const Case& c : cases) {
    ResetInputForTests();
    FreeAllThreads();
    // The previous main_ goes with the freed threads, so a new one is created and made current
    // before Start.
    main_ = CreateThread(0);
    SetCurrentThread(main_);
    g_log.clear();
    Start("main:\n" + c.script + "  ret\n");
    Passes(3);
    // ASSERT leaves the test on a wrong count, so g_log[0] is never read from an empty log.
    ASSERT_EQ(g_log.size(), 1u) << c.script;
    EXPECT_EQ(g_log[0], c.want) << c.script;
  }
}

// The lock that region_clear takes at its function's depth is freed when
// that function returns, not when a deeper one does.
TEST_F(InputCalls, InputLockEndsWithTheFunctionThatTookIt) {
  RegisterRegionSystemCalls();
  // A test-only call that returns 1 while the input lock is held and 0 otherwise; the snippet in
  // held logs it.
  RegisterSystemCall(0x7E570009, [](int) { ReturnInt(InputLockHeld() ? 1 : 0); });
  const std::string held = "  sys 0x7E570009 0\n  sys_void 0x7E570002 1\n";
  for (bool fused : {false, true}) {
    SetFusion(fused);
    ResetInputForTests();
    FreeAllThreads();
    main_ = CreateThread(0);
    SetCurrentThread(main_);
    g_log.clear();
    // f returns plainly, f2 a local and f3 the sum of two results (returns
    // that fused runs make themselves)
    Start(".function $f f\n.function $f2 f2\n.function $f3 f3\n.function $g g\nmain:\n  call_void $f 0\n" + held +
          "  call_void $f 0\n" + held + "  call_void $f2 0\n" + held + "  call $f3 0\n  pop\n" + held +
          "  ret\nf:\n  sys_void region_clear 0\n  call_void $g 0\n  call_void $g 0\n" + held +
          "  ret\nf2:\n  locals int\n  sys_void region_clear 0\n  call_void $g 0\n" + held + "  load int _0\n  ret\n" +
          "f3:\n  sys_void region_clear 0\n" + held + "  call $g 0\n  call $g 0\n  add_i\n  ret\ng:\n  push_i 1\n  ret\n");
    Passes(3);
    SetFusion(true);
    // Each pair is the lock seen inside the function, then in main after it returned. In f and f2
    // the 1 is logged after g has returned, so a deeper return leaves the lock alone. The second
    // call of f shows that the lock can be taken again.
    EXPECT_EQ(g_log, (std::vector<int32_t>{1, 0, 1, 0, 1, 0, 1, 0})) << "fused " << fused;
  }
}

// With a next choice set, skip_to_choice turns the no-display skip on (1). The first
// skip_to_choice_end ends it and returns 1, the second finds nothing to end and returns 0, and
// skip_now then reads 0.
TEST_F(InputCalls, SkipToTheNextChoiceAndItsEnd) {
  SetNextChoice(true);
  Start("main:\n  sys_void skip_to_choice 0\n" + LogCall("no_display_skip_get") + LogCall("skip_to_choice_end") +
        LogCall("skip_to_choice_end") + LogCall("skip_now") + "  ret\n");
  Passes(3);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1, 1, 0, 0}));
}

TEST_F(InputCalls, CtrlHeldReadsAsNoPlayModeAndKeyAsyncSeesIt) {
  Start("main:\n  push_i 5\n  sys_void wait 1\n  sys_void skip_force 0\n" + LogCall("play_mode_get_bits") +
        "  push_i 17\n  sys key_async 1\n  sys_void 0x7E570002 1\n"
        "  push_i 500\n  sys key_async 1\n  sys_void 0x7E570002 1\n  ret\n");
  Send(EventType::KeyDown, platform::key::Control);
  Passes(10);
  // The bits read 0 although the script has just called skip_force. Key 17 is Ctrl, and -32768 is
  // 0x8000 as a signed 16-bit value, the high bit that marks a key as down. 500 is no valid key
  // code and reads 0.
  EXPECT_EQ(g_log, (std::vector<int32_t>{0, -32768, 0}));
}

TEST_F(InputCalls, InputDisableRefreshesTheMenuAndSilencesInput) {
  Start("main:\n  sys_void input_disable 0\n" + LogCall("wait_input") + "  ret\n");
  Passes(3);
  EXPECT_EQ(g_menu_refreshes, 1);
  Send(EventType::KeyDown, 0x0D);
  Passes(20);
  EXPECT_TRUE(g_log.empty());
  SetInputDisabled(false);
  // Enter is still down from the press made while input was disabled, so it is released first to
  // make the next KeyDown a new press.
  Send(EventType::KeyUp, 0x0D);
  Send(EventType::KeyDown, 0x0D);
  Passes(5);
  EXPECT_EQ(g_log, std::vector<int32_t>{1});
}

}  // namespace
}  // namespace vk::test
