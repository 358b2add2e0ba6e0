// Tests of the system-call name table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

#include "core/startup.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "graphics/present.h"
#include "platform/platform.h"

namespace vk {
namespace {

TEST(SystemCallList, HasEveryHashOnceAndUniqueNames) {
  int n = 0;
  const SystemCallInfo* list = SystemCallList(&n);
  ASSERT_EQ(n, 452);
  std::set<uint32_t> hashes;
  std::set<std::string> names;
  for (int i = 0; i < n; ++i) {
    hashes.insert(list[i].hash);
    names.insert(list[i].name);
  }
  EXPECT_EQ(hashes.size(), 452u);
  EXPECT_EQ(names.size(), 452u);
}

TEST(SystemCallList, LookupBothWays) {
  const SystemCallInfo* p = FindSystemCallByName("debug_print");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->hash, 0xF3679C34u);
  EXPECT_STREQ(FindSystemCallByHash(0x253982F4u)->name, "msgbox_question_retrycancel");
  EXPECT_EQ(FindSystemCallByName("no_such_call"), nullptr);
}

// Every hash of the list reaches a handler once the engine has registered its calls (as start-up
// does), so no script call of the list meets "is not defined". In a child process: registering
// installs the engine's seams for good.
TEST(SystemCallListDeathTest, TheEngineHandlesEveryListedHash) {
  EXPECT_EXIT(
      {
        platform::SelectBackend("headless");
        ClearSystemCalls();
        RegisterEngineSystemCalls();
        StartGraphics();
        int n = 0;
        const SystemCallInfo* list = SystemCallList(&n);
        std::string missing;
        for (int i = 0; i < n; ++i)
          if (!HasSystemCall(list[i].hash)) missing += std::string(list[i].name) + " ";
        std::fprintf(stderr, "missing: [%s]\n", missing.c_str());
        std::fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "missing: \\[\\]");
}

}  // namespace
}  // namespace vk
