// The sprite and presentation system calls as scripts reach them: waits, argument forms and reports.
#include <gtest/gtest.h>

#include <map>

#include "core/vm_fixture.h"
#include "graphics/gfx_report.h"
#include "graphics/graphics_calls.h"
#include "graphics/picture.h"
#include "graphics/picture_encode.h"
#include "graphics/png_writer.h"
#include "graphics/present.h"
#include "graphics/sprite.h"

namespace vk::test {
namespace {

// The name must be registered already, because the lookup result is used without a check.
uint32_t Hash(const char* name) { return FindSystemCallByName(name)->hash; }

// One clock drives both the script clock and the frame rate. It is a global so that the lambdas
// reading it need no capture and convert to plain function pointers.
uint32_t g_clock = 0;
// Picture files held in memory. Lookups turn the name into lower case first, so the keys must be
// in lower case.
std::map<std::string, std::vector<uint8_t>> g_files;

Page* Filled(int w, int h, bool is_8bit, uint32_t colour) {
  Page* p = CreatePage(w, h, is_8bit, true, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) WritePixel(p, x, y, colour);
  return p;
}

// Frees the page once it is encoded but not the alpha page, which stays with the caller.
void AddPng(const std::string& name, Page* page, const Page* alpha = nullptr) {
  PngWriteOptions o;
  o.alpha = alpha;
  g_files[name] = WritePng(page, o);
  FreePage(page, true);
}

// Runs system calls through small programs on the virtual machine, so that argument order, counts
// and results are tested as a script would see them. Call and CallFile build and run one program
// to its end, and Tick moves time and composes a frame between calls.
class SpriteCallTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    SetRunMode(RunMode::Development);  // reports are kept for the checks
    RegisterSpriteSystemCalls();
    RegisterPresentationSystemCalls();
    g_clock = 1000;
    // The source has to be in place before UpdateClock reads it. ClockNow then moves on at an
    // UpdateClock, not when g_clock changes.
    SetClockSource([] { return g_clock; });
    UpdateClock();
    SetPresentationClocks([] { return g_clock; }, [] { return ClockNow(); });
    SetPresentSink([](const uint8_t*, int, int, int, const DirtyRect*, int) {});
    SetMaxFps(1000);
    SetClientArea(200, 100);
    front = CreatePage(200, 100, false, true, false);
    SetFrontBufferPage(front);
    ClearLastGraphicsError();
    PictureFileSource src;
    // Both functions search g_files, so a picture a test has not added counts as missing.
    src.exists = [](const char* n) { return g_files.count(LowerCase(n)) > 0; };
    src.read = [](const char* n, size_t, std::vector<uint8_t>& out) {
      auto it = g_files.find(LowerCase(n));
      if (it == g_files.end()) return false;
      out = it->second;
      return true;
    };
    SetPictureFileSource(src);
    g_files.clear();
  }
  // Sprites go before the targets and pages they refer to, and the front buffer is detached before
  // the targets are freed because it holds a reference of its own.
  void TearDown() override {
    SetPictureFileSource({});
    ClearPictureCache();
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
    // Pushes the last argument first, so the first one ends on top of the stack. The loop tests
    // before it decrements, so an empty list pushes nothing.
    for (size_t i = args.size(); i-- > 0;) w.PushInt(args[i]);
    w.Sys(OP_SYS, Hash(name), int16_t(args.size()));
    w.Op(OP_RET);
    EXPECT_TRUE(w.Finish());
    // With an empty stack to start from, the result of the call ends up in slot 0.
    ClearThreadStack(main_);
    Load(w);
    // The program must run to its end, so a call that yields cannot go through this helper.
    EXPECT_EQ(Run(), kRunEnded) << name;
    return Slot(0).i;
  }
  int32_t CallFile(const char* name, const char* file, std::vector<int32_t> args = {}) {
    CodeWriter w;
    for (size_t i = args.size(); i-- > 0;) w.PushInt(args[i]);
    // The file name is the first argument, so it is pushed last, and it adds one to the argument
    // count.
    w.PushString(file);
    w.Sys(OP_SYS, Hash(name), int16_t(args.size() + 1));
    w.Op(OP_RET);
    EXPECT_TRUE(w.Finish());
    ClearThreadStack(main_);
    Load(w);
    EXPECT_EQ(Run(), kRunEnded) << name;
    return Slot(0).i;
  }
  // Advances the clock and runs a frame.
  void Tick(uint32_t ms) {
    // UpdateClock must come before the frame, or the frame would be composed at the old script
    // time. A step shorter than the frame interval moves the clock without composing.
    g_clock += ms;
    UpdateClock();
    if (FrameDue(false)) FrameUpdate();
  }
  Page* front = nullptr;
};

// The wait yields by setting a wake time 1 ms ahead, and running the thread again repeats the
// check until the sprite has arrived. The wake time is then back at 0.
TEST_F(SpriteCallTest, MoveWaitYieldsUntilTheMovementArrives) {
  Page* p = CreatePage(10, 10, false, true, false);
  int32_t s = Call("sprite_create", {int32_t(p->handle)});
  ASSERT_NE(LookupSprite(uint32_t(s)), nullptr);
  Call("sprite_move", {s, 0, 0});
  Tick(20);
  EXPECT_EQ(Call("sprite_move", {s, 100, 0, 1000}), 0);
  EXPECT_EQ(Call("is_sprite_move", {s}), 1);
  // Built by hand because Call expects the program to end, and this one has to yield first.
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
  // No program is loaded in between, so this run resumes the same wait.
  EXPECT_EQ(Run(), kRunYield);
  Tick(500);
  EXPECT_EQ(Run(), kRunEnded);
  EXPECT_EQ(main_->frames[main_->frame_index].wake_time, 0);
  EXPECT_EQ(Call("sprite_get_pos_x", {s}), 100);
  EXPECT_EQ(Call("is_sprite_move", {s}), 0);
}

// Half way through a move the script reads the position in between; at the end, the target.
TEST_F(SpriteCallTest, PositionCallsFollowTheMove) {
  Page* p = CreatePage(10, 10, false, true, false);
  int32_t s = Call("sprite_create", {int32_t(p->handle)});
  Call("sprite_move", {s, 0, 0});
  Tick(20);
  Call("sprite_move", {s, 100, 40, 1000});
  // Half of the 1000 ms gives 100 / 2 = 50 and 40 / 2 = 20.
  Tick(500);
  EXPECT_EQ(Call("sprite_get_pos_x", {s}), 50);
  EXPECT_EQ(Call("sprite_get_pos_y", {s}), 20);
  EXPECT_EQ(Call("is_sprite_move", {s}), 1);
  Tick(500);
  EXPECT_EQ(Call("sprite_get_pos_x", {s}), 100);
  EXPECT_EQ(Call("sprite_get_pos_y", {s}), 40);
  EXPECT_EQ(Call("is_sprite_move", {s}), 0);
}

TEST_F(SpriteCallTest, AnimateDefineLoopsAndTheWaitEndsAfterOneRound) {
  Page* sheet = CreatePage(300, 10, false, true, false);
  int32_t s = Call("sprite_create", {int32_t(sheet->handle), 0, 0, 100, 10});
  // The arguments after the sprite are pairs of a cell and its time in ms. Cells are as wide as
  // the sprite, so cell 1 starts at source column 100. A round lasts 200 ms: after 150 ms the
  // state is 1, and after 210 ms the second round has begun and the state is 2.
  Call("sprite_animate_define", {s, 0, 100, 1, 100});
  Tick(150);
  EXPECT_EQ(LookupSprite(uint32_t(s))->src_x, 100);
  EXPECT_EQ(LookupSprite(uint32_t(s))->frames.state, 1);
  Tick(60);
  EXPECT_EQ(LookupSprite(uint32_t(s))->frames.state, 2);  // sprite_animate_wait would return now
  // A value left over after the pairs is the cell the animation ends on.
  Call("sprite_animate_define", {s, 0, 100, 1, 100, 2});
  Tick(100);
  EXPECT_EQ(LookupSprite(uint32_t(s))->src_x, 100);
  EXPECT_EQ(LookupSprite(uint32_t(s))->frames.state, 1);
  // 250 ms have passed since the definition, beyond the 200 ms of the pairs, so the animation
  // rests on cell 2 with state 0 and does not loop.
  Tick(150);
  EXPECT_EQ(LookupSprite(uint32_t(s))->src_x, 200);
  EXPECT_EQ(LookupSprite(uint32_t(s))->frames.state, 0);
  Tick(5000);
  EXPECT_EQ(LookupSprite(uint32_t(s))->src_x, 200);
  // Too many pairs: the report and what fitted is kept.
  std::vector<int32_t> many{s};
  // The cell number cycles through the three cells of the sheet, so the number of pairs is the one
  // thing wrong with this call.
  for (int i = 0; i < 70; ++i) {
    many.push_back(i % 3);
    many.push_back(10);
  }
  ClearLastGraphicsError();
  Call("sprite_animate_define", many);
  EXPECT_NE(LastGraphicsError().find("sprite_animate_define"), std::string::npos);
  EXPECT_EQ(LookupSprite(uint32_t(s))->frames.count, kTrackPairs);
}

// A fade to 255 over 500 ms stands at 255 * 250 / 500 = 127 half way. Setting the value with
// sprite_tl_set leaves the track running until the next frame, which applies 40 and ends it, while
// sprite_alfa_set without a time takes effect at once.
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
    // Cleared for each case, so none can pass on the report of the one before.
    ClearLastGraphicsError();
    EXPECT_EQ(Call(c.call, c.args), 0) << c.call;
    // The report is in code page 932 and is compared whole after conversion, so the space before
    // the colon, which differs between calls, matters.
    EXPECT_EQ(Cp932ToUtf8(LastGraphicsError()), c.text) << c.call;
  }
}

TEST_F(SpriteCallTest, CreateWithWrongCountsAndSizesStillCreates) {
  Page* p = CreatePage(30, 20, false, true, false);
  // Three arguments are not a valid form. The call reports this, ignores the extra two and shows
  // the whole page.
  int32_t s = Call("sprite_create", {int32_t(p->handle), 1, 2});
  EXPECT_NE(Cp932ToUtf8(LastGraphicsError()).find("パラメータは１個か５個か６個"), std::string::npos);
  ASSERT_NE(LookupSprite(uint32_t(s)), nullptr);
  EXPECT_EQ(LookupSprite(uint32_t(s))->width, 30);  // as with one argument
  // A width of 0 and a height of -4 are both raised to 1.
  int32_t z = Call("sprite_create", {int32_t(p->handle), 0, 0, 0, -4});
  ASSERT_NE(LookupSprite(uint32_t(z)), nullptr);
  EXPECT_EQ(LookupSprite(uint32_t(z))->width, 1);
  EXPECT_EQ(LookupSprite(uint32_t(z))->height, 1);
  Page* off = CreatePage(50, 50, false, true, false);
  int32_t t = Call("sprite_create", {int32_t(p->handle), 0, 0, 5, 5, int32_t(off->handle)});
  EXPECT_EQ(LookupSprite(uint32_t(t))->target, off->handle);
  // Unlike a wrong count or size, a missing target page stops the creation.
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
  // The frame before left the grid clean, so a mark that got past the lock would show here.
  EXPECT_FALSE(FindTarget(front->handle)->grid.dirty);
  Call("draw_unlock", {});
  Call("invalidate_rect", {int32_t(p->handle), 0, 0, 1, 1});
  EXPECT_TRUE(FindTarget(front->handle)->grid.CellDirty(0, 0));
  EXPECT_EQ(FindTarget(front->handle)->grid.DirtyCount(), 1);
}

TEST_F(SpriteCallTest, ViewCalls) {
  Call("set_view_offset", {-10, -5});
  EXPECT_EQ(View().script_offset_x, -10);
  // The script call takes the size first and the scroll point second.
  Call("set_view", {100, 50, 3, 4});
  EXPECT_EQ(View().view_width, 100);
  EXPECT_EQ(View().scroll_x, 3);
  EXPECT_EQ(View().scroll_y, 4);
  CodeWriter w;
  // The zoom is a float, which Call cannot push. 1.5 is stored as 1500 thousandths and the view
  // goes back to the full 200 columns, so the scaled buffer is 200 * 1.5 = 300 wide.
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

TEST_F(SpriteCallTest, CreateFileAttachesTheAlphaPictureAndOwnsThePage) {
  Page* mask = Filled(20, 10, true, 100);
  AddPng("chara.png", Filled(20, 10, false, 0x0000FF), mask);
  FreePage(mask, true);
  AddPng("plain.png", Filled(8, 8, false, 0x00FF00));
  AddPng("bad.png", Filled(8, 8, false, 0));
  // The name with an underscore added is looked up as the alpha picture. This one is not 8-bit, so
  // loading "bad" must fail.
  AddPng("bad_.png", Filled(8, 8, false, 0));
  Page* odd = Filled(8, 8, false, 0);
  std::string error;
  g_files["odd.rct"] = WriteRct(odd, RctWriteOptions{}, &error);
  FreePage(odd, true);
  // An 8-bit alpha picture of 4 by 8 pixels for a picture of 8 by 8, so the sizes do not match.
  Page* odd_mask = Filled(4, 8, true, 0);
  g_files["odd_.rc8"] = WriteRc8(odd_mask);
  FreePage(odd_mask, true);
  int32_t s = CallFile("sprite_create_file", "chara");
  Sprite* sp = LookupSprite(uint32_t(s));
  ASSERT_NE(sp, nullptr);
  EXPECT_TRUE(sp->owns_source);
  Page* src = LookupPage(sp->source);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(AlphaPage(src), nullptr);
  EXPECT_EQ(Row(AlphaPage(src), 3)[4], 100);
  // The handle is saved because the sprite is gone after the release, and its source page must go
  // with it.
  uint32_t page = sp->source;
  Call("sprite_release", {s});
  EXPECT_FALSE(IsLivePage(page));
  // The transform form gives a picture without alpha an opaque alpha page.
  int32_t t = CallFile("sprite_create_file_transform", "plain");
  ASSERT_NE(LookupSprite(uint32_t(t)), nullptr);
  Page* tp = LookupPage(LookupSprite(uint32_t(t))->source);
  ASSERT_NE(AlphaPage(tp), nullptr);
  EXPECT_EQ(Row(AlphaPage(tp), 7)[7], 0);
  EXPECT_TRUE(LookupSprite(uint32_t(t))->transformed);
  // Counted before the two refused files, to show that a failed call leaves no sprite behind.
  int before = SpriteCount();
  EXPECT_EQ(CallFile("sprite_create_file", "bad"), 0);
  EXPECT_EQ(Cp932ToUtf8(LastGraphicsError()), "sprite_create_file : ファイル[bad_]は8ビットでは有りません");
  EXPECT_EQ(CallFile("sprite_create_file", "odd"), 0);
  EXPECT_EQ(Cp932ToUtf8(LastGraphicsError()), "sprite_create_file : ページの大きさをそろえる必要が有ります。");
  EXPECT_EQ(SpriteCount(), before);  // no sprite made
  // A missing picture is reported and a 1 x 1 page stands in.
  int32_t m = CallFile("sprite_create_file", "nothing");
  EXPECT_EQ(Cp932ToUtf8(LastGraphicsError()), "sprite_create_file : ファイル[nothing]が存在しません");
  ASSERT_NE(LookupSprite(uint32_t(m)), nullptr);
  EXPECT_EQ(LookupPage(LookupSprite(uint32_t(m))->source)->width, 1);
}

TEST_F(SpriteCallTest, PageReleaseOfASpriteSourceIsRefused) {
  Page* p = CreatePage(10, 10, false, true, false);
  Call("sprite_create", {int32_t(p->handle)});
  // SetUp registers the sprite and presentation calls, so page_release has to be added here.
  RegisterGraphicsSystemCalls();
  InitSprites();
  Call("page_release", {int32_t(p->handle)});
  EXPECT_TRUE(IsLivePage(p->handle));
}

}  // namespace
}  // namespace vk::test
