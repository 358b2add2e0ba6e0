// Story text through running scripts: window and name events, line events, page overflow, console commands.
#include "console_fixture.h"
#include "core/dev_aids.h"
#include "input/input.h"

namespace vk::test {
namespace {

using ConsoleTest = ConsoleScriptTest;

TEST_F(ConsoleTest, NamePopUpThenTheQuotationAlone) {
  Run(R"(  line 1
  text "太郎「おはよう。」"
  proc
  ret)");
  ASSERT_EQ(Tags(), (std::vector<std::string>{"open", "name", "line"}));
  EXPECT_EQ(Of("open")[0].ints, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(Of("name")[0].text, "太郎");
  EXPECT_EQ(Of("line")[0].ints, (std::vector<int32_t>{int32_t(page->handle), 10, 20, 140, 20, 0}));
  EXPECT_EQ(Console().style.x, 150);  // the next text continues on the same line
  EXPECT_EQ(Console().style.y, 20);
  EXPECT_TRUE(Console().window_open);
  EXPECT_FALSE(MessagePending());
  // The history keeps the text whole, name included.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"太郎「おはよう。」"}));
}

TEST_F(ConsoleTest, WithoutNamePopUpTheWholeTextIsShown) {
  // With the setting off no name event comes, and all nine characters are drawn: 9 * 20 = 180. The
  // fixture clears the settings afterwards.
  ParseSettingsText("NAMEPOPUP 0\n");
  Run(R"(  text "太郎「おはよう。」"
  proc
  ret)");
  ASSERT_EQ(Tags(), (std::vector<std::string>{"open", "line"}));
  EXPECT_EQ(Of("line")[0].ints[3], 180);
}

TEST_F(ConsoleTest, LinesFlowDownAndThePageOverflows) {
  std::string ten = "あいうえおかきくけこ";
  // Fifty characters make five full lines. Tops run 20, 45, 70, 95; a fifth at 120 would pass the
  // bottom edge at 120, so the page is cleared and the line drawn at the top.
  Run("  text \"" + ten + ten + ten + ten + ten + "\"\n  proc\n  ret");
  ASSERT_EQ(Tags(), (std::vector<std::string>{"open", "line", "line", "line", "line", "clear", "line"}));
  std::vector<Seen> lines = Of("line");
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(lines[size_t(k)].ints[1], 10);
    EXPECT_EQ(lines[size_t(k)].ints[2], 20 + 25 * k);
    EXPECT_EQ(lines[size_t(k)].ints[3], 200);
  }
  EXPECT_EQ(lines[4].ints[2], 20);  // back at the top of the area
  EXPECT_EQ(U8(LastConsoleError()), "message : ページからはみ出しました");
  // The last line is full, so the pen rests on the right edge: 10 + 200.
  EXPECT_EQ(Console().style.x, 210);
}

TEST_F(ConsoleTest, NextTextContinuesOnTheLineAndBrokenLinesCanFillToTheEdge) {
  Console().style.fill_to_edge = 1;
  // The first text ends at x 70, leaving 140 pixels: seven of the twelve characters fit there, and
  // the other five go to the next line, 100 wide.
  Run(R"(  text "あいう"
  proc
  text "えおかきくけこさしすせそ"
  proc
  ret)");
  std::vector<Seen> lines = Of("line");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].ints[3], 60);
  EXPECT_EQ(lines[1].ints[1], 70);   // after the first text
  EXPECT_EQ(lines[1].ints[3], 141);  // broken: reaches the right edge of the area, plus one
  EXPECT_EQ(lines[2].ints[1], 10);
  EXPECT_EQ(lines[2].ints[3], 100);  // the text's end: its own width
}

TEST_F(ConsoleTest, FullStopTakesItsCharacterAlong) {
  // Ten characters fit, but the full stop may not begin a line. The tenth moves down with it,
  // leaving 9 * 20 = 180 above and 2 * 20 = 40 below.
  Run("  text \"あいうえおかきくけこ。\"\n  proc\n  ret");
  std::vector<Seen> lines = Of("line");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].ints[3], 180);
  EXPECT_EQ(lines[1].ints[1], 10);
  EXPECT_EQ(lines[1].ints[2], 45);
  EXPECT_EQ(lines[1].ints[3], 40);
}

TEST_F(ConsoleTest, QuotationIndentsAndNewLineInsideIsStoredAsN) {
  // Thirteen characters: ten fill the first line and three wrap to x 30, one character in from the
  // left edge. The new line inside the open quotation keeps that indent, so the second text starts
  // there as well.
  Run(R"(  text "「あいうえおかきくけこさし"
  proc
  ctrl "n"
  text "　 　すせ」"
  proc
  ctrl "n"
  ret)");
  std::vector<Seen> lines = Of("line");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].ints[1], 10);
  EXPECT_EQ(lines[0].ints[3], 200);
  EXPECT_EQ(lines[1].ints[1], 30);  // under the first character after the bracket
  EXPECT_EQ(lines[1].ints[3], 60);
  EXPECT_EQ(lines[2].ints[1], 30);  // leading spaces dropped on the indented line
  EXPECT_EQ(lines[2].ints[2], 70);
  EXPECT_EQ(lines[2].ints[3], 60);
  std::vector<std::string> e = Entries();
  ASSERT_EQ(e.size(), 4u);
  // The capital letter marks a new line given while the quotation was still open.
  EXPECT_EQ(e[1], "\\N");
  EXPECT_EQ(e[3], "\\n");  // the quotation was closed
  EXPECT_EQ(Console().style.indent, 0);
}

TEST_F(ConsoleTest, ControlSequencesTakeTheirValues) {
  // The 777 at the bottom is a sentinel: if any command took too few or too many values, the final
  // record call would not find it on top of the stack. Values are pushed in the order the history
  // writes them, except that "f" stores the face name last.
  Run(R"(  push_i 777
  push_i 0x0000FF
  push_i -1
  ctrl "c"
  push_i 24
  push_i -1
  push_i -1
  push_s ""
  push_i -1
  ctrl "f"
  push_i 50
  push_i 60
  ctrl "l"
  push_i 5
  push_i 6
  ctrl "o"
  ctrl "r"
  push_i 3
  ctrl "s"
  ctrl "z"
  push_s "hello"
  ctrl "x"
  push_i 1
  push_i 2
  push_i 3
  push_i 4
  push_i 5
  push_i 6
  ctrl "g"
  ctrl "p"
  push_s "mark"
  sys_void 0x7E570001 2
  ret)");
  const TextStyle& s = Console().style;
  EXPECT_EQ(s.color, 0xFF);
  EXPECT_EQ(s.effect, -1);
  EXPECT_EQ(s.height, 24);
  // The -1 values ask for defaults derived from the height 24: half for the width and five
  // quarters for the pitch.
  EXPECT_EQ(s.width, 12);
  EXPECT_EQ(s.line_pitch, 30);
  EXPECT_EQ(s.fill_to_edge, 0);
  EXPECT_EQ(s.x, 50);
  EXPECT_EQ(s.y, 60);
  EXPECT_EQ(s.speed, -1);  // the page wait resets speed and no-wait
  EXPECT_EQ(s.no_wait, 0);
  ASSERT_EQ(Tags(), (std::vector<std::string>{"script", "graphic", "wait", "mark"}));
  EXPECT_EQ(Of("script")[0].text, "hello");
  EXPECT_EQ(Of("graphic")[0].ints, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Of("mark")[0].ints, (std::vector<int32_t>{777}));  // every value was popped
  EXPECT_EQ(Entries(), (std::vector<std::string>{
                           "\\c0x000000ff0xffffffff", "\\f0x000000180xffffffff0xffffffff0xffffffff",
                           "\\l0x000000320x0000003c", "\\o0x000000050x00000006", "\\r", "\\s0x00000003", "\\z",
                           "\\xhello", "\\g0x000000010x000000020x000000030x000000040x000000050x00000006", "\\p"}));
}

TEST_F(ConsoleTest, CommandsReadTheirNumbersInEitherCase) {
  // Each number takes a fixed ten characters, "0x" and eight hex digits, so they follow one
  // another without separators. Digits and the x may be of either case, and 0xFFFFFFFF reads as
  // -1.
  RunConsoleCommand("l0X0000000A0xFFFFFFFF", CommandOrigin::Script);
  EXPECT_EQ(Console().style.x, 10);
  EXPECT_EQ(Console().style.y, -1);
  RunConsoleCommand("c0x00abCDef", CommandOrigin::Script);  // a missing value reads 0
  EXPECT_EQ(Console().style.color, 0xABCDEF);
  EXPECT_EQ(Console().style.effect, 0);
  // After four numbers, here 16, 7, 11 and 1, the rest of the command is the face name.
  RunConsoleCommand("f0x000000100x000000070x0000000b0x00000001" + Cp("ＭＳ 明朝"), CommandOrigin::Script);
  EXPECT_EQ(Console().style.height, 16);
  EXPECT_EQ(Console().style.width, 7);
  EXPECT_EQ(Console().style.line_pitch, 11);
  EXPECT_EQ(Console().style.fill_to_edge, 1);
  EXPECT_EQ(Console().style.thicken, 1);
  RunConsoleCommand("q", CommandOrigin::Script);  // unknown letters do nothing
}

TEST_F(ConsoleTest, NewLineGuardAtTheTopLeft) {
  // The first new line is swallowed, as the guard is set and the pen is in the corner. The second
  // moves it to y 45. The guard set again there has no effect, so the third counts as well.
  Run(R"(  sys_void console_newline_guard 0
  ctrl "n"
  ctrl "n"
  sys_void console_newline_guard 0
  ctrl "N"
  ret)");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"newline", "newline"}));
  EXPECT_EQ(Console().style.y, 20 + 50);
}

TEST_F(ConsoleTest, PageClearStartsTheFirstLineText) {
  // The text after the clear becomes the first-line text, and the one on the following line must
  // not replace it.
  Run(R"(  text "あいう"
  proc
  ctrl "w"
  text "えお"
  proc
  ctrl "n"
  text "かき"
  proc
  sys first_line_get 0
  push_s "first"
  sys_void 0x7E570001 2
  ret)");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"open", "line", "clear", "line", "newline", "line", "first"}));
  EXPECT_EQ(Of("first")[0].text, "えお");
  EXPECT_EQ(Of("line")[1].ints[1], 10);
  EXPECT_EQ(Of("line")[1].ints[2], 20);
}

TEST_F(ConsoleTest, ValuesJoinThePendingText) {
  // Each value is appended to the text still waiting, integers in decimal and floats with six
  // places; only proc shows it. The history thus gets one entry and not four.
  Run(R"(  text "値"
  push_i 42
  ctrl "d"
  push_f 1.5
  ctrl "d"
  push_s "円"
  ctrl "d"
  proc
  ret)");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"値421.500000円"}));
}

TEST_F(ConsoleTest, WindowCallsRaiseTheirEventsOnce) {
  // Arguments count from the last pushed, so 3 is the first and 7 the second. The second open call
  // and the text find the window already open and raise nothing; the second close is just as
  // silent.
  Run(R"(  push_i 7
  push_i 3
  sys_void message_window_open 2
  sys_void message_window_open 0
  text "あ"
  proc
  sys message_window_get 0
  push_s "get"
  sys_void 0x7E570001 2
  sys_void message_window_close 0
  sys_void message_window_close 0
  sys message_window_get 0
  push_s "get"
  sys_void 0x7E570001 2
  ret)");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"open", "line", "get", "close", "get"}));
  EXPECT_EQ(Of("open")[0].ints, (std::vector<int32_t>{3, 7}));
  EXPECT_EQ(Of("get")[0].ints, (std::vector<int32_t>{1}));
  EXPECT_EQ(Of("get")[1].ints, (std::vector<int32_t>{0}));
}

TEST_F(ConsoleTest, ConsoleSetChecksThePage) {
  Page* other = CreatePage(100, 100, false, true, false);
  // Seen from the last push, the arguments are page, left 4, top 3, width 60 and height 50. The
  // pen goes to the new corner, so its distance from the left edge is 0.
  Run("  push_i 50\n  push_i 60\n  push_i 3\n  push_i 4\n  push_i " + std::to_string(other->handle) +
      "\n  sys_void console_set 5\n  sys console_pen_dx 0\n  push_s \"dx\"\n  sys_void 0x7E570001 2\n  ret");
  EXPECT_EQ(Console().style.page, other->handle);
  EXPECT_EQ(Console().style.x, 4);
  EXPECT_EQ(Console().style.y, 3);
  EXPECT_EQ(Console().style.area_width, 60);
  EXPECT_EQ(Console().style.area_height, 50);
  EXPECT_EQ(Of("dx")[0].ints, (std::vector<int32_t>{0}));
  EXPECT_TRUE(LastConsoleError().empty());
  // An unknown page is reported and replaced by the front buffer.
  Run("  push_i 50\n  push_i 60\n  push_i 3\n  push_i 4\n  push_i 123456\n  sys_void console_set 5\n  ret");
  EXPECT_EQ(U8(LastConsoleError()), "console_set : ページが存在しません");
  EXPECT_EQ(Console().style.page, page->handle);  // the front buffer
}

TEST_F(ConsoleTest, NoDisplaySkipDrawsNothing) {
  SetPlayMode(6);
  // Marked open by hand so that no open event joins the list.
  Console().window_open = true;
  Console().style.y = 500;  // below the area: not even the overflow is reported
  Run(R"(  text "あいう"
  proc
  ctrl "n"
  ret)");
  // Reset before the checks, since the play mode is global and the fixture does not set it itself.
  SetPlayMode(0);
  // The overflow still raises its clear event, but the line is dropped with "unread" in place of a
  // line event, and no error is left. The history records the text all the same.
  EXPECT_EQ(Tags(), (std::vector<std::string>{"clear", "unread", "newline"}));
  EXPECT_TRUE(LastConsoleError().empty());
  EXPECT_EQ(Console().style.y, 20 + 25 + 25);  // the dropped line still moved the pen down
  EXPECT_EQ(Entries(), (std::vector<std::string>{"あいう", "\\n"}));
}

// In development mode both new-line commands end a line of the page text, and a page overflow
// shows the script position in the title unless the no-display skip hides the text.
TEST_F(ConsoleTest, DevelopmentAidsFollowNewLinesAndOverflows) {
  SetRunMode(RunMode::Development);
  ResetDevelopmentAids();
  Run(R"(  ctrl "n"
  ctrl "N"
  ret)");
  EXPECT_EQ(PageText(), "\r\n\r\n");

  SetPlayMode(6);
  Console().window_open = true;
  // Far below the area, so the text has to overflow; the clear event checked below proves that it
  // did.
  Console().style.y = 500;
  SeenEvents().clear();
  Run(R"(  line 7
  text "あいう"
  proc
  ret)");
  SetPlayMode(0);
  EXPECT_EQ(Tags().front(), "clear");
  EXPECT_EQ(CurrentTitlePosition().base, "") << "hidden text leaves the title alone";
  // The same line number with a page wait, which does show the position. The base is the module
  // name "test", given in Run, in capitals.
  Run(R"(  line 7
  ctrl "p"
  ret)");
  EXPECT_EQ(CurrentTitlePosition().base, "TEST");  // a page wait shows it
  EXPECT_EQ(CurrentTitlePosition().line, 7);
  ResetDevelopmentAids();
  SetRunMode(RunMode::Release);
}

TEST_F(ConsoleTest, DamagedInputStaysInBounds) {
  // Commands with their values missing read zeros; overlong text is cut; a character
  // wider than the area is given up instead of being retried forever.
  std::string longtext(2000, 'a');
  // The commands find no values on the stack. The zero height read by "f" is raised to 1, and the
  // 2000 characters must be cut to at most 1023 bytes in the history.
  Run("  ctrl \"f\"\n  ctrl \"c\"\n  ctrl x\"\"\n  text \"" + longtext + "\"\n  proc\n  ret");
  EXPECT_EQ(Console().style.height, 1);
  std::vector<std::string> e = Entries();
  ASSERT_FALSE(e.empty());
  EXPECT_LE(e.back().size(), 1023u);
  EXPECT_FALSE(MessagePending()) << PendingMessage().size() << " " << Tags().size() << " " << main_->state << " " << Console().style.y;
  // Starts over with a clean style, as the first run left its height at 1 and a character that
  // small would fit the narrow area.
  ResetConsole();
  TextStyle& s = Console().style;
  s.page = page->handle;
  s.left = 0;
  s.top = 0;
  s.area_width = 5;
  s.area_height = 200;
  s.x = s.y = 0;
  // The first run's events must go, or the check for no line events would see them.
  SeenEvents().clear();
  Run("  text \"あい\"\n  proc\n  ret");
  // The text must be used up even though none of it could be placed.
  EXPECT_FALSE(MessagePending());
  EXPECT_TRUE(Of("line").empty());
}

}  // namespace
}  // namespace vk::test
