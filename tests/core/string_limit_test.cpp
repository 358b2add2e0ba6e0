// Tests of the longest script string: a longer result is memory running out, never a cut or a 2 GB block.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <string_view>

#include "core/value.h"
#include "vm_fixture.h"

namespace vk::test {
namespace {

struct LimitCall {
  std::string caption;
  size_t length = 0;
  int count = 0;
};
LimitCall g_limit;
void RecordLimit(const char* caption, size_t length) {
  g_limit.caption = caption;
  g_limit.length = length;
  ++g_limit.count;
}

// Address room for texts as long as the limit; untouched pages cost no memory, and a refused
// concatenation never reads them.
class BigText {
 public:
  BigText() {
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
  }
  ~BigText() {
    if (base_) munmap(const_cast<char*>(base_), size_);
  }
  std::string_view View(size_t n) const { return std::string_view(base_, n); }
  bool ok() const { return base_ != nullptr; }

 private:
  size_t size_ = size_t(kMaxStringLength) + 4096;
  const char* base_ = nullptr;
};

class StringLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    g_limit = LimitCall();
    SetStringLimitHandler(RecordLimit);
  }
  void TearDown() override { SetStringLimitHandler(nullptr); }
};

TEST_F(StringLimit, ALongerConcatenationIsMemoryRunningOut) {
  BigText big;
  ASSERT_TRUE(big.ok());
  const size_t limit = size_t(kMaxStringLength);
  struct Case {
    size_t a, b;
  } cases[] = {{limit, 1}, {1, limit}, {limit / 2 + 1, limit / 2}, {limit, limit}};
  for (const Case& c : cases) {
    g_limit = LimitCall();
    StringObject* s = NewStringConcat(big.View(c.a), big.View(c.b));
    EXPECT_EQ(g_limit.count, 1) << c.a << "+" << c.b;
    EXPECT_EQ(g_limit.caption, "malloc");
    EXPECT_EQ(g_limit.length, c.a + c.b);
    // Only a handler that returns sees a result, and it is an empty string, not a cut one.
    EXPECT_EQ(s->length, 1);
    EXPECT_EQ(StringView(s), "");
    ReleaseString(s);
  }
  // Appending in place refuses too and leaves the string as it was.
  StringObject* s = NewString("abc");
  EXPECT_EQ(AppendToString(s, big.View(limit - 2)), nullptr);
  EXPECT_EQ(StringView(s), "abc");
  ReleaseString(s);
  // Short strings are not affected.
  s = NewStringConcat("ab", "cd");
  EXPECT_EQ(StringView(s), "abcd");
  EXPECT_EQ(g_limit.count, 1);
  ReleaseString(s);
}

class StringLimitVm : public VmTest {};

// A script that adds a string to itself: the doubling passes the limit within 24 rounds, and the engine shows
// its memory box and ends (exit status -1) instead of going on to build blocks of gigabytes.
TEST_F(StringLimitVm, AScriptDoublingAStringEndsAsOutOfMemory) {
  Start(
      ".entry main\nmain:\n  locals str int\n  push_s \"abcdefghijklmnopq\"\n  set_s_pop str _0\n"
      "loop:\n  load str _0\n  add_set_s_pop str _0\n"
      "  load int _1 preinc\n  push_i 24\n  lt_i\n  jt loop\n  ret\n");
  EXPECT_EXIT(Run(), ::testing::ExitedWithCode(255), "malloc: a script string of 285212672 bytes is past the limit");
}

}  // namespace
}  // namespace vk::test
