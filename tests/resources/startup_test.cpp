// Tests of the start-up mount sequence, the run-mode decision and the hard-disk cache.
#include "fixture.h"

namespace vk::test {
namespace {

using StartupTest = ResourceTest;

// A family has 13 names, 12 down to 1 and then the bare one, so family k starts at index 13k. Two
// families make the 26 names of the first phase and five the 65 of the second; slowdata, third in
// its phase, starts at 26.
TEST_F(StartupTest, FamiliesCountDownAndEndWithTheBareName) {
  std::vector<std::string> a = StartupMountNames(1), b = StartupMountNames(2);
  ASSERT_EQ(a.size(), 26u);
  EXPECT_EQ(a[0], "update12");
  EXPECT_EQ(a[11], "update1");
  EXPECT_EQ(a[12], "update");
  EXPECT_EQ(a[13], "fastdata12");
  EXPECT_EQ(a[25], "fastdata");
  ASSERT_EQ(b.size(), 65u);
  EXPECT_EQ(b[0], "scenario12");
  EXPECT_EQ(b[13], "data12");
  EXPECT_EQ(b[26], "slowdata12");
  EXPECT_EQ(b[39], "stream12");
  EXPECT_EQ(b[52], "voice12");
  EXPECT_EQ(b[64], "voice");
}

// Only a folder mounted in the first phase means Development. The .keep file is skipped as a
// hidden name, so that update folder counts as empty and the archive alone leaves the mode at
// Release.
TEST_F(StartupTest, RunModeFollowsTheFirstPhase) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // files written below the game folder
    bool archive;
    RunMode mode;
  } cases[] = {
      {"nothing", {}, false, RunMode::Release},
      {"archives only", {}, true, RunMode::Release},
      {"an empty update folder", {"update/.keep"}, true, RunMode::Release},
      {"a fastdata folder with a file", {"fastdata/a.vko"}, true, RunMode::Development},
      {"a data folder is not in the first phase", {"data/a.vko"}, false, RunMode::Release},
  };
  for (auto& c : cases) {
    ClearResourceState();
    // Removing the root also removes the current folder of the process, so it has to be entered
    // again after it is made anew; relative lookups would fail otherwise.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::filesystem::current_path(root);
    for (auto& f : c.folders) Write(f, "x");
    if (c.archive) Arc("update2.arc", 2, {{"a.vko", "x"}});
    EXPECT_EQ(RunModeFromPhaseA(MountStartupPhaseA()), c.mode) << c.what;
  }
}

// a.png shows that the family order outranks the kind of mount: the update archive beats the
// fastdata folder. Phase B mounts the stream family as sound-only, so pic.png exists but has size
// 0.
TEST_F(StartupTest, UpdateBeatsEverythingAndStreamsAreSoundOnly) {
  Arc("update.arc", 2, {{"a.png", "update"}});
  Write("fastdata/a.png", "fast");
  Write("fastdata/b.png", "fast b");
  Write("scenario3/b.png", "scenario");
  Write("stream/pic.png", "stream pic");
  Write("voice1/v.ogg", "voice1");
  Arc("voice.arc", 2, {{"v.ogg", "voice"}});
  EXPECT_TRUE(MountStartupPhaseA());
  MountStartupPhaseB();
  EXPECT_EQ(Load("a.png"), "update");
  EXPECT_EQ(Load("b.png"), "fast b");
  EXPECT_EQ(Load("v.ogg"), "voice1");
  EXPECT_EQ(ResourceSize("pic.png"), 0u);
  EXPECT_TRUE(ResourceExists("pic.png"));
  // Registration order is the mount order of the table.
  std::vector<std::string> order;
  for (int i = 0; i < MountCount(); ++i) order.push_back(MountAt(i)->name);
  // Names without a folder or archive leave no record: of the 91 names tried, these six remain.
  EXPECT_EQ(order, (std::vector<std::string>{"update", "fastdata", "scenario3", "stream", "voice1", "voice"}));
}

// The archive is deleted between the two phases, so a.png is asked for by existence only; its
// contents could no longer be read. The count stays 2 because mounting a name again reuses its
// record.
TEST_F(StartupTest, SecondFirstPhaseKeepsArchivesAndRescansFolders) {
  Arc("update.arc", 2, {{"a.png", "a"}});
  Write("fastdata/one.png", "1");
  MountStartupPhaseA();
  Write("fastdata/two.png", "2");
  std::filesystem::remove(root + "/update.arc");  // kept: its table is in memory
  MountStartupPhaseA();
  EXPECT_TRUE(ResourceExists("two.png"));
  EXPECT_TRUE(ResourceExists("a.png"));
  EXPECT_EQ(MountCount(), 2);
}

// A line is cut at the first ; or //, then blanks and control characters are trimmed from both
// ends. 0x7F is kept, and so is the CP932 lead byte 0x82, which a signed char comparison with the
// blank would take for a control character.
TEST_F(StartupTest, CacheFileLineRules) {
  struct Case {
    const char* line;
    const char* clean;
  } cases[] = {
      {"  /var/cache/game  \r\n", "/var/cache/game"},
      {"D:\\cache ; comment", "D:\\cache"},
      {"D:\\cache // comment", "D:\\cache"},
      {"; only a comment", ""},
      {"\t\x01 x\x7F \x01", "x\x7F"},
      {"\x82\xA0 kana", "\x82\xA0 kana"},
      {"a//b;c", "a"},
  };
  for (auto& c : cases) EXPECT_EQ(CleanCacheLine(c.line), c.clean) << c.line;

  // Comment lines and blank lines do not count towards the three asked for, so the path in the
  // fourth line comes back first.
  Write("fastread.txt", "; cache\n\n   \n" + root + "/hdd // the cache\nsecond\nthird line\n");
  EXPECT_EQ(ReadCacheFileLines(3), (std::vector<std::string>{root + "/hdd", "second", "third line"}));
  // With both files present, fastread.inf is read and fastread.txt ignored.
  Write("fastread.inf", "inf first\n");
  EXPECT_EQ(ReadCacheFileLines(3), (std::vector<std::string>{"inf first"}));
}

// The cache is kept when it lies on another device and the game's medium is read-only or
// removable. Sharing the device rules it out whatever the other two facts say.
TEST_F(StartupTest, CacheIsKeptOnlyFromSlowOrFixedMediaElsewhere) {
  struct Case {
    CacheDriveFacts facts;
    bool keep;
  } cases[] = {
      {{true, true, true}, false},  {{false, false, false}, false}, {{false, true, false}, true},
      {{false, false, true}, true}, {{false, true, true}, true},    {{true, false, false}, false},
  };
  for (auto& c : cases)
    EXPECT_EQ(CacheDirectoryUsable(c.facts), c.keep)
        << c.facts.same_device << c.facts.game_read_only << c.facts.game_removable;
  // The scratch folder and its sub-folder lie on one writable file system.
  Write("hdd/x", "");
  // Whether the medium is removable depends on the machine running the test, so that fact is not
  // checked.
  CacheDriveFacts here = QueryCacheDriveFacts(root, root + "/hdd");
  EXPECT_TRUE(here.same_device);
  EXPECT_FALSE(here.game_read_only);
}

TEST_F(StartupTest, ApplyingTheCacheMakesSavedataAndReturnsTheText) {
  EXPECT_EQ(ApplyHardDiskCache(), "");
  // The line names folders that do not exist yet and uses backslashes: the returned text keeps
  // them as written, while the folders are made with savedata inside.
  Write("fastread.inf", root + "\\hdd\\game ; where the cache lives\n");
  EXPECT_EQ(ApplyHardDiskCache(), root + "\\hdd\\game");
  EXPECT_TRUE(std::filesystem::is_directory(root + "/hdd/game/savedata"));
  // Same file system as the game folder: the cache is not used.
  EXPECT_EQ(CacheDirectory(), "");
  EXPECT_EQ(BasePrefix(), "");
}

// Sets the cache folder directly, since ApplyHardDiskCache would refuse one on the game's own file
// system. The source archive gets a fixed time, 1700000000.5 s, against which the tests date the
// copy.
class CacheCopyTest : public ResourceTest {
 protected:
  std::string target;
  void SetUp() override {
    ResourceTest::SetUp();
    Write("hdd/savedata/.keep", "");
    SetCacheDirectory(root + "/hdd");
    Arc("data.arc", 2, {{"a.png", "first"}});
    SetTime(root + "/data.arc", 1700000000, 500000000);
    target = root + "/hdd/data.arc";
  }
  // Reads the copy afresh at every call; a missing file gives an empty string.
  std::string Target() {
    std::ifstream in(target, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The copy takes over the source's time down to the nanosecond, so the second call finds the two
// equal and neither copies nor speaks.
TEST_F(CacheCopyTest, NewCopyKeepsTheSourceTime) {
  CacheArchiveCopy("data");
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], Sjis("[data]が新規に作成されました。キャッシュします"));
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
  CacheArchiveCopy("data");
  EXPECT_EQ(g_notices.size(), 1u);  // current now
}

TEST_F(CacheCopyTest, CacheNoticesAreInformationBoxes) {
  SetResourceBoxes(nullptr);  // the engine's own boxes
  testing::internal::CaptureStderr();
  CacheArchiveCopy("data");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("box: ok/info \""), std::string::npos) << err;
  // Box texts are CP932 but the headless box prints UTF-8, so the literal is searched for without
  // Sjis.
  EXPECT_NE(err.find("[data]が新規に作成されました。キャッシュします"), std::string::npos) << err;
}

// A copy is renewed only when it is older than the source by more than 2500 units of 100 ns. From
// .499750000 to .500000000 are 250000 ns, just 2500 units, and the copy stays; 100 ns more and it
// is replaced.
TEST_F(CacheCopyTest, FreshnessMarginOf2500Units) {
  struct Case {
    long target_ns;  // target time; the source is at .500000000
    bool copied;
  } cases[] = {
      {500000000, false},  // equal
      {600000000, false},  // later
      {499750000, false},  // older by exactly 2500 units (250 us)
      {499749900, true},   // older by 2501 units
      {0, true},
  };
  for (auto& c : cases) {
    std::ofstream(target, std::ios::binary) << "stale";
    // The time is set after the file is written, because writing would change it again.
    SetTime(target, 1700000000, c.target_ns);
    g_notices.clear();
    CacheArchiveCopy("data");
    EXPECT_EQ(Target() != "stale", c.copied) << c.target_ns;
    EXPECT_EQ(g_notices.size(), c.copied ? 1u : 0u) << c.target_ns;
    // EXPECT_EQ lets the test run on after a failure, so the list is checked before its first
    // entry is read.
    if (c.copied && !g_notices.empty()) {
      EXPECT_EQ(g_notices[0], Sjis("[data]が更新されました。キャッシュします"));
    }
  }
}

// The altered copy is dated later than the source and would pass as current by time alone. The
// flag forces a new copy, announced as newly created although a file was there.
TEST_F(CacheCopyTest, DiscardFlagCopiesAgain) {
  CacheArchiveCopy("data");
  std::ofstream(target, std::ios::binary) << "tampered";
  SetTime(target, 1800000000, 0);
  SetDiscardCache(true);
  g_notices.clear();
  CacheArchiveCopy("data");
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], Sjis("[data]が新規に作成されました。キャッシュします"));
  EXPECT_NE(Target(), "tampered");
}

// A copy without its source is deleted, so the third call finds neither file and stays silent, as
// it does for slowdata, which never existed.
TEST_F(CacheCopyTest, LostOriginalClearsTheCopy) {
  CacheArchiveCopy("data");
  std::filesystem::remove(root + "/data.arc");
  g_notices.clear();
  CacheArchiveCopy("data");
  ASSERT_EQ(g_notices.size(), 1u);
  EXPECT_EQ(g_notices[0], Sjis("[data]のオリジナルファイルが開けません。キャッシュを消去します"));
  EXPECT_FALSE(std::filesystem::exists(target));
  g_notices.clear();
  CacheArchiveCopy("data");  // neither file: nothing to say
  EXPECT_TRUE(g_notices.empty());
  CacheArchiveCopy("slowdata");
  EXPECT_TRUE(g_notices.empty());
}

// The test makes no copy itself, so phase B must have made it before mounting. data.arc also lies
// in the game folder, and the path shows that the copy under the base prefix was taken.
TEST_F(CacheCopyTest, SecondPhaseMountsTheCachedCopyFirst) {
  SetBasePrefix(root + "/hdd");
  MountStartupPhaseB();
  ASSERT_GE(MountCount(), 1);
  EXPECT_EQ(MountAt(0)->path, target);
  EXPECT_EQ(Load("a.png"), "first");
}

TEST_F(CacheCopyTest, NothingHappensWithoutACacheDirectory) {
  SetCacheDirectory("");
  CacheArchiveCopy("data");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(g_notices.empty());
}

}  // namespace
}  // namespace vk::test
