// The fontout calls through the dispatcher: per-thread styles, pen placement, boxes, reports and font files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/text.h"
#include "core/value.h"
#include "graphics/page.h"
#include "shell/settings.h"
#include "tests/common/calls.h"
#include "text/text.h"

namespace vk {
namespace {

// Literals here are UTF-8, while the calls take and report text in code page 932.
std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }
using Arg = test::CallArg;

// Every test starts with one current thread, no text style and a blank 320 x 80 front buffer. The
// calls act on the current thread's style, so a test switches threads with SetCurrentThread.
class FontoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSandboxMode(true);
    SetRunMode(RunMode::Release);
    ClearSettings();
    SetAntialiasMode(1);
    // An empty face name and zero sizes leave no cache that a font chosen by a test could match.
    ResetGlyphCache("", 0, 0);
    FreeAllThreads();
    main_thread = CreateThread(0);
    SetCurrentThread(main_thread);
    RegisterTextSystemCalls();
    ClearLastTextError();
    front = CreatePage(320, 80, false, true, false);
    SetFrontBufferPage(front);
  }
  void TearDown() override {
    FreeAllThreads();
    // The front buffer is let go before its page is freed, so the global never points at a dead
    // page.
    SetFrontBufferPage(nullptr);
    FreeAllPages();
    SetRunMode(RunMode::Undecided);
  }
  static int32_t Call(const char* name, const std::vector<Arg>& args = {}) { return test::CallInt(name, args); }
  static std::string Error() { return Cp932ToUtf8(LastTextError()); }
  // The top of the thread's style stack; null until a first call makes a style, and again once the
  // last one is popped.
  static TextStyle* StyleOf(ScriptThread* t) { return static_cast<TextStyle*>(t->text_list); }
  // Counts any nonzero pixel as ink, so it only tells something on a page that started out blank.
  static bool Inked(const Page* p) {
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x)
        if (ReadPixel(p, x, y)) return true;
    return false;
  }
  ScriptThread* main_thread = nullptr;
  Page* front = nullptr;
};

TEST_F(FontoutTest, FirstCallMakesADefaultStyleOnTheFrontBuffer) {
  EXPECT_EQ(main_thread->text_list, nullptr);
  EXPECT_EQ(Call("fontout", {Cp("あいう")}), 0);
  TextStyle* s = StyleOf(main_thread);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->page, front->handle);
  EXPECT_EQ(s->height, 20);
  // Three full-width characters of 20 pixels each.
  EXPECT_EQ(s->x, 60);  // advanced by the drawn width
  EXPECT_EQ(s->y, 0);
  EXPECT_TRUE(Inked(front));
  // Empty text leaves the pen.
  Call("fontout", {std::string()});
  EXPECT_EQ(s->x, 60);
}

TEST_F(FontoutTest, StylesBelongToTheirThreads) {
  Call("fontout_color", {0x0000FF});
  Call("fontout_locate", {int(front->handle), 5, 7});
  ScriptThread* other = CreateThread(1);
  SetCurrentThread(other);
  // Creates the second thread's own style; its colour must be the default white and not the
  // red-or-blue value set on the first thread.
  Call("fontout_locate", {int(front->handle), 50, 60});
  EXPECT_EQ(StyleOf(other)->x, 50);
  EXPECT_EQ(StyleOf(other)->color, 0x00FFFFFF);
  SetCurrentThread(main_thread);
  EXPECT_EQ(StyleOf(main_thread)->x, 5);
  EXPECT_EQ(StyleOf(main_thread)->y, 7);
  EXPECT_EQ(StyleOf(main_thread)->color, 0x0000FF);
  EXPECT_EQ(StyleOf(main_thread)->effect, -1);
  // push gives a fresh default, pop brings the previous style back unchanged.
  TextStyle* before = StyleOf(main_thread);
  Call("fontout_push");
  // The pointer itself is compared: push puts a new style on top and leaves the old object where
  // it was, which is why `before` can still be read after the pop.
  EXPECT_NE(StyleOf(main_thread), before);
  EXPECT_EQ(StyleOf(main_thread)->x, 0);
  EXPECT_EQ(StyleOf(main_thread)->color, 0x00FFFFFF);
  Call("fontout_pop");
  EXPECT_EQ(StyleOf(main_thread), before);
  EXPECT_EQ(before->x, 5);
  // This pop removes the thread's first style, so the next one meets the empty stack.
  Call("fontout_pop");
  Call("fontout_pop");  // popping an empty stack is harmless
  EXPECT_EQ(main_thread->text_list, nullptr);
}

TEST_F(FontoutTest, FontAndColourArguments) {
  Call("fontout_color", {0x123456, 0x01000000});
  EXPECT_EQ(StyleOf(main_thread)->effect, 0x01000000);
  Call("fontout_color", {0x123456});
  // Leaving out the second argument resets the effect to -1; it does not keep the value of the
  // call before.
  EXPECT_EQ(StyleOf(main_thread)->effect, -1);
  Call("fontout_font", {Cp("ＭＳ 明朝"), 31});
  TextStyle* s = StyleOf(main_thread);
  EXPECT_EQ(std::string(s->face_name), Cp("ＭＳ 明朝"));
  EXPECT_EQ(s->thicken, 1);
  EXPECT_EQ(s->height, 31);
  // With only a height given, the width is half of it and the line pitch five quarters, both
  // rounded down: 31 gives 15 and 38.
  EXPECT_EQ(s->width, 15);
  EXPECT_EQ(s->line_pitch, 38);
  EXPECT_EQ(s->fill_to_edge, 0);
  Call("fontout_font", {Cp("ＭＳ ゴシック"), 24, 11, 30, 1});
  EXPECT_EQ(s->thicken, 0);
  EXPECT_EQ(s->width, 11);
  EXPECT_EQ(s->line_pitch, 30);
  EXPECT_EQ(s->fill_to_edge, 1);
  EXPECT_EQ(s->cache_valid, 0);
  // The cache flag follows the cache that is loaded, at the current scale.
  ResetGlyphCache(Cp("ＭＳ ゴシック"), 96, 44);
  // The cache loaded above is 96 x 44, four times the 24 x 11 asked for here, which is the match
  // expected while antialiasing is on.
  Call("fontout_font", {Cp("ＭＳ ゴシック"), 24, 11});
  EXPECT_EQ(s->cache_valid, 1);
  Call("fontout_antialias", {0});
  // The font is chosen again because the flag is checked against the new antialias mode at this
  // call; the fourfold cache no longer fits.
  Call("fontout_font", {Cp("ＭＳ ゴシック"), 24, 11});
  EXPECT_EQ(s->cache_valid, 0);
}

TEST_F(FontoutTest, BoxPlacementAndAlignment) {
  struct Case {
    int align;
    int x_before_draw;  // where the text starts in a 100 x 30 box at (10, 20)
  };
  // "あいう" is 60 wide: centred starts 20 in, right aligned 40 in, -1 at the pen.
  const Case cases[] = {{0, 30}, {5, 30}, {-2, 50}, {-1, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    Call("fontout_locate", {int(front->handle), 10, 20});
    Call("fontout", {Cp("あいう"), 100, 30, c.align});
    TextStyle* s = StyleOf(main_thread);
    // The pen ends at the start of the text plus its width. For -2 that is 50 + 60 = 110, the
    // right edge of the box at 10 + 100.
    EXPECT_EQ(s->x, c.x_before_draw + 60);
    // Centring in the height moves only the drawing; the pen keeps its row.
    EXPECT_EQ(s->y, 20);
  }
  // The text itself is moved down by (30 - 20) / 2.
  Page* p = CreatePage(200, 60, false, true, false);
  Call("fontout_locate", {int(p->handle), 0, 0});
  Call("fontout", {Cp("一"), 100, 30});
  // Finds the first row with ink. If nothing was drawn it stays -1 and fails the lower bound
  // below.
  int top = -1;
  for (int y = 0; y < p->height && top < 0; ++y)
    for (int x = 0; x < p->width; ++x)
      if (ReadPixel(p, x, y)) {
        top = y;
        break;
      }
  // The 20-pixel cell covers rows 5 to 24. Where the single stroke lies inside it depends on the
  // font, so a range is checked.
  EXPECT_GE(top, 5);
  EXPECT_LT(top, 25);
}

TEST_F(FontoutTest, WrongPagesAreReported) {
  Page* p = CreatePage(50, 30, false, true, false);
  // Copied now, because p must not be read after FreePage.
  uint32_t gone = p->handle;
  Call("fontout_locate", {int(gone), 1, 2});
  EXPECT_EQ(Error(), "");
  FreePage(p, true);
  // The page was valid when the pen was placed and is gone at drawing time; the call reports it
  // and the pen stays at 1.
  Call("fontout", {Cp("あ")});
  EXPECT_EQ(Error(), "fontout: 出力先ページが存在しません");
  EXPECT_EQ(StyleOf(main_thread)->x, 1);
  Call("fontout_locate", {int(gone), 3, 4});
  EXPECT_EQ(Error(), "fontout_locate: 出力先ページが存在しません");
  // A bad handle falls back to the front buffer, yet the position that came with it is still
  // taken.
  EXPECT_EQ(StyleOf(main_thread)->page, front->handle);
  EXPECT_EQ(StyleOf(main_thread)->x, 3);
  // The next call must produce the very same message, so the old one is cleared first; otherwise
  // the check would pass on stale text.
  ClearLastTextError();
  Call("fontout_locate", {12345, 3, 4});
  EXPECT_EQ(Error(), "fontout_locate: 出力先ページが存在しません");
  // Without any front buffer the text goes nowhere, with a report.
  SetFrontBufferPage(nullptr);
  // The push makes a fresh style while there is no front buffer, so it has no page to refer to.
  Call("fontout_push");
  Call("fontout", {Cp("あ")});
  EXPECT_EQ(Error(), "fontout: 出力先ページが存在しません");
}

TEST_F(FontoutTest, LoadFontFindsFilesAsGivenOrUnderTheFontFolder) {
  Call("load_font", {Cp("無い.ttf")});
  EXPECT_EQ(Error(), "load_font: ファイル[無い.ttf]が存在しません");
  // Borrows whichever file the system resolves for this face, so the test needs a font installed
  // for it.
  const std::string source = ResolveFaceFile(Cp("ＭＳ ゴシック"));
  ASSERT_FALSE(source.empty());
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("vk_font_test_" + std::to_string(getpid()));
  fs::create_directories(dir / "font");
  fs::copy_file(source, dir / "font" / "game.ttf", fs::copy_options::overwrite_existing);
  fs::path old = fs::current_path();
  // Both lookups are relative to the current folder. The file exists only under font, so the bare
  // name must be found through that folder and the second name as written, with its backslash.
  fs::current_path(dir);
  ClearLastTextError();
  Call("load_font", {std::string("game.ttf")});
  EXPECT_EQ(Error(), "");
  Call("load_font", {std::string("font\\game.ttf")});
  EXPECT_EQ(Error(), "");
  // Text still draws after the font list changed.
  Call("fontout", {Cp("あ")});
  EXPECT_TRUE(Inked(front));
  // Fonts are unregistered before their file is deleted, and the old current folder is restored
  // before this one is removed.
  RemoveRegisteredFonts();
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vk
