// Mouse regions, mouse handlers and the cursor calls, run from assembled scripts pass by pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assembler.h"
#include "core/calls.h"
#include "core/hooks.h"
#include "core/vm_fixture.h"
#include "graphics/present.h"
#include "input/input.h"
#include "input/region.h"
#include "platform/platform.h"
#include "platform/pointer.h"

namespace vk::test {
namespace {

using platform::Event;
using platform::EventType;

// log(value) and note(kind, value): kind * 1000 + value.
void Note(int argc) {
  g_log.push_back(ArgInt(0) * 1000 + ArgInt(1));
  ReturnInt(0);
}
std::vector<Event> g_queue;
void Pump() {
  std::vector<Event> q;
  q.swap(g_queue);
  for (const Event& e : q) Hooks().input_event(e);
}

// Handlers logging kind * 1000 + their first argument; the kinds are 1 enter, 2 leave, 3 click.
std::string Handler(const char* label, int kind, int params) {
  std::string s = std::string(label) + ":\n  params";
  for (int k = 0; k < params; ++k) s += " int";
  s += "\n  load int _-2\n  push_i " + std::to_string(kind) + "\n  sys_void 0x7E570003 2\n  ret\n";
  return s;
}

// region_add(id, x, y, w, h, $enter, $leave, $click, key)
std::string AddRegion(int id, int x, int y, int w, int h, int key) {
  return "  push_i " + std::to_string(key) + "\n  push_i $click\n  push_i $leave\n  push_i $enter\n" +
         "  push_i " + std::to_string(h) + "\n  push_i " + std::to_string(w) + "\n  push_i " + std::to_string(y) +
         "\n  push_i " + std::to_string(x) + "\n  push_i " + std::to_string(id) + "\n  sys_void region_add 9\n";
}

const char* kRegionFunctions =
    ".function $enter en\n.function $leave lv\n.function $click ck\n.function $any an\n.function $cancel ca\n"
    ".function $page pg\n";

std::string RegionHandlers() {
  return Handler("en", 1, 5) + Handler("lv", 2, 5) + Handler("ck", 3, 5) + Handler("an", 4, 2) +
         Handler("ca", 5, 2) + Handler("pg", 6, 3);
}

// The poll loop: one poll per pass.
const char* kPollLoop = "loop:\n  sys_void region_poll 0\n  push_i 1\n  sys_void wait 1\n  jmp loop\n";

class Regions : public VmTest {
 protected:
  void SetUp() override {
    saved_ = Hooks();
    VmTest::SetUp();
    g_queue.clear();
    RegisterCoreCalls();
    RegisterInputSystemCalls();
    Hooks().input_event = [](const Event& e) { return InputHandleEvent(e); };
    RegisterRegionSystemCalls();
    UseFakeClock();
    RegisterSystemCall(0x7E570003, Note);
    Hooks().setting_int = [](const char*, int def) { return def; };
    Hooks().user_setting = [](const char*) { return 0; };
    Hooks().pump_messages = Pump;
    Hooks().frame_due = [](bool) { return false; };
    ResetClock();
    ResetInputForTests();
    ResetMouseHandlers();
    ResetCursorState();
  }
  void TearDown() override {
    ResetInputForTests();
    ResetMouseHandlers();
    ResetCursorState();
    SetView(0, 0, 0, 0, 1000, 1000);
    VmTest::TearDown();
    Hooks() = saved_;
  }
  void Start(const std::string& src) { VmTest::Start(".entry main\n" + src); }
  void Passes(int n) {
    for (int k = 0; k < n; ++k)
      if (SchedulerPass()) return;
  }
  static void Mouse(EventType type, int x, int y, int button = 0) {
    Event e;
    e.type = type;
    e.button = button;
    e.x = x;
    e.y = y;
    g_queue.push_back(e);
  }
  static void Key(int key) {
    Event e;
    e.type = EventType::KeyDown;
    e.key = key;
    g_queue.push_back(e);
    e.type = EventType::KeyUp;
    g_queue.push_back(e);
  }
  // Two regions side by side with keys 'A' and 'B', then polls.
  void StartTwoRegions(const std::string& extra = "") {
    Start(std::string(kRegionFunctions) + "main:\n  sys_void region_clear 0\n" + AddRegion(1, 10, 50, 100, 40, 'A') +
          AddRegion(2, 150, 50, 100, 40, 'B') + extra + kPollLoop + RegionHandlers());
  }
  EngineHooks saved_;
};

TEST(RegionRect, PointsOnTheRightAndBottomEdgesAreOutside) {
  MouseRegion r{};
  r.x = 10, r.y = 20, r.w = 30, r.h = 40;
  struct Case {
    int x, y;
    bool inside;
  } cases[] = {{10, 20, true}, {39, 59, true}, {40, 30, false}, {20, 60, false}, {9, 30, false}, {20, 19, false}};
  for (const Case& c : cases) EXPECT_EQ(r.Contains(c.x, c.y), c.inside) << c.x << "," << c.y;
  r.w = 0;
  EXPECT_FALSE(r.Contains(10, 20)) << "an empty region is never hit";
}

TEST_F(Regions, HandlersGetTheRegionAndRunBeforeTheNextInstruction) {
  Start(std::string(kRegionFunctions) + "main:\n  sys_void region_clear 0\n" + AddRegion(7, 10, 20, 30, 40, 0) +
        "  push_i 2\n  sys_void wait 1\n  sys region_poll 0\n  sys_void 0x7E570002 1\n  ret\n"
        "en:\n  params int int int int int\n"
        "  load int _-2\n  sys_void 0x7E570002 1\n  load int _-3\n  sys_void 0x7E570002 1\n"
        "  load int _-4\n  sys_void 0x7E570002 1\n  load int _-5\n  sys_void 0x7E570002 1\n"
        "  load int _-6\n  sys_void 0x7E570002 1\n  push_i 99\n  ret\n" +
        Handler("lv", 2, 5) + Handler("ck", 3, 5) + Handler("an", 4, 2) + Handler("ca", 5, 2) + Handler("pg", 6, 3));
  Mouse(EventType::MouseMove, 15, 25);
  Passes(10);
  // (id, x, y, w, h), then the poll's own result 0 (the function's 99 is dropped).
  EXPECT_EQ(g_log, (std::vector<int32_t>{7, 10, 20, 30, 40, 0}));
}

TEST_F(Regions, LeavingAndEnteringTakeOnePollEachAndAClickHitsTheHoveredRegion) {
  StartTwoRegions();
  Passes(3);
  Mouse(EventType::MouseMove, 20, 60);
  Passes(3);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1001}));
  Mouse(EventType::MouseMove, 160, 60);
  Passes(2);  // pumped, then one poll
  EXPECT_EQ(g_log, (std::vector<int32_t>{1001, 2001})) << "the leave comes alone";
  Passes(1);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1001, 2001, 1002}));
  Mouse(EventType::MouseDown, 160, 60);
  Mouse(EventType::MouseUp, 160, 60);
  Passes(5);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1001, 2001, 1002, 3002}));
  ASSERT_NE(ThreadRegions(main_), nullptr);
  EXPECT_EQ((*ThreadRegions(main_))[1].state, 2);
  // A second click over the clicked region hits nothing (no click-anywhere function here).
  Mouse(EventType::MouseDown, 160, 60);
  Passes(5);
  EXPECT_EQ(g_log.size(), 4u);
}

TEST_F(Regions, WhereRegionsOverlapTheFirstAddedIsHit) {
  Start(std::string(kRegionFunctions) + "main:\n  sys_void region_clear 0\n" + AddRegion(1, 10, 10, 100, 100, 0) +
        AddRegion(2, 60, 10, 100, 100, 0) + kPollLoop + RegionHandlers());
  Passes(3);
  Mouse(EventType::MouseMove, 80, 50);
  Passes(4);
  Mouse(EventType::MouseMove, 130, 50);
  Passes(4);
  Mouse(EventType::MouseDown, 130, 50);
  Passes(4);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1001, 2001, 1002, 3002}));
}

TEST_F(Regions, RightMovesTheKeyboardFocusAndTheDecideKeyClicks) {
  StartTwoRegions();
  Passes(3);
  Key(0x27);  // Right with nothing focused: the first region with a key
  Passes(4);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1001}));
  int32_t x, y;
  MouseGamePosition(&x, &y);
  EXPECT_EQ(x, 60);
  EXPECT_EQ(y, 70);
  Key(0x27);
  Passes(4);
  MouseGamePosition(&x, &y);
  EXPECT_EQ(x, 200) << "the pointer moves to the centre of the region on the right";
  EXPECT_EQ(y, 70);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1001, 2001, 1002}));
  Key(0x25);  // Left goes back
  Passes(4);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1001, 2001, 1002, 2002, 1001}));
  Key(0x0D);
  Passes(4);
  // The click, then the pointer is back at the real one (0, 0) and leaves.
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(g_log[g_log.size() - 2], 3001);
  EXPECT_EQ(g_log.back(), 2001);
}

TEST_F(Regions, ArrowsFollowTheLayout) {
  // 1 at the top left, 2 right of it, 3 below 1, 4 lower right and in line with none of them.
  Start(std::string(kRegionFunctions) + "main:\n  sys_void region_clear 0\n" + AddRegion(1, 10, 10, 100, 40, 'A') +
        AddRegion(2, 210, 10, 100, 40, 'B') + AddRegion(3, 10, 110, 100, 40, 'C') +
        AddRegion(4, 310, 210, 100, 40, 'D') + kPollLoop + RegionHandlers());
  Passes(3);
  struct Step {
    int key;
    int region;
  } steps[] = {
      {0x28, 1},  // nothing focused: the first region with a key
      {0x28, 3},  // in line below
      {0x27, 2},  // nothing in line: the nearest right edge further right
      {0x27, 4},
      {0x26, 3},  // the nearest top edge further up
      {0x68, 1},  // number-pad 8, in line above
      {0x66, 2},  // number-pad 6
  };
  for (const Step& s : steps) {
    Key(s.key);
    Passes(6);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), 1000 + s.region) << "key " << s.key;
  }
}

TEST_F(Regions, AShortcutKeySelectsItsRegion) {
  StartTwoRegions();
  Passes(3);
  Key('B');
  Passes(8);
  // Focus and pointer go to region 2, the pointer's arrival enters it, the held mark clicks it,
  // and the pointer goes back to the real one.
  EXPECT_EQ(g_log, (std::vector<int32_t>{1002, 3002, 2002}));
}

TEST_F(Regions, FrameFunctionsTakeClicksOutsideCancelAndPages) {
  StartTwoRegions("  push_i $page\n  push_i 0\n  push_i $cancel\n  push_i $any\n  sys_void region_handlers 4\n");
  Passes(3);
  Mouse(EventType::MouseMove, 300, 200);
  Mouse(EventType::MouseDown, 300, 200);
  Mouse(EventType::MouseUp, 300, 200);
  Passes(4);
  Mouse(EventType::MouseDown, 310, 210, 1);
  Mouse(EventType::MouseUp, 310, 210, 1);
  Passes(4);
  Event wheel;
  wheel.type = EventType::MouseWheel;
  wheel.wheel = -1;
  g_queue.push_back(wheel);
  Passes(4);
  // click-anywhere (x), cancel (x), page (x) with Page Down = 2 as its third argument
  EXPECT_EQ(g_log, (std::vector<int32_t>{4300, 5310, 6310}));
}

TEST_F(Regions, RegionsOfTheCallerAreInactiveInACalledFunction) {
  // main adds region 1 and calls sub, which adds region 2 over the same rectangle and polls.
  Start(std::string(kRegionFunctions) + ".function $sub sb\nmain:\n  sys_void region_clear 0\n" +
        AddRegion(1, 0, 0, 100, 100, 0) + "  call $sub 0\n  ret\nsb:\n" + AddRegion(2, 0, 0, 100, 100, 0) +
        "  push_i 3\n  sys_void wait 1\n  sys_void region_poll 0\n  push_i 3\n  sys_void wait 1\n  ret\n" +
        RegionHandlers());
  Mouse(EventType::MouseMove, 50, 50);
  Passes(10);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1002}));
}

TEST_F(Regions, RegionsGoWithRegionClearAndWithTheirThread) {
  Start(std::string(kRegionFunctions) + "main:\n" + AddRegion(1, 0, 0, 5, 5, 0) + "  sys_void region_clear 0\n" +
        AddRegion(2, 0, 0, 5, 5, 0) + AddRegion(3, 0, 0, 5, 5, 0) + "  push_i 100\n  sys_void wait 1\n  ret\n" +
        RegionHandlers());
  Passes(3);
  ASSERT_NE(ThreadRegions(main_), nullptr);
  ASSERT_EQ(ThreadRegions(main_)->size(), 2u) << "region_clear dropped the first region";
  EXPECT_EQ((*ThreadRegions(main_))[0].id, 2);
  EXPECT_TRUE(InputLockHeld());
  EXPECT_TRUE(MouseMode());
  ResetThread(main_);
  EXPECT_EQ(main_->choice_list, nullptr);
  EXPECT_EQ(ThreadRegions(main_), nullptr);
}

// ---- mouse handlers ----

// Handlers logging kind * 1000 + x: 1 press, 2 click, 3 double click, 4 drag start, 5 drag move,
// 6 drag release, 7 drag cancel; the right button's kinds are 11 to 17.
std::string MouseScript() {
  std::string s =
      ".function $p p\n.function $c c\n.function $d d\n.function $ds ds\n.function $dm dm\n.function $dr dr\n"
      ".function $dc dc\n.function $rp rp\n.function $rc rc\n.function $rdc rdc\n"
      "main:\n  push_i 0\n  push_i 0\n  push_i 0\n  sys_void mouse_hook_set 3\n"
      "  push_i $dc\n  push_i $dr\n  push_i $dm\n  push_i $ds\n  push_i $d\n  push_i $c\n  push_i $p\n"
      "  sys_void mouse_left_handlers 7\n"
      "  push_i $rdc\n  push_i 0\n  push_i 0\n  push_i 0\n  push_i 0\n  push_i $rc\n  push_i $rp\n"
      "  sys_void mouse_right_handlers 7\n"
      "loop:\n  sys_void mouse_hook_poll 0\n  push_i 1\n  sys_void wait 1\n  jmp loop\n";
  const char* labels[] = {"p", "c", "d", "ds", "dm", "dr", "dc"};
  for (int k = 0; k < 7; ++k) s += Handler(labels[k], k + 1, 2);
  s += Handler("rp", 11, 2) + Handler("rc", 12, 2) + Handler("rdc", 17, 2);
  return s;
}

class MouseHandlers : public Regions {};

TEST_F(MouseHandlers, AQuickClickIsReportedOnlyAfterTheClickTime) {
  Start(MouseScript());
  Passes(3);
  Mouse(EventType::MouseMove, 50, 50);
  Mouse(EventType::MouseDown, 50, 50);
  Passes(20);
  Mouse(EventType::MouseUp, 50, 50);
  Passes(100);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1050})) << "no click before 250 ms";
  Passes(200);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1050, 2050}));
}

TEST_F(MouseHandlers, ADoubleClickComesInsteadOfTheClick) {
  Start(MouseScript());
  Passes(3);
  Mouse(EventType::MouseDown, 50, 50);
  Passes(3);
  Mouse(EventType::MouseUp, 50, 50);
  Passes(30);
  Mouse(EventType::MouseDown, 51, 50);
  Passes(3);
  Mouse(EventType::MouseUp, 51, 50);
  Passes(400);
  std::vector<int32_t> kinds;
  for (int32_t v : g_log) kinds.push_back(v / 1000);
  EXPECT_EQ(kinds, (std::vector<int32_t>{1, 1, 3})) << "press, press, double click and no click";
}

TEST_F(MouseHandlers, ADragStartsMovesAndEnds) {
  Start(MouseScript());
  Passes(3);
  Mouse(EventType::MouseDown, 50, 50);
  Passes(3);
  Mouse(EventType::MouseMove, 70, 50);
  Passes(3);
  Mouse(EventType::MouseMove, 80, 50);
  Passes(3);
  Mouse(EventType::MouseUp, 80, 50);
  Passes(300);
  // press, drag start at the press position, moves at the pointer, release, and never a click
  ASSERT_GE(g_log.size(), 4u);
  EXPECT_EQ(g_log.front(), 1050);
  EXPECT_EQ(g_log[1], 4050);
  EXPECT_EQ(g_log.back(), 6080);
  for (size_t k = 2; k + 1 < g_log.size(); ++k) EXPECT_EQ(g_log[k] / 1000, 5);
}

TEST_F(MouseHandlers, TheRightButtonDuringADragCancelsIt) {
  Start(MouseScript());
  Passes(3);
  Mouse(EventType::MouseDown, 50, 50);
  Passes(3);
  Mouse(EventType::MouseMove, 70, 50);
  Passes(3);
  Mouse(EventType::MouseDown, 70, 50, 1);
  Passes(3);
  Mouse(EventType::MouseUp, 70, 50, 1);
  Mouse(EventType::MouseUp, 70, 50, 0);
  Passes(300);
  std::vector<int32_t> kinds;
  for (int32_t v : g_log) kinds.push_back(v / 1000);
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.back(), 7) << "the drag is cancelled and nothing follows";
  EXPECT_EQ(g_log.back(), 7050) << "at the press position";
  for (int32_t k : kinds) EXPECT_TRUE(k != 2 && k != 12 && k != 6) << k;
}

TEST_F(MouseHandlers, EveryFrameAndMovedReportThePointer) {
  Start(".function $every ev\n.function $moved mv\nmain:\n  push_i 0\n  push_i $moved\n  push_i $every\n"
        "  sys_void mouse_hook_set 3\n  push_i 2\n  sys_void wait 1\n"
        "  sys_void mouse_hook_poll 0\n  sys_void mouse_hook_poll 0\n  push_i 100\n  sys_void wait 1\n  ret\n" +
        Handler("ev", 1, 4) + Handler("mv", 2, 4));
  Mouse(EventType::MouseMove, 33, 44);
  Passes(10);
  // The first poll reports a move, the second only the frame.
  EXPECT_EQ(g_log, (std::vector<int32_t>{2033, 1033, 1033}));
}

// ---- pointer and cursor ----

TEST_F(Regions, PointerCallsWorkInGamePixels) {
  SetView(100, 0, 640, 480, 1000, 1000);
  Start("main:\n  push_i 20\n  push_i 150\n  sys_void mouse_set_pos 2\n"
        "  sys mouse_x 0\n  sys_void 0x7E570002 1\n  sys mouse_y 0\n  sys_void 0x7E570002 1\n"
        "  push_i 5\n  sys_void wait 1\n"
        "  push_i 0\n  push_i -10000\n  sys_void mouse_set_pos 2\n  sys mouse_x 0\n  sys_void 0x7E570002 1\n"
        "  sys mouse_in_window 0\n  sys_void 0x7E570002 1\n"
        "  push_i 0\n  sys cursor_show 1\n  sys_void 0x7E570002 1\n  push_i 0\n  sys cursor_show 1\n"
        "  sys_void 0x7E570002 1\n  push_i 1\n  sys cursor_show 1\n  sys_void 0x7E570002 1\n  ret\n");
  Passes(1);
  Mouse(EventType::MouseMove, 7, 8);
  Passes(10);
  // 150 game = 50 client; the real pointer (client 7) is game 107; inside; cursor 1, 0, 0
  EXPECT_EQ(g_log, (std::vector<int32_t>{150, 20, 107, 1, 1, 0, 0}));
  EXPECT_TRUE(platform::PointerVisible());
}

}  // namespace
}  // namespace vk::test
