// Threads, waits, the script clock and events, driven pass by pass with an injected clock.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/assembler.h"
#include "core/calls.h"
#include "core/hooks.h"
#include "core/random.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "vm_fixture.h"

namespace vk::test {
namespace {

// Runs small assembled scripts through the scheduler pass by pass and checks the order, the clock
// values and the results they log. Sched extends VmTest with the system calls and a fake clock
// based on g_ms. A typical test hands assembler text to Start, lets Passes call SchedulerPass
// until it reports an end, and reads g_log, which the scripts fill through call 0x7E570002, or a
// global script variable. Hooks, deadlines and the longest sleep survive a rebuild of the fixture,
// so tests that change them restore them at the end.
class Sched : public VmTest {
 protected:
  // ResetClock comes after UseFakeClock so that the clock restarts on fake time. Tests that
  // rebuild the fixture inside a loop repeat these calls in the same order.
  void SetUp() override {
    VmTest::SetUp();
    RegisterCoreCalls();
    UseFakeClock();
    ResetClock();
  }
  // Runs passes until the scheduler returns or `max` passes went by; returns the passes.
  int Passes(int max, int* result = nullptr) {
    // The count starts at 1 and includes the pass that ended the run. A return of max is
    // ambiguous, since the run may have ended in the last pass or not at all; a result of 0 marks
    // the second case.
    for (int k = 1; k <= max; ++k) {
      int r = SchedulerPass();
      if (r) {
        if (result) *result = r;
        return k;
      }
    }
    if (result) *result = 0;
    return max;
  }
};

// log N = sys_void 0x7E570002 1 after push_i N.
std::string LogOf(int n) { return "  push_i " + std::to_string(n) + "\n  sys_void 0x7E570002 1\n"; }

TEST_F(Sched, NewerThreadsRunFirstAndWaitsInterleave) {
  // The creator keeps its turn after thread_create and logs 1 before its wait of 10 ms. The new
  // thread logs 2 and waits 20 ms. The creator wakes first, logs 3 and waits 30 ms more, to about
  // 40 ms; the other thread logs 4 at about 20 ms, and 5 comes last.
  Start(".entry main\n.function $t t\nmain:\n  push_i $t\n  sys_void thread_create 1\n" + LogOf(1) +
        "  push_i 10\n  sys_void wait 1\n" + LogOf(3) + "  push_i 30\n  sys_void wait 1\n" + LogOf(5) + "  ret\n"
        "t:\n" + LogOf(2) + "  push_i 20\n  sys_void wait 1\n" + LogOf(4) + "  ret\n");
  int r = 0;
  Passes(500, &r);
  EXPECT_EQ(r, kRunQuit) << "all threads ended";
  EXPECT_EQ(g_log, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ThreadCount(), 0);
}

TEST_F(Sched, ClockSpeedTwoHalvesWaits) {
  Start(".entry main\nmain:\n  push_f 2.0\n  sys_void clock_speed_set 1\n  push_i 1000\n  sys_void wait 1\n"
        "  sys clock_get 0\n  sys_void 0x7E570002 1\n  ret\n");
  uint32_t start = g_ms;
  int r = 0;
  Passes(5000, &r);
  EXPECT_EQ(r, kRunQuit);
  // At speed 2 the script's 1000 ms pass in about 500 ms of system time. The bounds leave a little
  // room for the steps in which passes move the clock.
  uint32_t real = g_ms - start;
  EXPECT_GE(real, 495u);
  EXPECT_LE(real, 510u);
}

// The interval of 100 is pushed first and the time second, as the clock minus 1500. The script
// logs the result of wait_until minus the clock read after the wait.
TEST_F(Sched, WaitUntilResynchronisesAfterAStall) {
  // time = now - 15 intervals: the wait lasts one interval from now instead of returning at once.
  Start(".entry main\nmain:\n  push_i 100\n  sys clock_get 0\n  push_i 1500\n  sub_i\n  sys wait_until 2\n"
        "  sys clock_get 0\n  sub_i\n  sys_void 0x7E570002 1\n  ret\n");
  Passes(1000);
  ASSERT_EQ(g_log.size(), 1u);
  // result - now: the result is max(wake, now - 10) with wake = now + 100.
  EXPECT_GE(g_log[0], -10);
  // The result is at most the clock at the moment the wait ends, and the clock is read after that,
  // so the difference cannot be positive.
  EXPECT_LE(g_log[0], 0);
}

TEST_F(Sched, WaitUntilKeepsARhythm) {
  // The result of one wait_until is the base of the next, so the deadlines lie exactly 50 apart
  // even if a pass comes late. Taking the clock as the base would add up the delays. The counter
  // is raised before the test against 3, so the loop runs three times.
  Start(".entry main\nmain:\n  locals int\n  sys clock_get 0\n  set_i_pop int _0\nloop:\n  push_i 50\n  load int _0\n"
        "  sys wait_until 2\n  set_i_pop int _0\n  load int _0\n  sys_void 0x7E570002 1\n  load int @n preinc\n  push_i 3\n  lt_i\n"
        "  jt loop\n  ret\n");
  Passes(2000);
  ASSERT_EQ(g_log.size(), 3u);
  EXPECT_EQ(g_log[1] - g_log[0], 50);
  EXPECT_EQ(g_log[2] - g_log[1], 50);
}

TEST_F(Sched, ChildThreadsEndWithTheirCreator) {
  Start(".entry main\n.function $child c\nmain:\n  push_i $child\n  sys thread_create_child 1\n  set_i_pop int @id\n"
        "  push_i 5\n  sys_void wait 1\n  ret\nc:\n  push_i -1\n  sys_void wait 1\n" + LogOf(99) + "  ret\n");
  int r = 0;
  int passes = Passes(100, &r);
  EXPECT_EQ(r, kRunQuit);
  // The child's wait of -1 has no end of its own, so the run can finish before the limit only if
  // the end of the main thread ends the child as well.
  EXPECT_LT(passes, 100);
  EXPECT_EQ(ThreadCount(), 0);
}

TEST_F(Sched, ChildThreadsEndWithACreatorThatIsFreedAfterItsTurn) {
  // The creator runs its restart code, which makes the child; the restart code's end frees the
  // creator at once after its turn, and the child ends with it.
  Start(".entry main\n.function $p p\n.function $r r\n.function $c c\nmain:\n  push_i $p\n  sys_void thread_create 1\n"
        "  push_i 50\n  sys_void wait 1\n  load int @c\n  sys thread_exists 1\n  sys_void 0x7E570002 1\n  ret\n"
        "p:\n  push_i $r\n  sys_void thread_restart_set 1\n  ret\n"
        "r:\n  push_i $c\n  sys thread_create_child 1\n  set_i_pop int @c\n  ret\n"
        "c:\n  push_i -1\n  sys_void wait 1\n  ret\n");
  int r = 0;
  // The main thread's wait of 50 ms gives the other thread time to end, run its restart code and
  // be freed. The child's id is kept in a global variable, so the main thread can ask for it
  // afterwards.
  Passes(500, &r);
  EXPECT_EQ(g_log, (std::vector<int32_t>{0})) << "the child was gone";
  EXPECT_EQ(r, kRunQuit);
}

TEST_F(Sched, WaitWithoutDeadlineLastsUntilTheThreadIsToldToEnd) {
  // The first query comes after 50 ms and finds the thread still waiting. After thread_end the
  // script waits another 5 ms before it asks again, which gives the scheduler passes in which to
  // remove the thread.
  Start(".entry main\n.function $t t\nmain:\n  push_i $t\n  sys thread_create 1\n  set_i_pop int @id\n"
        "  push_i 50\n  sys_void wait 1\n  load int @id\n  sys thread_exists 1\n  sys_void 0x7E570002 1\n"
        "  load int @id\n  sys_void thread_end 1\n  push_i 5\n  sys_void wait 1\n"
        "  load int @id\n  sys thread_exists 1\n  sys_void 0x7E570002 1\n  ret\n"
        "t:\n  push_i -1\n  sys_void wait 1\n  ret\n");
  Passes(500);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1, 0})) << "alive after 50 ms of waiting, gone once told to end";
}

TEST_F(Sched, ThreadsMadeByTheMainThreadsResumeCodeEndWithIt) {
  // The main thread is told to end, runs its resume code (which starts a thread that waits for
  // ever) and ends: that thread is told to end with it, and the run is over.
  Start(".entry main\n.function $t t\nmain:\n  resume after\n  sys_void threads_end_all 0\n" + LogOf(9) +
        "  ret\nafter:\n  push_i $t\n  sys_void thread_create 1\n" +
        LogOf(1) + "  ret\nt:\n  push_i -1\n  sys_void wait 1\n" + LogOf(2) + "  ret\n");
  int r = 0;
  Passes(200, &r);
  EXPECT_EQ(r, kRunQuit) << "the run ends once the main thread is gone";
  // The 9 is missing as well: threads_end_all stops the main thread where it stands, and it goes
  // on at the resume label instead of the next instruction.
  EXPECT_EQ(g_log, (std::vector<int32_t>{1})) << "the waiting thread never got past its wait";
  EXPECT_EQ(ThreadCount(), 0);
}

TEST_F(Sched, ThreadEndWithoutArgumentEndsTheTurn) {
  // The new thread ends itself, and the main thread asks for it after 50 ms. A 7 in the log would
  // mean that the code after thread_end still ran.
  Start(".entry main\n.function $t t\nmain:\n  push_i $t\n  sys thread_create 1\n  set_i_pop int @id\n"
        "  push_i 50\n  sys_void wait 1\n  load int @id\n  sys thread_exists 1\n  sys_void 0x7E570002 1\n  ret\n"
        "t:\n  sys_void thread_end 0\n" + LogOf(7) + "  ret\n");
  Passes(500);
  EXPECT_EQ(g_log, (std::vector<int32_t>{0})) << "the thread never ran past thread_end and was gone";
}

TEST_F(Sched, EventHandlersOfOneThreadStackLastPushedFirst) {
  // Both handlers are put on the raising thread and run before it goes on. The one added last runs
  // first, so the log holds the argument 5 and the 2 of h2, then 5 and 1 from h1, and last the 3
  // of the code after event_raise.
  Start(".entry main\n.function $h1 h1\n.function $h2 h2\nmain:\n"
        "  push_i $h1\n  push_s \"ev\"\n  sys_void event_add 2\n"
        "  push_i $h2\n  push_s \"ev\"\n  sys_void event_add 2\n"
        "  push_i 5\n  push_s \"ev\"\n  sys_void event_raise 2\n" + LogOf(3) + "  ret\n"
        "h1:\n  params int\n  load int _-2\n  sys_void 0x7E570002 1\n" + LogOf(1) + "  ret\n"
        "h2:\n  params int\n  load int _-2\n  sys_void 0x7E570002 1\n" + LogOf(2) + "  ret\n");
  Passes(100);
  EXPECT_EQ(g_log, (std::vector<int32_t>{5, 2, 5, 1, 3}));
}

TEST_F(Sched, SystemCallEventRaiseKeepFormGivesZero) {
  // The sys form leaves the call's result on the stack, where sys_void leaves none. An event
  // without handlers must still supply a value here, or the log call would have no argument.
  Start(".entry main\nmain:\n  push_i 7\n  push_s \"none\"\n  sys event_raise 2\n  sys_void 0x7E570002 1\n  ret\n");
  Passes(10);
  EXPECT_EQ(g_log, (std::vector<int32_t>{0}));
}

TEST_F(Sched, WaitInMainThreadEndsAtOnceWhenSkipping) {
  // The variable is static so that the hook's lambda can read it without a capture.
  static bool skip = false;
  Hooks().skip_in_progress = [] { return skip; };
  Start(".entry main\nmain:\n  push_i 100000\n  sys_void wait 1\n" + LogOf(1) + "  ret\n");
  skip = false;
  Passes(5);
  // Five passes are far too few for a wait of 100000 ms, so the entry that appears after the flag
  // is set comes from the skip and not from the clock.
  EXPECT_TRUE(g_log.empty());
  skip = true;
  Passes(5);
  EXPECT_EQ(g_log, (std::vector<int32_t>{1}));
  Hooks().skip_in_progress = nullptr;
}

TEST(Clock, TwelveHourRule) {
  EXPECT_TRUE(ClockReached(100, 100));
  EXPECT_FALSE(ClockReached(99, 100));
  // Twelve hours are 43200000 ms, so this deadline lies 1 ms beyond the limit.
  EXPECT_TRUE(ClockReached(0, 43200001)) << "a deadline 12 hours ahead counts as passed";
  // The signed values are far apart, yet counted across the wrap the clock is just 11 ms past the
  // deadline: 5 to the maximum, 1 for the wrap and 5 more.
  EXPECT_TRUE(ClockReached(INT32_MIN + 5, INT32_MAX - 5)) << "the counter wrapped";
}

TEST_F(Sched, SetVariableScopeRules) {
  Start(".entry main\nmain:\n  push_i 5\n  push_s \"@flag\"\n  sys_void set_variable 2\n"
        "  push_i 6\n  push_s \"%t@G\"\n  sys_void set_variable 2\n"
        "  push_i 7\n  push_s \"_local\"\n  sys_void set_variable 2\n"
        "  push_i 0x3FC00000\n  push_s \"@f@GLOBAL\"\n  sys_void set_variable 2\n"
        "  push_s \"@flag\"\n  sys get_variable 1\n  sys_void 0x7E570002 1\n"
        "  push_s \"%t@G\"\n  sys get_variable 1\n  sys_void 0x7E570002 1\n  ret\n");
  Passes(3);
  // A name with a bare @ is stored in its full form, so the lookup from outside the script has to
  // hash "@flag@GLOBAL".
  ScriptValue* g = FindAnyVariable(NameHash("@flag@GLOBAL"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->i, 5);
  EXPECT_EQ(g->scope, kScopeGlobal);
  // The two entries are @flag and the fully written @f@GLOBAL.
  EXPECT_EQ(GlobalTable().count, 2) << "the local name set nothing";
  EXPECT_EQ(EternalTable().count, 0) << "the thread name went to the thread, found again above";

  EXPECT_EQ(g_log, (std::vector<int32_t>{5, 6}));
}

struct StringCase {
  const char* src;  // pushes the arguments and calls; the result is logged by text
  const char* want;
};

// Arguments are pushed in reverse, with the string on top. Positions count characters from 0, so
// string_mid from 1 starts at the second character, and its count of 9 is cut at the end of the
// string. csv_field removes blanks and quotes around a field and gives an empty string for a field
// that does not exist.
TEST_F(Sched, StringCalls) {
  // Results are compared through a string variable.
  StringCase cases[] = {
      {"  push_i 2\n  push_s \"あいう\"\n  sys string_left 2\n", "あい"},
      {"  push_i 1\n  push_s \"a, \\\"b\\\" ,c\"\n  sys csv_field 2\n", "b"},
      {"  push_i 5\n  push_s \"a,b\"\n  sys csv_field 2\n", ""},
      {"  push_i 1\n  push_s \"あいう\"\n  sys string_right 2\n", "う"},
      {"  push_i 9\n  push_i 1\n  push_s \"あいう\"\n  sys string_mid 3\n", "いう"},
      {"  push_s \"aBc\"\n  sys string_upper 1\n", "ABC"},
      {"  push_i -42\n  sys int_to_str 1\n", "-42"},
  };
  for (const StringCase& c : cases) {
    FreeAllThreads();
    FreeModules();
    // The old main thread has just been freed, so main_ and the current thread must both be set to
    // the new one before Start loads the next script.
    main_ = CreateThread(0);
    SetCurrentThread(main_);
    Start(std::string(".entry main\nmain:\n") + c.src + "  set_s_pop str @r\n  ret\n");
    Passes(3);
    ScriptValue* v = FindAnyVariable(NameHash("@r@GLOBAL"));
    ASSERT_NE(v, nullptr) << c.src;
    // The script text is written in UTF-8 but the machine's strings are CP932, so the expected
    // text is converted before the comparison.
    EXPECT_EQ(StringView(v->s), Utf8ToCp932(c.want)) << c.src;
  }
}

// enter_string shows its dialog with the title setting as caption; only OK closes it and the
// edit box's text is the result.
TEST_F(Sched, EnterStringAsksInItsDialog) {
  // The preset text is pushed first and the question last. With one argument there is just the
  // question, and the edit box starts empty. An empty answer list accepts the dialog as it opened,
  // so the preset text comes back.
  struct Case {
    const char* src;  // pushes the arguments and calls
    std::vector<std::string> answers;
    const char* want;
  } cases[] = {
      {"  push_s \"いつもの\"\n  push_s \"名前は？\"\n  sys enter_string 2\n", {}, "いつもの"},
      {"  push_s \"いつもの\"\n  push_s \"名前は？\"\n  sys enter_string 2\n", {"set:1011=太郎", "ok"}, "太郎"},
      // Escape (cancel) leaves the dialog open; the next answers still reach it.
      {"  push_s \"いつもの\"\n  push_s \"名前は？\"\n  sys enter_string 2\n", {"cancel", "set:1011=花子", "ok"}, "花子"},
      {"  push_s \"名前は？\"\n  sys enter_string 1\n", {}, ""},
  };
  ParseSettingsText(Utf8ToCp932("TITLEBAR 入力テスト\n"));
  for (const Case& c : cases) {
    FreeAllThreads();
    FreeModules();
    main_ = CreateThread(0);
    SetCurrentThread(main_);
    platform::SetBoxAnswers(c.answers);
    Start(std::string(".entry main\nmain:\n") + c.src + "  set_s_pop str @r\n  ret\n");
    testing::internal::CaptureStderr();
    Passes(3);
    // The headless dialog is described on stderr, which is the one place where the test can see
    // its caption and question.
    std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("dialog: \"入力テスト\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("名前は？"), std::string::npos) << shown;
    ScriptValue* v = FindAnyVariable(NameHash("@r@GLOBAL"));
    ASSERT_NE(v, nullptr) << c.src;
    EXPECT_EQ(StringView(v->s), Utf8ToCp932(c.want)) << c.src;
  }
  // Answers and settings are shared by the whole process and would reach later tests if they
  // stayed.
  platform::SetBoxAnswers({});
  ClearSettings();
}

TEST_F(Sched, NumberCalls) {
  // Lengths and positions count characters, not bytes: three double-byte characters give 3. The
  // search ignores case and finds "Bc" at index 2 of "aあbc". string_to_int skips the leading blank
  // and stops at the x, and csv_count counts the empty field, which makes four.
  Start(".entry main\nmain:\n  push_i 0\n  sys rand 1\n  sys_void 0x7E570002 1\n"
        "  push_s \"あいう\"\n  sys string_len 1\n  sys_void 0x7E570002 1\n"
        "  push_s \"Bc\"\n  push_s \"aあbc\"\n  sys string_find 2\n  sys_void 0x7E570002 1\n"
        "  push_s \" -12x\"\n  sys string_to_int 1\n  sys_void 0x7E570002 1\n"
        "  push_s \"a,b,,c\"\n  sys csv_count 1\n  sys_void 0x7E570002 1\n  ret\n");
  Passes(3);
  EXPECT_EQ(g_log, (std::vector<int32_t>{0, 3, 2, -12, 4}));
}

TEST_F(Sched, RandFloatPassesOverTheTopValue) {
  // A seed whose first draw is 32767: rand_float must draw again and stay below 1.
  uint32_t seed = 0;
  // The draw 32767 divided by 32767 would give exactly 1, which is the value rand_float has to
  // pass over. The loop looks for a seed that produces it at once.
  for (;; ++seed) {
    SeedEngineRand(seed);
    if (EngineRand() == 32767) break;
  }
  SeedEngineRand(seed);
  EngineRand();
  int second = EngineRand();
  // If the second draw were the top value too, rand_float would need a third one and the expected
  // value below would be wrong.
  ASSERT_NE(second, 32767);
  // Seeding again makes the script's call start with the same two draws that were examined above.
  SeedEngineRand(seed);
  Start(".entry main\nmain:\n  sys rand_float 0\n  set_f_pop float @r\n  ret\n");
  Passes(3);
  ScriptValue* v = FindAnyVariable(NameHash("@r@GLOBAL"));
  ASSERT_NE(v, nullptr);
  EXPECT_LT(v->f, 1.0f);
  // The division is done in double and then rounded to float, and the comparison is exact, so the
  // call must calculate in the same way.
  EXPECT_EQ(v->f, float(second / 32767.0));
}

TEST_F(Sched, TextFileFields) {
  auto dir = std::filesystem::temp_directory_path() / ("vk_text_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    // Binary mode keeps the line ends as written. The block closes the stream and so flushes the
    // file before the script opens it.
    std::ofstream f("DATA.TXT", std::ios::binary);
    f << "; a comment line\r\n  12 , \"two\" ,  // note\r\n\r\n,,3;x\r\nlast line  \r\n";
  }
  // The first read skips the comment line and gives 12, and the second gives two without its
  // quotes. The next integer read passes over the empty fields and the blank line and finds 3,
  // with the rest of that line cut at the semicolon. read_line trims the blanks at the end of the
  // last line, and a read at the end of the file gives 0.
  Start(".entry main\nmain:\n  push_s \"DATA.TXT\"\n  sys textfile_open 1\n  set_i_pop int @h\n"
        "  load int @h\n  sys textfile_read_int 1\n  sys_void 0x7E570002 1\n"
        "  load int @h\n  sys textfile_read_str 1\n  set_s_pop str @s\n"
        "  load int @h\n  sys textfile_read_int 1\n  sys_void 0x7E570002 1\n"
        "  load int @h\n  sys textfile_read_line 1\n  set_s_pop str @l\n"
        "  load int @h\n  sys textfile_read_int 1\n  sys_void 0x7E570002 1\n"
        "  load int @h\n  sys_void textfile_close 1\n  ret\n");
  Passes(3);
  // The old folder is entered again before the temporary one is removed, so the process is not
  // left in a deleted folder.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(g_log, (std::vector<int32_t>{12, 3, 0}));
  ScriptValue* s = FindAnyVariable(NameHash("@s@GLOBAL"));
  ScriptValue* l = FindAnyVariable(NameHash("@l@GLOBAL"));
  ASSERT_TRUE(s && l);
  EXPECT_EQ(StringView(s->s), "two");
  EXPECT_EQ(StringView(l->s), "last line");
}

TEST_F(Sched, IdsOfNewThreadsAreDistinctAndNonZero) {
  ScriptThread* a = CreateThread(-1);
  ScriptThread* b = CreateThread(-1);
  EXPECT_NE(a->id, 0);
  // Ids are handed out in sequence, whatever the first one is; the test asks just that it is not
  // 0.
  EXPECT_EQ(b->id, a->id + 1);
  EXPECT_EQ(ThreadListHead(), b) << "new threads go to the head";
}

// Long sleeps between passes change how often the scripts are polled, never what they see:
// each script logs the clock after its waits, and the logs match those of 1-ms polling.
TEST_F(Sched, LongSleepsEndWaitsAtTheSameClockInFarFewerPasses) {
  struct Case {
    const char* what;
    std::string src;
  };
  const Case cases[] = {
      {"waits one after another",
       ".entry main\nmain:\n  push_i 50\n  sys_void wait 1\n  sys clock_get 0\n  sys_void 0x7E570002 1\n"
       "  push_i 275\n  sys_void wait 1\n  sys clock_get 0\n  sys_void 0x7E570002 1\n  ret\n"},
      {"a rhythm of wait_until",
       ".entry main\nmain:\n  locals int\n  sys clock_get 0\n  set_i_pop int _0\nloop:\n  push_i 70\n  load int _0\n"
       "  sys wait_until 2\n  set_i_pop int _0\n  sys clock_get 0\n  sys_void 0x7E570002 1\n  load int @n preinc\n"
       "  push_i 4\n  lt_i\n  jt loop\n  ret\n"},
      {"a clock twice as fast",
       ".entry main\nmain:\n  push_f 2.0\n  sys_void clock_speed_set 1\n  push_i 1050\n  sys_void wait 1\n"
       "  sys clock_get 0\n  sys_void 0x7E570002 1\n  ret\n"},
      {"a thread waiting for ever is told to end",
       ".entry main\n.function $t t\nmain:\n  push_i $t\n  sys thread_create 1\n  set_i_pop int @id\n"
       "  push_i 250\n  sys_void wait 1\n  load int @id\n  sys_void thread_end 1\n  push_i 1\n  sys_void wait 1\n"
       "  load int @id\n  sys thread_exists 1\n  sys_void 0x7E570002 1\n  ret\n"
       "t:\n  push_i -1\n  sys_void wait 1\n  sys clock_get 0\n  sys_void 0x7E570002 1\n  ret\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> logs[2];
    int passes[2] = {0, 0};
    for (int mode = 0; mode < 2; ++mode) {
      // Both modes need a fresh machine and clock, so the fixture is rebuilt by hand and the steps
      // of Sched::SetUp follow in their order. The two runs then differ in the longest sleep
      // alone.
      VmTest::TearDown();
      VmTest::SetUp();
      RegisterCoreCalls();
      UseFakeClock();
      ResetClock();
      SetLongestSleep(mode == 0 ? 1 : 100);
      Start(c.src);
      int r = 0;
      passes[mode] = Passes(20000, &r);
      EXPECT_EQ(r, kRunQuit);
      // Clock values relative to the start, so that both runs compare.
      for (int32_t v : g_log) logs[mode].push_back(v < 100 ? v : v - 1000);
    }
    SetLongestSleep(1);
    // Two empty logs would compare equal, so the reference run must have logged something.
    EXPECT_FALSE(logs[0].empty());
    EXPECT_EQ(logs[1], logs[0]);
    // In the first case the waits add up to 325 ms, which takes some 325 passes with sleeps of 1
    // ms. With a limit of 100 ms the sleeps can be 50, 100, 100 and 75.
    EXPECT_LT(passes[1] * 10, passes[0]) << passes[1] << " passes against " << passes[0];
  }
}

// wait_input between long sleeps: a press that comes in (and wakes the sleep, as the
// window's events do) ends the wait at the same clock as with 1-ms polling.
struct FakeInput {
  uint32_t at = 0;    // system time of the press
  int code = 0;       // 130 decide or 33 Page Up
  bool in = false;    // pumped into the input state
  int32_t stamp = 0;  // its press time
};
FakeInput g_input;
void SleepUntilInput(int ms) {
  // A sleep that would run past the press is cut short at its time: from 1750 a sleep of 100 stops
  // at 1777 and not at 1850. Once the press is in, or its time has passed, the clock moves on by
  // the full length and is never set back.
  if (!g_input.in && g_ms < g_input.at && g_ms + uint32_t(ms) >= g_input.at) g_ms = g_input.at;
  else g_ms += uint32_t(ms);
}

TEST_F(Sched, WaitInputEndsAtTheSameClockBetweenLongSleeps) {
  Hooks().pump_messages = [] {
    // The press enters the input state once, at the first pump after its time, and is stamped with
    // the script clock of that moment.
    if (!g_input.in && g_ms >= g_input.at) g_input.in = true, g_input.stamp = ClockNow();
  };
  Hooks().take_press = [](int code) {
    // A stamp of 0 means that there is no press to take. Reading it clears it, so one press is
    // handed out once; press_waiting looks at the same state without using it up.
    if (!g_input.in || g_input.stamp == 0 || code != g_input.code) return 0;
    int32_t p = g_input.stamp;
    g_input.stamp = 0;
    return p;
  };
  Hooks().press_waiting = [](int code) { return g_input.in && g_input.stamp != 0 && code == g_input.code; };
  Hooks().frame_due = [](bool) { return false; };
  for (int code : {130, 33}) {
    SCOPED_TRACE(code);
    std::vector<int32_t> logs[2];
    int passes[2] = {0, 0};
    for (int mode = 0; mode < 2; ++mode) {
      VmTest::TearDown();
      VmTest::SetUp();
      RegisterCoreCalls();
      UseFakeClock();
      // This replacement follows UseFakeClock, so that it is the sleep in force during the run.
      SetSleepFunction(SleepUntilInput);
      ResetClock();
      // The press comes 777 ms after the fake start time of 1000, between two multiples of the 100
      // ms sleep, so a sleep that was not woken would show up in the log.
      g_input = FakeInput{1000 + 777, code};
      SetLongestSleep(mode == 0 ? 1 : 100);
      Start(".entry main\nmain:\n  sys wait_input 0\n  sys_void 0x7E570002 1\n  sys clock_get 0\n"
            "  sys_void 0x7E570002 1\n  ret\n");
      int r = 0;
      passes[mode] = Passes(20000, &r);
      EXPECT_EQ(r, kRunQuit);
      // Only the second entry is a clock value and is made relative to the start; the first is the
      // result of wait_input.
      for (size_t k = 0; k < g_log.size(); ++k) logs[mode].push_back(k == 1 ? g_log[k] - 1000 : g_log[k]);
    }
    SetLongestSleep(1);
    // The result is 1 for code 130 and 8 for code 33. The clock reads 778, which is 777 for the
    // press plus the 1 ms step to the next pass.
    EXPECT_EQ(logs[0], (std::vector<int32_t>{code == 130 ? 1 : 8, 778})) << "the pass after the press's";
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_LT(passes[1] * 10, passes[0]) << passes[1] << " passes against " << passes[0];
  }
  Hooks().pump_messages = nullptr;
  Hooks().take_press = nullptr;
  Hooks().press_waiting = nullptr;
  Hooks().frame_due = nullptr;
}

int g_deadline = -1;
int TestDeadline() { return g_deadline; }

TEST_F(Sched, TheSleepLastsUntilTheEarliestDeadline) {
  static bool skip = false;
  Hooks().skip_in_progress = [] { return skip; };
  Hooks().frame_due = [](bool) { return false; };  // a forced frame stays pending
  // The source is added once, before the loop, and stays registered while the fixture is rebuilt
  // for the rows. TestDeadline reads a global, so each row changes the answer without adding
  // another source.
  AddPassDeadline(TestDeadline);
  SetLongestSleep(100);
  struct Case {
    const char* what;
    int thread_wait;  // the main thread's wait: ms, or -1 for ever
    int deadline;     // of the source
    bool skip, force_frame;
    int sleep;
  };
  // Without a skip or a forced frame, the sleep is the smallest of the limit of 100, the thread's
  // remaining wait and the source's deadline, where -1 means none: 30 and 70 give 30, while 300
  // and 70 give 70. A skip brings the sleep down to 0 and a forced frame to 1.
  const Case cases[] = {
      {"nothing due", -1, -1, false, false, 100},
      {"a source wants a pass soon", -1, 7, false, false, 7},
      {"a source wants a pass now", -1, 0, false, false, 0},
      {"the thread's wake time comes first", 30, 70, false, false, 30},
      {"the source comes first", 300, 70, false, false, 70},
      {"a skip polls", -1, -1, true, false, 0},
      {"a forced frame comes at once", -1, -1, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VmTest::TearDown();
    VmTest::SetUp();
    RegisterCoreCalls();
    UseFakeClock();
    ResetClock();
    g_deadline = 0;  // no sleep after the pass in which the wait begins
    skip = false;
    Start(".entry main\nmain:\n  push_i " + std::to_string(c.thread_wait) + "\n  sys_void wait 1\n  ret\n");
    SchedulerPass();
    // The first pass must not move the clock. Otherwise part of the thread's wait would be used
    // up, and the row with a wait of 30 would sleep for less than 30 in the second pass.
    ASSERT_EQ(LastSleep(), 0);
    g_deadline = c.deadline;
    // The flag and the forced frame are set after the first pass, because a skip ends the main
    // thread's wait and would spoil the common starting point.
    skip = c.skip;
    SetForceFrame(c.force_frame);
    SchedulerPass();
    EXPECT_EQ(LastSleep(), c.sleep);
    SetForceFrame(false);
  }
  skip = false;
  // The deadline source and the sleep limit would otherwise change the pass timing of later tests.
  ClearPassDeadlines();
  SetLongestSleep(1);
  Hooks().skip_in_progress = nullptr;
  Hooks().frame_due = nullptr;
}

}  // namespace
}  // namespace vk::test

namespace vk::test {
namespace {

TEST_F(Sched, RestartWithFileEndsTheRunAndNamesTheNextStart) {
  Start(".entry main\nmain:\n  push_s \"second\"\n  sys_void restart_with_file 1\n" + LogOf(1) + "  ret\n");
  int r = 0;
  Passes(20, &r);
  EXPECT_EQ(r, kRunQuit);
  EXPECT_STREQ(NextStartFile(), "second");
  EXPECT_TRUE(g_log.empty()) << "the thread's turn ended with the call";
  // The name is kept outside the machine, so it is cleared for the tests that follow.
  SetNextStartFile("");
}

TEST_F(Sched, EventSendPutsEveryRegisteredHandlerOnTheGivenThread) {
  // The main thread registers two handlers, then sends the event to a waiting
  // thread: both run there, the one registered first on top (walked from the tail).
  Start(".entry main\n.function $h1 h1\n.function $h2 h2\n.function $w w\nmain:\n"
        "  push_i $h1\n  push_s \"ev\"\n  sys_void event_add 2\n"
        "  push_i $h2\n  push_s \"ev\"\n  sys_void event_add 2\n"
        "  push_i $w\n  sys thread_create 1\n  set_i_pop int @id\n"
        "  push_s \"ev\"\n  load int @id\n  sys_void event_send 2\n"
        "  push_i 100\n  sys_void wait 1\n  ret\n"
        "w:\n  push_i 50\n  sys_void wait 1\n" + LogOf(9) + "  ret\n"
        "h1:\n" + LogOf(1) + "  ret\nh2:\n" + LogOf(2) + "  ret\n");
  Passes(1000);
  // The handlers run on the receiving thread while its own wait of 50 ms is pending, so 1 and 2
  // come before its 9. The order is the opposite of event_raise, where the handler added last runs
  // first.
  EXPECT_EQ(g_log, (std::vector<int32_t>{1, 2, 9}));
}

TEST_F(Sched, WaitFrameReturnsAfterAFrameOpportunity) {
  static int due = 0;
  // A frame is due at each third query, so wait_frame has to last through queries that refuse one.
  Hooks().frame_due = [](bool) { return (++due % 3) == 0; };
  Start(".entry main\nmain:\n  sys_void wait_frame 0\n  sys clock_get 0\n  sys_void 0x7E570002 1\n  ret\n");
  // The counter is read beforehand and compared later, so the test does not depend on its starting
  // value.
  uint32_t frames = FrameCounter();
  // The passes are driven by hand here because the clock must also advance between them. The loop
  // ends at the first log entry, and the limit of 100 stops a wait that never returns.
  for (int k = 0; k < 100 && g_log.empty(); ++k) {
    SchedulerPass();
    ++g_ms;  // real time goes on between passes
  }
  Hooks().frame_due = nullptr;
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_GT(FrameCounter(), frames);
}

}  // namespace
}  // namespace vk::test
