// The message history: page walking in both page modes, the size limit, replay of a page and voice marks.
#include "console_fixture.h"
#include "savedata/savedata.h"

namespace vk::test {
namespace {

class HistoryTest : public ConsoleScriptTest {};

// Appends entries: "\x" is a command, anything else a text; returns the start of each.
std::vector<int> Fill(const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    if (!e.empty() && e[0] == '\\') HistoryAppendCommand(e.substr(1));
    else HistoryAppendText(Cp(e));
  }
  std::vector<int> starts;
  int pos = kHistoryEnd;
  for (size_t k = 0; k < entries.size(); ++k) {
    const uint8_t* h = HistoryBytes();
    int len = h[pos - 2] | (h[pos - 1] << 8);
    pos -= len;
    starts.insert(starts.begin(), pos);
  }
  return starts;
}

TEST_F(HistoryTest, PagesBackAndForthInPageModeOne) {
  std::vector<int> at = Fill({"\\w", "一", "\\p", "\\w", "二", "\\n", "三", "\\p", "\\w", "四", "\\p"});
  EXPECT_EQ(HistoryPageCount(1), 3);
  EXPECT_EQ(HistoryLastPageStart(1), at[8]);
  EXPECT_EQ(HistoryPageBack(1, 1), at[8]);
  EXPECT_EQ(HistoryPageBack(2, 1), at[3]);
  EXPECT_EQ(HistoryPageBack(3, 1), at[0]);
  EXPECT_EQ(HistoryPageBack(9, 1), at[0]);  // stops at the oldest page
  EXPECT_EQ(HistoryPrevPage(at[8], 1), at[3]);
  EXPECT_EQ(HistoryPrevPage(at[3], 1), at[0]);
  EXPECT_EQ(HistoryPrevPage(at[0], 1), at[0]);
  EXPECT_EQ(HistoryPrevPage(-1, 1), at[8]);
  EXPECT_EQ(HistoryNextPage(at[0], 1), at[3]);
  EXPECT_EQ(HistoryNextPage(at[3], 1), at[8]);
  EXPECT_EQ(HistoryNextPage(at[8], 1), at[8]);  // no page after the last
  EXPECT_EQ(HistoryNextPage(at[10], 1), at[10]);
  EXPECT_EQ(HistoryNextPage(at[1] + 1, 1), at[1] + 1);  // not an entry start
}

TEST_F(HistoryTest, PageModeZeroAlsoBreaksAfterAPageWait) {
  std::vector<int> at = Fill({"\\w", "一", "\\p", "\\n", "二", "\\p", "\\n", "三"});
  EXPECT_EQ(HistoryPageCount(1), 1);
  EXPECT_EQ(HistoryPageCount(0), 3);
  EXPECT_EQ(HistoryPageBack(1, 0), at[6]);
  EXPECT_EQ(HistoryPageBack(2, 0), at[3]);
  EXPECT_EQ(HistoryNextPage(at[0], 0), at[3]);
  // A new line without a page wait before it is no boundary.
  HistoryClear();
  at = Fill({"\\w", "一", "\\n", "二"});
  EXPECT_EQ(HistoryPageCount(0), 1);
}

TEST_F(HistoryTest, EmptyPagesAreCrossedAtOnce) {
  std::vector<int> at = Fill({"\\w", "一", "\\p", "\\w", "\\c0x000000ff0xffffffff", "\\w", "\\w", "二", "\\p"});
  // Boundaries with no text after them do not make pages of their own.
  EXPECT_EQ(HistoryPageCount(1), 2);
  EXPECT_EQ(HistoryLastPageStart(1), at[6]);
  EXPECT_EQ(HistoryPrevPage(at[6], 1), at[0]);
  EXPECT_EQ(HistoryNextPage(at[0], 1), at[6]);
}

TEST_F(HistoryTest, EmptyHistoryHasOnePage) {
  EXPECT_EQ(HistoryPageCount(1), 1);
  EXPECT_EQ(HistoryPageBack(1, 1), kHistoryEnd);
  EXPECT_EQ(HistoryPrevPage(kHistoryEnd, 0), kHistoryEnd);
  EXPECT_EQ(HistoryNextPage(kHistoryEnd, 0), kHistoryEnd);
}

TEST_F(HistoryTest, OldestEntriesFallOffTheFront) {
  std::string text(100, 'x');
  for (int k = 0; k < 300; ++k) {
    HistoryAppendCommand("w");
    HistoryAppendText(text);
  }
  int count = HistoryPageCount(1);
  EXPECT_EQ(count, 300);  // 300 pages of 5 + 103 bytes still fit
  for (int k = 0; k < 300; ++k) {
    HistoryAppendCommand("w");
    HistoryAppendText(text);
  }
  int full = HistoryPageCount(1);
  EXPECT_EQ(full, kHistorySize / 108);  // the pages that fit whole; the cut entry at the front is not walked
  HistoryAppendCommand("w");
  HistoryAppendText(text);
  EXPECT_EQ(HistoryPageCount(1), full);
  // An entry longer than the whole buffer is cut to fit; the walk stays inside.
  HistoryAppendText(std::string(50000, 'y'));
  std::string_view e;
  int next = 0;
  int start = HistoryPrevPage(kHistoryEnd, 1);
  ASSERT_TRUE(HistoryEntryAt(start, &e, &next));
  EXPECT_EQ(next, kHistoryEnd);
  EXPECT_EQ(HistoryPageCount(1), 1);
}

TEST_F(HistoryTest, SuspendKeepsTextsAndCommandsOut) {
  Run(R"(  sys_void history_suspend 0
  text "あ"
  proc
  ctrl "p"
  sys_void history_resume 0
  sys_void history_resume 0
  text "い"
  proc
  ret)");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"い"}));
  EXPECT_EQ(Console().history_suspend, 0);
}

TEST_F(HistoryTest, ReplayRedrawsTheLastPage) {
  Run(R"(  text "一頁目の文。"
  proc
  ctrl "p"
  ctrl "w"
  text "二頁目の文。"
  proc
  ctrl "p"
  ret)");
  std::vector<std::string> before = Entries();
  ASSERT_EQ(before.size(), 5u);
  SeenEvents().clear();
  Run(R"(  push_i -1
  sys_void history_replay 1
  push_s "done"
  sys_void 0x7E570001 1
  ret)");
  EXPECT_EQ(Tags(), (std::vector<std::string>{"clear", "line", "done"}));
  std::vector<Seen> lines = Of("line");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].ints[1], 10);
  EXPECT_EQ(lines[0].ints[2], 20);
  EXPECT_EQ(lines[0].ints[3], 120);
  EXPECT_EQ(Entries(), before);  // a replay writes nothing into the history
  EXPECT_EQ(Console().replay, 0);
  EXPECT_EQ(Console().page_mode, 1);
}

TEST_F(HistoryTest, ReplayOfAnOlderPageStopsAtTheNextClear) {
  Run(R"(  ctrl "w"
  text "一頁目。"
  proc
  ctrl "p"
  ctrl "w"
  text "二頁目。"
  proc
  ctrl "p"
  ctrl "w"
  text "三頁目。"
  proc
  ret)");
  SeenEvents().clear();
  Run(R"(  sys history_pages 0
  push_s "pages"
  sys_void 0x7E570001 2
  push_i 2
  sys history_page_back 1
  sys_void history_replay 1
  ret)");
  EXPECT_EQ(Of("pages")[0].ints, (std::vector<int32_t>{3}));
  EXPECT_EQ(Tags(), (std::vector<std::string>{"pages", "clear", "line"}));
  EXPECT_EQ(Of("line")[0].ints[3], 80);
}

struct VoiceSeen {
  std::string name;
  CommandOrigin origin;
};
std::vector<VoiceSeen>& Voices() {
  static std::vector<VoiceSeen> v;
  return v;
}
void VoiceRecorder(const char* name, int, CommandOrigin origin) { Voices().push_back({name, origin}); }

TEST_F(HistoryTest, VoiceMarksCoverTheirQuotations) {
  Voices().clear();
  SetVoiceCommandHandler(VoiceRecorder);
  Run(R"(  ctrl "w"
  ctrl "v0voice_a"
  text "「こんにちは」"
  proc
  ctrl "n"
  ctrl "v0voice_b"
  text "「さよう"
  proc
  ctrl "v1voice_c"
  ctrl "n"
  text "なら」"
  proc
  ctrl "p"
  ret)");
  ASSERT_EQ(Voices().size(), 3u);
  EXPECT_EQ(Voices()[0].origin, CommandOrigin::Script);
  Voices().clear();
  Run(R"(  push_i -1
  sys_void history_replay 1
  sys voice_mark_count 0
  push_i 0
  sys voice_mark_top 1
  push_i 0
  sys voice_mark_height 1
  push_i 1
  sys voice_mark_top 1
  push_i 1
  sys voice_mark_height 1
  push_s "marks"
  sys_void 0x7E570001 6
  push_i 1
  sys voice_mark_voice 1
  push_s "voice"
  sys_void 0x7E570001 2
  push_i 1
  sys voice_mark_voices 1
  push_s "voices"
  sys_void 0x7E570001 2
  ret)");
  // The first argument is on top: the heights and tops come last to first, then the count.
  // The second quotation runs over two lines (45 and 70), so its mark is 45 high.
  EXPECT_EQ(Of("marks")[0].ints, (std::vector<int32_t>{45, 45, 20, 20, 2}));
  EXPECT_EQ(Of("voice")[0].text, "voice_b");
  EXPECT_EQ(Of("voices")[0].text, "voice_c");
  ASSERT_EQ(Voices().size(), 3u);  // played again from the history
  EXPECT_EQ(Voices()[0].origin, CommandOrigin::History);
  // The fast replay draws the page without playing its voices.
  Voices().clear();
  Run("  push_i -1\n  sys_void history_replay_fast 1\n  ret");
  EXPECT_TRUE(Voices().empty());
  EXPECT_EQ(VoiceMarkCount(), 2);
  EXPECT_EQ(Console().style.no_wait, 0);
  SetVoiceCommandHandler(nullptr);
}

TEST_F(HistoryTest, ScriptCommandsAreIgnoredDuringAReplay) {
  Console().replay = 1;
  RunConsoleCommand("l0x000000630x00000063", CommandOrigin::Script);
  EXPECT_EQ(Console().style.x, 10);
  RunConsoleCommand("l0x000000630x00000063", CommandOrigin::History);
  EXPECT_EQ(Console().style.x, 0x63);
  Console().replay = 0;
  EXPECT_TRUE(Entries().empty());
}

TEST_F(HistoryTest, VoiceLogCommandsAreRecordedAndPlayed) {
  Voices().clear();
  SetVoiceCommandHandler(VoiceRecorder);
  RunConsoleCommand("v1hello", CommandOrigin::VoiceLog);
  Console().replay = 1;
  RunConsoleCommand("v0again", CommandOrigin::VoiceLog);  // not a script's own command
  Console().replay = 0;
  ASSERT_EQ(Voices().size(), 2u);
  EXPECT_EQ(Voices()[0].name, "hello");
  EXPECT_EQ(Voices()[0].origin, CommandOrigin::VoiceLog);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"\\v1hello"}));
  SetVoiceCommandHandler(nullptr);
}

TEST_F(HistoryTest, SavedGamesKeepTheHistory) {
  Fill({"\\w", "一", "\\p"});
  Console().window_open = true;
  SaveHooks& h = SaveDataHooks();
  ASSERT_NE(h.store_backlog, nullptr);
  EXPECT_EQ(h.message_window_open(), 1);
  std::vector<uint8_t> saved(kHistorySize);
  h.store_backlog(saved.data(), saved.size());
  std::vector<std::string> before = Entries();
  h.clear_backlog();
  EXPECT_TRUE(Entries().empty());
  h.restore_backlog(saved.data(), saved.size());
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(HistoryPageCount(1), 1);
}

}  // namespace
}  // namespace vk::test
