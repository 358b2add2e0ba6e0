// The sprite and presentation system calls as scripts reach them: waits, argument forms and reports.
#include <gtest/gtest.h>

#include "core/vm_fixture.h"
#include "graphics/gfx_report.h"
#include "graphics/present.h"
#include "graphics/sprite.h"

namespace vk::test {
namespace {

uint32_t Hash(const char* name) { return FindSystemCallByName(name)->hash; }

uint32_t g_clock = 0;

class SpriteCallTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    SetRunMode(RunMode::Development);  // reports are kept for the checks
    RegisterSpriteSystemCalls();
    RegisterPresentationSystemCalls();
    g_clock = 1000;
    SetClockSource([] { return g_clock; });
    UpdateClock();
    SetPresentationClocks([] { return g_clock; }, [] { return ClockNow(); });
    SetPresentSink([](const uint8_t*, int, int, int, const DirtyRect*, int) {});
    SetMaxFps(1000);
    SetClientArea(200, 100);
    front = CreatePage(200, 100, false, true, false);
    SetFrontBufferPage(front);
    ClearLastGraphicsError();
  }
  void TearDown() override {
    FreeAllSprites();
    SetFrontBufferPage(nullptr);
    FreeAllTargets();
    FreeAllPages();
    SetClockSource(nullptr);
    SetPresentSink(nullptr);
    SetPresentationClocks(nullptr, nullptr);
    VmTest::TearDown();
  }
  // Runs a call whose arguments are integers (first argument first) and returns its result.
  int32_t Call(const char* name, std::vector<int32_t> args) {
    CodeWriter w;
    for (size_t i = args.size(); i-- > 0;) w.PushInt(args[i]);
    w.Sys(OP_SYS, Hash(name), int16_t(args.size()));
    w.Op(OP_RET);
    EXPECT_TRUE(w.Finish());
    ClearThreadStack(main_);
    Load(w);
    EXPECT_EQ(Run(), kRunEnded) << name;
    return Slot(0).i;
  }
  // Advances the clock and runs a frame.
  void Tick(uint32_t ms) {
    g_clock += ms;
    UpdateClock();
    if (FrameDue(false)) FrameUpdate();
  }
  Page* front = nullptr;
};

TEST_F(SpriteCallTest, MoveWaitYieldsUntilTheMovementArrives) {
  Page* p = CreatePage(10, 10, false, true, false);
  int32_t s = Call("sprite_create", {int32_t(p->handle)});
  ASSERT_NE(LookupSprite(uint32_t(s)), nullptr);
  Call("sprite_move", {s, 0, 0});
  Tick(20);
  EXPECT_EQ(Call("sprite_move", {s, 100, 0, 1000}), 0);
  EXPECT_EQ(Call("is_sprite_move", {s}), 1);
  CodeWriter w;
  w.PushInt(s);
  w.Sys(OP_SYS_VOID, Hash("sprite_move_wait"), 1);
  w.Op(OP_RET);
  ASSERT_TRUE(w.Finish());
  ClearThreadStack(main_);
  Load(w);
  EXPECT_EQ(Run(), kRunYield);
  EXPECT_EQ(main_->frames[main_->frame_index].wake_time, ClockNow() + 1);
  Tick(500);
  EXPECT_EQ(LookupSprite(uint32_t(s))->x, 50);
  EXPECT_EQ(Run(), kRunYield);
  Tick(500);
  EXPECT_EQ(Run(), kRunEnded);
  EXPECT_EQ(main_->frames[main_->frame_index].wake_time, 0);
  EXPECT_EQ(Call("sprite_get_pos_x", {s}), 100);
  EXPECT_EQ(Call("is_sprite_move", {s}), 0);
}

TEST_F(SpriteCallTest, AnimateDefineLoopsAndTheWaitEndsAfterOneRound) {
  Page* sheet = CreatePage(300, 10, false, true, false);
  int32_t s = Call("sprite_create", {int32_t(sheet->handle), 0, 0, 100, 10});
  Call("sprite_animate_define", {s, 0, 100, 1, 100});
  Tick(150);
  EXPECT_EQ(LookupSprite(uint32_t(s))->src_x, 100);
  EXPECT_EQ(LookupSprite(uint32_t(s))->frames.state, 1);
  Tick(60);
  EXPECT_EQ(LookupSprite(uint32_t(s))->frames.state, 2);  // sprite_animate_wait would return now
  // Too many pairs: the report and what fitted is kept.
  std::vector<int32_t> many{s};
  for (int i = 0; i < 70; ++i) {
    many.push_back(i % 3);
    many.push_back(10);
  }
  ClearLastGraphicsError();
  Call("sprite_animate_define", many);
  EXPECT_NE(LastGraphicsError().find("sprite_animate_define"), std::string::npos);
  EXPECT_EQ(LookupSprite(uint32_t(s))->frames.count, kTrackPairs);
}

TEST_F(SpriteCallTest, AlfaSetFadesAndTlSetCutsTheTrackShort) {
  Page* p = CreatePage(10, 10, false, true, false);
  int32_t s = Call("sprite_create", {int32_t(p->handle)});
  Call("sprite_alfa_set", {s, 255, 500});
  Tick(250);
  EXPECT_EQ(LookupSprite(uint32_t(s))->transparency, 127);
  Call("sprite_tl_set", {s, 40});
  EXPECT_EQ(LookupSprite(uint32_t(s))->alpha.state, 1);
  Tick(20);
  EXPECT_EQ(LookupSprite(uint32_t(s))->transparency, 40);
  EXPECT_EQ(LookupSprite(uint32_t(s))->alpha.state, 0);
  Call("sprite_alfa_set", {s, 200});
  EXPECT_EQ(LookupSprite(uint32_t(s))->transparency, 200);
}

TEST_F(SpriteCallTest, ReportsNameTheCall) {
  struct Case {
    const char* call;
    std::vector<int32_t> args;
    const char* text;  // UTF-8 of the expected report
  } cases[] = {
      {"sprite_move", {12345, 0, 0}, "sprite_move : スプライトが存在しません"},
      {"sprite_create", {777}, "sprite_create : ページが存在しません"},
      {"sprite_push", {999}, "sprite_push: スプライトが存在しません"},
      {"ps_sprite_get_page", {5}, "ps_sprite_get_page: スプライトが存在しません"},
      {"sprite_priority_high", {3, 4}, "sprite_priority_high : 第１パラメータのスプライトが存在しません"},
      {"invalidate_rect", {42}, "invalidate_rect : ページが存在しません"},
      {"sprite_paste", {1}, "sprite_paste : スプライトが存在しません"},
  };
  for (const Case& c : cases) {
    ClearLastGraphicsError();
    EXPECT_EQ(Call(c.call, c.args), 0) << c.call;
    EXPECT_EQ(Cp932ToUtf8(LastGraphicsError()), c.text) << c.call;
  }
}

TEST_F(SpriteCallTest, CreateWithWrongCountsAndSizesStillCreates) {
  Page* p = CreatePage(30, 20, false, true, false);
  int32_t s = Call("sprite_create", {int32_t(p->handle), 1, 2});
  EXPECT_NE(Cp932ToUtf8(LastGraphicsError()).find("パラメータは１個か５個か６個"), std::string::npos);
  ASSERT_NE(LookupSprite(uint32_t(s)), nullptr);
  EXPECT_EQ(LookupSprite(uint32_t(s))->width, 30);  // as with one argument
  int32_t z = Call("sprite_create", {int32_t(p->handle), 0, 0, 0, -4});
  ASSERT_NE(LookupSprite(uint32_t(z)), nullptr);
  EXPECT_EQ(LookupSprite(uint32_t(z))->width, 1);
  EXPECT_EQ(LookupSprite(uint32_t(z))->height, 1);
  Page* off = CreatePage(50, 50, false, true, false);
  int32_t t = Call("sprite_create", {int32_t(p->handle), 0, 0, 5, 5, int32_t(off->handle)});
  EXPECT_EQ(LookupSprite(uint32_t(t))->target, off->handle);
  EXPECT_EQ(Call("sprite_create", {int32_t(p->handle), 0, 0, 5, 5, 4242}), 0);
  EXPECT_EQ(Cp932ToUtf8(LastGraphicsError()), "sprite_create : 転送先ページが存在しません");
  EXPECT_EQ(Call("sprite_exists", {s}), 1);
  EXPECT_EQ(Call("sprite_exists", {int32_t(p->handle)}), 0);
  EXPECT_EQ(Call("ps_sprite_get_page", {s}), int32_t(p->handle));
}

TEST_F(SpriteCallTest, DrawLockAndInvalidateRect) {
  Page* p = CreatePage(40, 20, false, true, false);
  int32_t s = Call("sprite_create", {int32_t(p->handle)});
  Call("sprite_move", {s, 0, 0});
  Tick(20);
  Call("draw_lock", {});
  EXPECT_EQ(DrawLockCount(), 1);
  Call("invalidate_rect", {int32_t(p->handle)});
  EXPECT_FALSE(FindTarget(front->handle)->grid.dirty);
  Call("draw_unlock", {});
  Call("invalidate_rect", {int32_t(p->handle), 0, 0, 1, 1});
  EXPECT_TRUE(FindTarget(front->handle)->grid.CellDirty(0, 0));
  EXPECT_EQ(FindTarget(front->handle)->grid.DirtyCount(), 1);
}

TEST_F(SpriteCallTest, ViewCalls) {
  Call("set_view_offset", {-10, -5});
  EXPECT_EQ(View().script_offset_x, -10);
  Call("set_view", {100, 50, 3, 4});
  EXPECT_EQ(View().view_width, 100);
  EXPECT_EQ(View().scroll_x, 3);
  EXPECT_EQ(View().scroll_y, 4);
  CodeWriter w;
  w.PushFloat(1.5f);
  w.Sys(OP_SYS, Hash("set_view_zoom"), 1);
  w.Op(OP_RET);
  ASSERT_TRUE(w.Finish());
  ClearThreadStack(main_);
  Load(w);
  Run();
  EXPECT_EQ(View().scale_x, 1500);
  EXPECT_EQ(View().view_width, 200);
  ASSERT_NE(ScaledBuffer(), nullptr);
  EXPECT_EQ(ScaledBuffer()->width, 300);
}

}  // namespace
}  // namespace vk::test
