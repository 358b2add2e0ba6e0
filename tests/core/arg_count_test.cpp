// Tests of system calls given fewer arguments than they need: a report in development mode, defaults in the
// place of the missing arguments, one report for a waiting call however often it runs again.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "vm_fixture.h"

namespace vk::test {
namespace {

constexpr uint32_t kMax = 0x6CFC884A;   // max (a, b)
constexpr uint32_t kWait = 0xCF35F0E3;  // wait (ms)

std::vector<std::vector<int32_t>> g_calls;  // the arguments each run of a handler saw, and its argc
void RecordTwo(int argc) {
  g_calls.push_back({argc, ArgInt(0), ArgInt(1)});
  ReturnInt(7);
}
int g_wait_turns = 0;
void WaitThreeTurns(int argc) {
  g_calls.push_back({argc, ArgInt(0)});
  if (++g_wait_turns < 3) return WaitAgain();
  ReturnInt(0);
}

class ArgCount : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    UseFakeClock();
    RegisterSystemCall(kMax, RecordTwo);
    RegisterSystemCall(kWait, WaitThreeTurns, SystemCallKind::Waiting);
    g_calls.clear();
    g_wait_turns = 0;
    platform::SelectBackend("headless");
  }
  void TearDown() override {
    SetRunMode(RunMode::Release);
    VmTest::TearDown();
  }
  // Runs the source to its end in the mode given; the reports written meanwhile.
  std::string RunIn(RunMode mode, const std::string& src) {
    SetRunMode(mode);
    platform::SetBoxAnswers(std::vector<std::string>(8, "retry"));
    Start(src);
    testing::internal::CaptureStderr();
    for (int turn = 0; turn < 10 && main_->frames[0].code; ++turn)
      if (Run() != kRunYield) break;
    return testing::internal::GetCapturedStderr();
  }
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ArgCount, TooFewArgumentsAreReportedInDevelopmentMode) {
  struct Case {
    const char* pushes;
    int argc;
    RunMode mode;
    bool reported;
  } cases[] = {
      {"  push_i 5\n  push_i 9\n", 2, RunMode::Development, false},
      {"  push_i 3\n  push_i 5\n  push_i 9\n", 3, RunMode::Development, false},  // more is left to the call
      {"  push_i 9\n", 1, RunMode::Development, true},
      {"", 0, RunMode::Development, true},
      {"  push_i 9\n", 1, RunMode::Release, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pushes) + (c.mode == RunMode::Release ? " (release)" : ""));
    g_calls.clear();
    g_log.clear();
    std::string err = RunIn(c.mode, std::string(".entry main\nmain:\n") + c.pushes + "  sys max " +
                                         std::to_string(c.argc) + "\n  sys_void 0x7E570002 1\n  ret\n");
    EXPECT_EQ(Count(err, "max : 引数が足りません"), c.reported ? 1u : 0u) << err;
    if (c.reported) EXPECT_NE(err.find("（2 個必要なところに " + std::to_string(c.argc) + " 個）"), std::string::npos) << err;
    // The call itself runs either way, the missing arguments read as 0, and the script goes on with its result.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0][0], c.argc);
    EXPECT_EQ(g_calls[0][1], c.argc >= 1 ? 9 : 0);
    EXPECT_EQ(g_calls[0][2], c.argc >= 2 ? 5 : 0);
    EXPECT_EQ(g_log, std::vector<int32_t>{7});
  }
}

// A waiting call runs again on every turn until it is done: one mistake, one report.
TEST_F(ArgCount, AWaitingCallIsReportedOnce) {
  std::string err = RunIn(RunMode::Development,
                          ".entry main\nmain:\n  sys_void wait 0\n  sys_void wait 0\n  push_i 1\n  sys_void 0x7E570002 1\n  ret\n");
  EXPECT_EQ(g_wait_turns, 4);  // three turns for the first, then the second is done at once
  EXPECT_EQ(Count(err, "wait : 引数が足りません"), 2u) << err;
  EXPECT_EQ(g_log, std::vector<int32_t>{1});
}

}  // namespace
}  // namespace vk::test
