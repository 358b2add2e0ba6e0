// Tests of archive_mount and archive_release through the system-call dispatcher.
#include "core/machine.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/value.h"
#include "fixture.h"
#include "tests/common/calls.h"

namespace vk::test {
namespace {

// Script calls go through the dispatcher, so a current thread must exist and the resource calls be
// registered before Call is used. The threads are freed before the base class clears the resource
// state.
class CallsTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    SetSandboxMode(true);
    FreeAllThreads();
    SetCurrentThread(CreateThread(0));
    RegisterResourceSystemCalls();
  }
  void TearDown() override {
    FreeAllThreads();
    ResourceTest::TearDown();
  }
  static int32_t Call(const char* name, const std::string& arg) { return CallInt(name, {arg}); }
};

// Both calls return 0 whether or not they did something, as the release of nothing.arc shows, so
// their effect is checked through lookups and the mount count.
TEST_F(CallsTest, MountAndReleaseByFileName) {
  Arc("data.arc", 2, {{"x.png", "bare"}});
  Write("data9/x.png", "nine");
  EXPECT_EQ(Call("archive_mount", "data9.arc"), 0);
  ASSERT_EQ(MountResource("data", false), 1);
  EXPECT_EQ(Load("x.png"), "nine");
  Write("data9/y.png", "y");
  EXPECT_EQ(Call("archive_mount", "sub\\DATA9.ARC"), 0);  // the folder is scanned again
  EXPECT_TRUE(ResourceExists("y.png"));
  EXPECT_EQ(Call("archive_release", "c:/game/data9.arc"), 0);
  EXPECT_EQ(Load("x.png"), "bare");
  EXPECT_EQ(Call("archive_mount", "data9"), 0);
  EXPECT_EQ(Load("x.png"), "nine");  // at its old place, ahead of data
  EXPECT_EQ(MountCount(), 2);
  EXPECT_EQ(Call("archive_mount", ""), 0);
  // Mounting "." would scan the game folder itself and make this file visible, which is how a dot
  // name let through would show.
  Write("outside.png", "game folder");
  EXPECT_EQ(Call("archive_mount", "..."), 0);    // would be the name ".."
  EXPECT_EQ(Call("archive_mount", "..arc"), 0);  // would be the name "."
  EXPECT_FALSE(ResourceExists("outside.png"));
  EXPECT_EQ(Call("archive_release", "nothing.arc"), 0);
  EXPECT_EQ(MountCount(), 2);
}

// Only the last extension goes, so y.tar.arc keeps .tar. In the bytes 0x95 0x5C the second one
// belongs to a two-byte character and is no separator, although it equals a backslash.
TEST_F(CallsTest, MountNameDropsFolderAndExtension) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {{"data9.arc", "data9"}, {"a\\b\\voice2.arc", "voice2"}, {"x/y.tar.arc", "y.tar"},
               {"plain", "plain"},     {"\x95\x5C.arc", "\x95\x5C"},   {"dir\\", ""}};
  for (auto& c : cases) EXPECT_EQ(MountNameOf(c.text), c.name) << c.text;
}

}  // namespace
}  // namespace vk::test
