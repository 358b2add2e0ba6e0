// Tests of the system-call name table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/syscall.h"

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

}  // namespace
}  // namespace vk
