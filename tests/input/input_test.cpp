// Key, mouse and joystick state, the click guard, the play modes and the skip question, on an injected clock.
#include "input/input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/scheduler.h"
#include "graphics/present.h"
#include "platform/platform.h"

namespace vk {
namespace {

using platform::Event;
using platform::EventType;

uint32_t g_ms = 5000;
uint32_t FakeClock() { return g_ms; }
std::map<std::string, int> g_settings;
int FakeSetting(const char* key, int def) {
  auto it = g_settings.find(key);
  return it == g_settings.end() ? def : it->second;
}
int FakeUser(const char* name) { return FakeSetting(name, 0); }

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Hooks();
    g_ms = 5000;
    g_settings.clear();
    Hooks().setting_int = FakeSetting;
    Hooks().user_setting = FakeUser;
    Hooks().pump_messages = nullptr;
    SetClockSource(FakeClock);
    ResetClock();
    UpdateClock();
    SetTextReadFlag(0);
    ResetInputForTests();
  }
  void TearDown() override {
    ResetInputForTests();
    SetTextReadFlag(0);
    SetClockSource(nullptr);
    Hooks() = saved_;
  }
  void Advance(uint32_t ms) {
    g_ms += ms;
    UpdateClock();
  }
  static void Key(int k, bool down, bool repeat = false) {
    Event e;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.key = k;
    e.repeat = repeat;
    InputHandleEvent(e);
  }
  static void Mouse(EventType type, int button, int x, int y) {
    Event e;
    e.type = type;
    e.button = button;
    e.x = x;
    e.y = y;
    InputHandleEvent(e);
  }
  static std::vector<int> HeldCodes() {
    std::vector<int> held;
    for (int c = 0; c < code::Count; ++c)
      if (KeyHeld(c)) held.push_back(c);
    return held;
  }
  EngineHooks saved_;
};

TEST_F(InputTest, KeysGiveTheirCodesAndTheMappedLogicalCodes) {
  struct Case {
    std::vector<int> keys;  // pressed in order, released only after the check
    std::vector<int> held;
  } cases[] = {
      {{0x0D}, {0x0D, code::Decide}},
      {{0x20}, {0x20, code::Decide}},
      {{'X'}, {'X', code::Decide}},
      {{'Z'}, {'Z', code::Cancel}},
      {{0x1B}, {0x1B, code::Cancel}},
      {{0x60}, {0x60, code::Cancel}},
      {{0x26}, {0x26, code::Up}},
      {{0x62}, {0x62, code::Down}},
      {{0x27}, {0x27, code::Left}},
      {{0x66}, {0x66, code::Right}},
      {{0x11}, {0x11, code::Third}},
      {{'Y'}, {'Y'}},
      {{0x21}, {0x21}},
      {{0x5B}, {}},  // not in the map
      {{0x09}, {0x09, code::TabKey, code::Right}},
      {{0x10, 0x09}, {0x09, 0x10, code::ShiftTab, code::Left, code::Third}},
  };
  for (const Case& c : cases) {
    ResetInputForTests();
    for (int k : c.keys) Key(k, true);
    InputSnapshot();
    std::vector<int> want = c.held;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(HeldCodes(), want) << "first key " << c.keys[0];
    for (int k : c.keys) Key(k, false);
    Advance(20);
    InputSnapshot();
    EXPECT_EQ(HeldCodes(), std::vector<int>{}) << "after release, first key " << c.keys[0];
  }
}

TEST_F(InputTest, EraseOnSpaceMakesSpaceTheSpareCode) {
  g_settings["ERASEONSPACE"] = 1;
  ApplyKeyMapSettings();
  Key(0x20, true);
  InputSnapshot();
  EXPECT_TRUE(KeyHeld(code::Spare));
  EXPECT_FALSE(KeyHeld(code::Decide));
}

TEST_F(InputTest, PressIsTakenOncePerLivePressAndOnlyWithinSixtyMs) {
  Key(0x0D, true);
  int32_t t = ClockNow();
  InputSnapshot();
  EXPECT_EQ(TakePress(code::Decide), t);
  // The snapshot keeps the press for the rest of the pass; the next snapshot no longer has it.
  InputSnapshot();
  EXPECT_EQ(TakePress(code::Decide), 0);
  EXPECT_TRUE(KeyHeld(code::Decide));  // still held
  Key(0x0D, false);
  // A press shown more than 60 ms ago is not taken.
  Key('Z', true);
  InputSnapshot();
  Advance(61);
  InputSnapshot();
  EXPECT_EQ(TakePress(code::Cancel), 0);
  Key('Z', true);
  InputSnapshot();
  Advance(60);
  InputSnapshot();
  EXPECT_NE(TakePress(code::Cancel), 0);
}

TEST_F(InputTest, AQuickTapReadsAsHeldForFifteenMs) {
  Key(0x0D, true);
  Key(0x0D, false);
  InputSnapshot();
  EXPECT_TRUE(KeyHeld(code::Decide));
  Advance(15);
  EXPECT_TRUE(KeyHeld(code::Decide));
  Advance(1);
  EXPECT_FALSE(KeyHeld(code::Decide));
}

// A pass reads the clock once, at its start, and shows its presses to the scripts in the
// snapshot at its end. When the pass is busy before a press comes in or before the snapshot
// (g_ms moves on without UpdateClock), the freshness windows count from the snapshot, so the
// next pass still sees the press; from there on the windows apply as always.
TEST_F(InputTest, PressesOfABusyPassAreFreshForTheNextPass) {
  struct Case {
    const char* what;
    uint32_t busy_before;  // the pass had run this long when the presses came in
    uint32_t busy_after;   // and ran this much longer before its snapshot
    uint32_t next_ms;      // from the snapshot to the next pass's clock
    bool taken;            // TakePress(Page Down) in the next pass
    bool tap_held;         // KeyHeld of a quick tap of A in the next pass
  };
  const Case cases[] = {
      {"busy 200 ms before the presses", 200, 0, 1, true, true},
      {"busy 5 s before the presses", 5000, 0, 1, true, true},
      {"busy 200 ms after the presses", 0, 200, 1, true, true},
      {"busy on both sides", 100, 100, 1, true, true},
      {"busy, then the tap 16 ms old", 200, 0, 16, true, false},
      {"busy, then the press 61 ms old", 200, 0, 61, false, false},
      {"not busy, the press 61 ms old", 0, 0, 61, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetInputForTests();
    Advance(1000);
    int32_t pass_clock = ClockNow();
    g_ms += c.busy_before;  // the pass works on; its clock reading stays
    Event wheel;
    wheel.type = EventType::MouseWheel;
    wheel.wheel = -1;
    InputHandleEvent(wheel);
    Key('A', true);
    Key('A', false);
    Key(0x0D, true);
    g_ms += c.busy_after;
    InputSnapshot();
    // The rest of the busy pass sees the presses (its clock is older than they are).
    EXPECT_EQ(ClockNow(), pass_clock);
    EXPECT_TRUE(KeyHeld('A'));
    EXPECT_NE(TakePress(code::Decide), 0);
    Advance(c.next_ms);  // the next pass
    EXPECT_EQ(TakePress(0x22) != 0, c.taken);
    EXPECT_EQ(KeyHeld('A'), c.tap_held);
    Key(0x0D, false);
  }
}

TEST_F(InputTest, DisabledInputReadsAsNothingUnlessARequestRuns) {
  Key(0x0D, true);
  InputSnapshot();
  SetInputDisabled(true);
  EXPECT_FALSE(KeyHeld(code::Decide));
  EXPECT_EQ(TakePress(code::Decide), 0);
  SetCurrentRequestQuery([] { return 3; });
  EXPECT_TRUE(KeyHeld(code::Decide));
  SetCurrentRequestQuery(nullptr);
  SetInputDisabled(false);
  EXPECT_TRUE(KeyHeld(code::Decide));
}

TEST_F(InputTest, SuspensionStopsKeysButNotMouseButtons) {
  SetInputSuspended(true);
  Key(0x0D, true);
  Mouse(EventType::MouseDown, 1, 10, 10);
  InputSnapshot();
  EXPECT_FALSE(KeyHeld(0x0D));
  EXPECT_FALSE(KeyHeld(code::Decide));
  EXPECT_TRUE(KeyHeld(code::Cancel));
  // Alt is swallowed while suspended.
  Event alt;
  alt.type = EventType::KeyDown;
  alt.key = platform::key::Menu;
  EXPECT_TRUE(InputHandleEvent(alt));
  SetInputSuspended(false);
  EXPECT_FALSE(InputHandleEvent(alt));
}

TEST_F(InputTest, MouseButtonsAndThePositionThroughTheView) {
  Mouse(EventType::MouseMove, 0, 100, 60);
  Mouse(EventType::MouseDown, 2, 100, 60);
  InputSnapshot();
  EXPECT_TRUE(KeyHeld(code::Third));
  int32_t x, y;
  MouseClientPosition(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 60);
  SetView(0, 0, 320, 240, 2000, 2000);  // shown at twice the size
  MouseGamePosition(&x, &y);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 30);
  SetView(0, 0, 0, 0, 1000, 1000);
  Mouse(EventType::MouseUp, 2, 100, 60);
  Advance(20);
  InputSnapshot();
  EXPECT_FALSE(KeyHeld(code::Third));
}

TEST_F(InputTest, AKeyEndsMouseModeAndAMoveStartsItAgain) {
  Mouse(EventType::MouseMove, 0, 30, 40);
  Key('A', true);
  InputSnapshot();
  EXPECT_FALSE(MouseMode());
  // Shift keeps the mouse mode; a message at the same place does not switch it on.
  Mouse(EventType::MouseMove, 0, 30, 40);
  InputSnapshot();
  EXPECT_FALSE(MouseMode());
  Mouse(EventType::MouseMove, 0, 31, 40);
  InputSnapshot();
  EXPECT_TRUE(MouseMode());
  Key(0x10, true);
  InputSnapshot();
  EXPECT_TRUE(MouseMode());
  EXPECT_EQ(LastKey(), 0x10);
}

TEST_F(InputTest, ClickGuardDropsUpToThreeQuickRepeats) {
  ArmClickGuard(1);
  int counted = 0;
  for (int k = 0; k < 5; ++k) {
    Advance(100);
    Mouse(EventType::MouseDown, 0, 5, 5);
    Mouse(EventType::MouseUp, 0, 5, 5);
    InputSnapshot();
    if (TakePress(code::Decide))
      ++counted;
    else
      EXPECT_LT(k, 3) << "click " << k;
  }
  EXPECT_EQ(counted, 2);
  // The guard holds only its buttons, and a pause of 350 ms ends it.
  ArmClickGuard(1);
  Advance(10);
  Mouse(EventType::MouseDown, 1, 5, 5);
  InputSnapshot();
  EXPECT_NE(TakePress(code::Cancel), 0);
  ArmClickGuard(2);
  Advance(350);
  Mouse(EventType::MouseDown, 1, 5, 5);
  InputSnapshot();
  EXPECT_NE(TakePress(code::Cancel), 0);
}

struct Modes {
  bool forced, read, autoplay, no_display;
};
Modes Now() { return {ForcedSkip(), ReadSkip(), AutoPlay(), NoDisplaySkip()}; }
bool operator==(const Modes& a, const Modes& b) {
  return a.forced == b.forced && a.read == b.read && a.autoplay == b.autoplay && a.no_display == b.no_display;
}
std::ostream& operator<<(std::ostream& o, const Modes& m) {
  return o << "forced " << m.forced << " read " << m.read << " auto " << m.autoplay << " nodisp " << m.no_display;
}

TEST_F(InputTest, PlayModeTable) {
  struct Case {
    int bits_before;  // forced, read, auto as play_mode_set_bits takes them
    int mode;
    int ar, lark;
    Modes want;
  } cases[] = {
      {7, 0, 0, 0, {0, 0, 0, 0}}, {7, 7, 0, 0, {0, 0, 0, 0}}, {0, 1, 0, 0, {1, 0, 0, 0}}, {0, 1, 1, 0, {0, 1, 0, 0}},
      {1, 2, 0, 0, {1, 1, 0, 0}}, {4, 2, 0, 0, {0, 1, 0, 0}}, {3, 3, 0, 0, {0, 0, 1, 0}}, {6, 4, 0, 0, {1, 0, 0, 0}},
      {0, 5, 1, 1, {0, 1, 0, 0}}, {0, 5, 1, 0, {1, 0, 0, 0}}, {0, 6, 0, 0, {1, 0, 0, 1}}, {5, 9, 0, 0, {1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    g_settings["FastModeFlg_AR"] = c.ar;
    g_settings["LARKMENU"] = c.lark;
    SetPlayMode(0);
    SetPlayModeBits(c.bits_before);
    SetPlayMode(c.mode);
    EXPECT_EQ(Now(), c.want) << "mode " << c.mode << " from bits " << c.bits_before;
  }
  SetPlayMode(6);
  SetPlayMode(9);
  EXPECT_FALSE(NoDisplaySkip());
}

TEST_F(InputTest, ClicksEndSkipsAndAutoPlayButNotTheNoDisplaySkip) {
  SetPlayMode(4);
  Mouse(EventType::MouseDown, 0, 1, 1);
  EXPECT_EQ(Now(), (Modes{0, 0, 0, 0}));
  SetPlayMode(3);
  Key(0x1B, true);
  EXPECT_FALSE(AutoPlay());
  SetPlayMode(6);
  Key(0x0D, true);
  EXPECT_TRUE(NoDisplaySkip());
}

TEST_F(InputTest, ShiftAndCtrlSkipWhileHeld) {
  Key(0x11, true);
  EXPECT_TRUE(ForcedSkip());
  Key(0x11, false);
  EXPECT_FALSE(ForcedSkip());
  // A tap during auto play returns to auto play; after an auto-repeat it does not.
  SetPlayMode(3);
  Key(0x11, true);
  EXPECT_TRUE(ForcedSkip());
  Key(0x11, false);
  EXPECT_TRUE(AutoPlay());
  Key(0x10, true);
  EXPECT_TRUE(ReadSkip());
  Key(0x10, true, true);
  Key(0x10, false);
  EXPECT_EQ(Now(), (Modes{0, 0, 0, 0}));
  // Ctrl alike: once the key has auto-repeated, the saved auto flag is 0 and release ends in mode 0.
  SetPlayMode(3);
  Key(0x11, true);
  Key(0x11, true, true);
  EXPECT_TRUE(ForcedSkip());
  Key(0x11, false);
  EXPECT_EQ(Now(), (Modes{0, 0, 0, 0}));
  // CTRLKEYDEF makes Ctrl the default skip.
  g_settings["CTRLKEYDEF"] = 1;
  g_settings["FastModeFlg_AR"] = 1;
  Key(0x11, true);
  EXPECT_EQ(Now(), (Modes{0, 1, 0, 0}));
  Key(0x11, false);
  // Suspension does not stop the mode keys.
  SetInputSuspended(true);
  Key(0x10, true);
  EXPECT_TRUE(ReadSkip());
}

TEST_F(InputTest, SkipQuestion) {
  EXPECT_FALSE(SkipInProgress());
  SetPlayMode(4);
  EXPECT_TRUE(SkipInProgress());
  EXPECT_EQ(SkipSuppressBegin(), 1);
  EXPECT_EQ(SkipSuppressBegin(), 0);
  EXPECT_FALSE(SkipInProgress());
  SkipSuppressEnd();
  EXPECT_TRUE(SkipInProgress());
  // Read skip goes on over read text and ends at the first unread text.
  SetPlayMode(0);
  SetPlayMode(2);
  SetTextReadFlag(1);
  EXPECT_TRUE(SkipInProgress());
  SetTextReadFlag(0);
  EXPECT_FALSE(SkipInProgress());
  EXPECT_FALSE(ReadSkip());
  // Auto play counts only with the auto-skips flag.
  SetPlayMode(3);
  EXPECT_FALSE(SkipInProgress());
  SetAutoSkips(true);
  EXPECT_TRUE(SkipInProgress());
}

TEST_F(InputTest, CapsLockSkipsReadTextUntilCancelIsHeld) {
  Key(kCapsLockKey, true);
  Key(kCapsLockKey, false);
  // Caps Lock is a press of the third button too; let it pass.
  Advance(100);
  InputSnapshot();
  EXPECT_TRUE(CapsLockOn());
  SetTextReadFlag(1);
  EXPECT_TRUE(SkipInProgress());
  // Unread text stops the skip but the lock stays on.
  SetTextReadFlag(0);
  EXPECT_FALSE(SkipInProgress());
  EXPECT_TRUE(CapsLockOn());
  SetTextReadFlag(1);
  EXPECT_TRUE(SkipInProgress());
  // A decide click only resets the modes; the lock keeps skipping.
  Mouse(EventType::MouseDown, 0, 3, 3);
  Mouse(EventType::MouseUp, 0, 3, 3);
  Advance(20);
  InputSnapshot();
  EXPECT_TRUE(SkipInProgress());
  // Holding cancel ends it and switches the lock off.
  Mouse(EventType::MouseDown, 1, 3, 3);
  InputSnapshot();
  EXPECT_FALSE(SkipInProgress());
  EXPECT_FALSE(CapsLockOn());
  InputSnapshot();
  EXPECT_EQ(TakePress(code::Cancel), 0);  // the press was taken
  // Read skip without the lock: cancel held does not stop it.
  SetPlayMode(2);
  EXPECT_TRUE(SkipInProgress());
}

TEST_F(InputTest, CapsLockStaysWhileTheInputLockIsHeldAndResetSwitchesItOff) {
  Key(kCapsLockKey, true);
  Key(kCapsLockKey, true, true);  // an auto-repeat does not toggle again
  InputSnapshot();
  ScriptThread t{};
  t.frame_index = 2;
  SetCurrentThread(&t);
  TakeInputLock(2);
  SetCapsLock(false);
  EXPECT_TRUE(CapsLockOn());
  t.frame_index = 3;
  InputFrameEnd();  // a deeper function returns: the lock stays
  EXPECT_TRUE(InputLockHeld());
  t.frame_index = 2;
  InputFrameEnd();
  EXPECT_FALSE(InputLockHeld());
  SetCurrentThread(nullptr);
  TakeInputLock(1);
  ResetInputState();
  EXPECT_FALSE(InputLockHeld());
  EXPECT_FALSE(CapsLockOn());
}

TEST_F(InputTest, WheelAndFocus) {
  Event w;
  w.type = EventType::MouseWheel;
  w.wheel = 1;
  InputHandleEvent(w);
  w.wheel = -1;
  InputHandleEvent(w);
  Key(0x0D, true);
  Event f;
  f.type = EventType::FocusLost;
  InputHandleEvent(f);
  InputSnapshot();
  EXPECT_NE(TakePress(0x21), 0);
  EXPECT_NE(TakePress(0x22), 0);
  EXPECT_TRUE(KeyHeld(0x21));  // a roll reads as held for a moment, as a tap does
  Advance(20);
  EXPECT_FALSE(KeyHeld(0x0D));  // focus loss released it
}

TEST_F(InputTest, MouseOutsideTheWindowReleasesTheButtons) {
  platform::SelectBackend("headless");
  platform::Current().CreateWindow("t", 320, 240);
  EXPECT_FALSE(MouseTracking());
  Mouse(EventType::MouseDown, 0, 10, 10);
  EXPECT_TRUE(MouseTracking());
  Mouse(EventType::MouseMove, 0, 330, 10);
  InputSnapshot();
  Advance(20);
  InputSnapshot();
  EXPECT_FALSE(KeyHeld(code::Decide));
  EXPECT_FALSE(MouseTracking());
  int32_t x, y;
  MouseClientPosition(&x, &y);
  EXPECT_EQ(x, 10);
  // A press outside does nothing.
  Mouse(EventType::MouseDown, 1, 10, 250);
  InputSnapshot();
  EXPECT_EQ(TakePress(code::Cancel), 0);
  platform::SelectBackend("headless");
}

TEST_F(InputTest, JoystickSendsKeysPerModeAtMostEveryTenMs) {
  Event b;
  b.type = EventType::PadButtonDown;
  b.button = 1;  // the second button: decide
  InputHandleEvent(b);
  JoystickPoll();
  EXPECT_FALSE(KeyDown(0x0D)) << "no joystick selected";
  SelectJoystick(1);
  JoystickPoll();
  EXPECT_TRUE(KeyDown(0x0D));
  InputSnapshot();
  EXPECT_TRUE(KeyHeld(code::Decide));
  Event a;
  a.type = EventType::PadAxis;
  a.axis = 0;
  a.value = -30000;  // left
  InputHandleEvent(a);
  Advance(5);
  JoystickPoll();
  EXPECT_FALSE(KeyDown(0x25)) << "polled again within 10 ms";
  Advance(5);
  JoystickPoll();
  EXPECT_TRUE(KeyDown(0x25));
  // Mode 2 first releases every key the poll can send, then uses the letter keys.
  SetJoystickMode(2);
  EXPECT_FALSE(KeyDown(0x0D));
  EXPECT_FALSE(KeyDown(0x25));
  Advance(10);
  JoystickPoll();
  EXPECT_TRUE(KeyDown('X'));
  EXPECT_TRUE(KeyDown('J'));
  b.type = EventType::PadButtonUp;
  InputHandleEvent(b);
  Advance(10);
  JoystickPoll();
  EXPECT_FALSE(KeyDown('X'));
  EXPECT_TRUE(KeyDown('J'));
}

}  // namespace
}  // namespace vk
