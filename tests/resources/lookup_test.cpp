// Tests of the lookup by plain name: mount order, loose files, skip rules, the query differences and Linux names.
#include "fixture.h"

namespace vk::test {
namespace {

using LookupTest = ResourceTest;

// The update family is mounted by phase A and data by phase B, and the first mount holding a name
// answers, so the folder's copy hides the archive's. Phase A returns true because update3 is a
// loose folder with a file in it.
TEST_F(LookupTest, UpdateFolderOverridesDataArchive) {
  Write("update3/bg/bg01.png", "update");
  Arc("data.arc", 2, {{"bg01.png", "archive"}});
  EXPECT_TRUE(MountStartupPhaseA());
  MountStartupPhaseB();
  EXPECT_EQ(Load("bg01.png"), "update");
}

// Each family is tried from 12 down to the bare name, so the search order is data2, data1, data.
// a.png is in all three and comes from data2, b.png falls through to data1 and c.png to data.
TEST_F(LookupTest, HigherFamilyNumberWins) {
  Arc("data1.arc", 1, {{"a.png", "one"}, {"b.png", "only one"}});
  Arc("data2.arc", 2, {{"a.png", "two"}});
  Arc("data.arc", 2, {{"a.png", "bare"}, {"c.png", "bare c"}});
  EXPECT_FALSE(MountStartupPhaseA());
  MountStartupPhaseB();
  EXPECT_EQ(Load("a.png"), "two");
  EXPECT_EQ(Load("b.png"), "only one");
  EXPECT_EQ(Load("c.png"), "bare c");
}

// The game folder itself is no place of search, only mounts and the base prefix are. TryFfopen
// reports the miss with null, while Ffopen shows the retry box, whose test version throws and so
// ends the loop.
TEST_F(LookupTest, FileInTheGameFolderIsNotFound) {
  Write("start.vko", "loose");
  Write("data/other.png", "x");
  MountResource("data", false);
  EXPECT_EQ(TryFfopen("start.vko", "rb"), nullptr);
  EXPECT_FALSE(ResourceExists("start.vko"));
  EXPECT_THROW(Ffopen("start.vko", "rb"), RetryBoxShown);
  ASSERT_EQ(g_retry_boxes.size(), 1u);
  EXPECT_EQ(g_retry_boxes[0], Sjis("Ffopen : ファイル[start.vko]の読み込みで失敗しました"));
}

TEST_F(LookupTest, EngineBoxEndsTheEndlessRetry) {
  // The engine's own box: without a player it ends up answering Cancel.
  SetResourceBoxes(nullptr);
  // EXPECT_EXIT runs the call in a child process, so the exit with status 255 does not end the
  // test program.
  EXPECT_EXIT(Ffopen("missing.png", "rb"), testing::ExitedWithCode(255), "");
}

TEST_F(LookupTest, FfopenRetriesUntilTheFileAppears) {
  Write("cache/other.png", "");
  SetBasePrefix(root + "/cache");
  // g_on_retry is a plain function pointer, so its lambda cannot capture; the path reaches it
  // through this static pointer instead.
  static std::string* made;
  std::string path = root + "/cache/late.png";
  made = &path;
  // The hook runs inside the box, before Ffopen tries again. Box 1 changes nothing, box 2 creates
  // the file and the third try opens it, hence two boxes. The limit of 5 turns an endless loop
  // into a failed test.
  g_on_retry = [] {
    if (g_retry_boxes.size() == 2) std::ofstream(*made) << "late";
    if (g_retry_boxes.size() > 5) throw RetryBoxShown{};
  };
  EXPECT_EQ(Take(Ffopen("late.png", "rb")), "late");
  EXPECT_EQ(g_retry_boxes.size(), 2u);
}

// Size and time queries drop the folder part and look up bg01.png, while Ffopen, ResourcePath and
// ResourceExists take the name whole, which no mount can match. Both kinds of slash count as
// separators.
TEST_F(LookupTest, FolderPartFailsInFfopenButNotInSize) {
  Write("data/bg01.png", "12345");
  MountResource("data", false);
  EXPECT_THROW(Ffopen("sub\\bg01.png", "rb"), RetryBoxShown);
  EXPECT_EQ(ResourceSize("sub\\bg01.png"), 5u);
  EXPECT_NE(ResourceTime("sub/bg01.png"), 0u);
  std::string path;
  EXPECT_FALSE(ResourcePath("sub\\bg01.png", path));
  EXPECT_FALSE(ResourceExists("sub/bg01.png"));
  EXPECT_TRUE(ResourceExists("bg01.png"));
}

// Extensions are compared without regard to case, as run.BAT shows, but the backup rule is not:
// Backup is scanned, while folders holding the lower-case word are skipped. A skipped folder hides
// the files in it, too.
TEST_F(LookupTest, ScanSkipsHiddenToolAndBackupFiles) {
  struct Case {
    const char* file;
    bool found;
  } cases[] = {
      {"a.png", true},
      {"noext", true},
      {"deep/er/b.png", true},
      {"Backup/c.png", true},
      {"notes.txt", false},
      {"run.BAT", false},
      {"x.log", false},
      {"game.exe", false},
      {"s.vks", false},
      {"h.vkh", false},
      {"t.db", false},
      {"l.lnk", false},
      {"backup_old/d.png", false},
      {"my backup/e.png", false},
      {"debuginfo/f.png", false},
      {"DebugInfo/g.png", false},
      {"MDB/h.png", false},
      {".hidden.png", false},
      {".git/i.png", false},
      {"dots./j.png", false},
  };
  for (auto& c : cases) Write(std::string("data/") + c.file, "x");
  ASSERT_EQ(MountResource("data", false), 0);
  // Mounts are searched by bare name, so the folder part is cut off first. The bare names in the
  // table are all different, so one case cannot answer for another.
  for (auto& c : cases) EXPECT_EQ(ResourceExists(std::string(BareName(c.file)).c_str()), c.found) << c.file;
}

// The extension picks the order of search: .ogg asks the mounts before the base prefix, .png the
// other way round. only.wav is in no mount and is still found loose.
TEST_F(LookupTest, SoundsPreferMountsPicturesPreferLooseFiles) {
  Arc("voice.arc", 2, {{"v001.ogg", "arc voice"}, {"face.png", "arc face"}});
  Write("cache/v001.ogg", "loose voice");
  Write("cache/face.png", "loose face");
  Write("cache/only.wav", "loose only");
  SetBasePrefix(root + "/cache");
  MountResource("voice", true);
  EXPECT_EQ(Load("v001.ogg"), "arc voice");
  EXPECT_EQ(Load("face.png"), "loose face");
  EXPECT_EQ(Load("only.wav"), "loose only");
  std::string path;
  ASSERT_TRUE(ResourcePath("v001.OGG", path));
  // An archived resource has no file of its own, so its path is that of the archive.
  EXPECT_EQ(path, root + "/voice.arc");
  ASSERT_TRUE(ResourcePath("face.png", path));
  EXPECT_EQ(path, root + "/cache/face.png");
}

TEST_F(LookupTest, SoundOnlyFolderHidesOtherSizes) {
  Write("voice/pic.png", "picture");
  Write("voice/v.wav", "wave");
  ASSERT_EQ(MountResource("voice", true), 0);
  EXPECT_EQ(ResourceSize("pic.png"), 0u);
  // Load would stop after ResourceSize bytes, here 0, so the stream is read to its end instead.
  EXPECT_EQ(Take(Ffopen("pic.png", "rb")), "picture");
  EXPECT_EQ(ResourceSize("v.wav"), 4u);
  // A sound-only archive still answers sizes.
  Arc("stream.arc", 2, {{"pic2.png", "pic"}});
  ASSERT_EQ(MountResource("stream", true), 1);
  EXPECT_EQ(ResourceSize("pic2.png"), 3u);
}

TEST_F(LookupTest, TimeComesFromFilesNeverFromArchives) {
  Arc("data.arc", 2, {{"a.png", "a"}});
  Write("update/b.png", "b");
  // 123456789 ns is not a whole number of 100 ns units: the expected value keeps 1234567 units and
  // drops the last 89 ns.
  SetTime(root + "/update/b.png", 1000000000, 123456789);
  MountResource("update", false);
  MountResource("data", false);
  EXPECT_EQ(ResourceTime("a.png"), 0u);
  EXPECT_TRUE(ResourceExists("a.png"));
  // 2001-09-09 01:46:40.1234567 UTC in 100 ns units since 1601.
  EXPECT_EQ(ResourceTime("b.png"), (1000000000ull + 11644473600ull) * 10000000ull + 1234567ull);
  // The Unix epoch lies 11644473600 s after 1601, which times 10000000 units per second gives this
  // number.
  EXPECT_EQ(WindowsFileTime(0, 0), 116444736000000000ull);
}

// MountResource returns 0 for a folder, 1 for an archive and -1 when it finds neither.
TEST_F(LookupTest, RemountRescansReleaseKeepsThePlace) {
  Write("data9/x.png", "nine");
  Arc("data.arc", 2, {{"x.png", "bare"}, {"y.png", "bare y"}});
  ASSERT_EQ(MountResource("data9", false), 0);
  ASSERT_EQ(MountResource("data", false), 1);
  EXPECT_FALSE(ResourceExists("new.png"));
  Write("data9/new.png", "new");
  EXPECT_EQ(MountResource("DATA9", false), 0);  // a folder mount scans again
  EXPECT_EQ(Load("new.png"), "new");

  // An archive already loaded is left as it is until it is released.
  Arc("data.arc", 2, {{"z.png", "changed"}});
  EXPECT_EQ(MountResource("data", false), 1);
  EXPECT_FALSE(ResourceExists("z.png"));
  // Only the release drops the table held in memory; the next mount then reads the changed archive
  // from disk.
  ReleaseMount("data");
  EXPECT_FALSE(ResourceExists("y.png"));
  EXPECT_EQ(MountResource("data", false), 1);
  EXPECT_EQ(Load("z.png"), "changed");
}

TEST_F(LookupTest, ReleasedMountComesBackAtItsOldPlace) {
  // The first mount wins; released and mounted again, it is ahead of the later one once more.
  Write("data9/x.png", "nine");
  Arc("data.arc", 2, {{"x.png", "bare"}});
  ASSERT_EQ(MountResource("data9", false), 0);
  ASSERT_EQ(MountResource("data", false), 1);
  EXPECT_EQ(Load("x.png"), "nine");
  ReleaseMount("data9");
  EXPECT_EQ(Load("x.png"), "bare");
  // If data9 were registered anew it would stand behind data, and x.png would still read "bare".
  ASSERT_EQ(MountResource("data9", false), 0);
  EXPECT_EQ(Load("x.png"), "nine");
}

// The scan skips .hidden, so the folder counts as empty and there is no archive to fall back on.
TEST_F(LookupTest, FailedMountLeavesNoRecord) {
  Write("data/sub/.hidden", "x");  // a folder without visible files
  EXPECT_EQ(MountResource("data", false), -1);
  EXPECT_EQ(MountResource("nothing", false), -1);
  EXPECT_EQ(MountCount(), 0);
}

TEST_F(LookupTest, NamesMatchWithoutRegardToCase) {
  Write("data/bg01.png", "lower");
  Write("data/UPPER.PNG", "upper");
  Write("Data2/Mixed.Png", "mixed");
  MountResource("data", false);
  MountResource("data2", false);  // the folder's own spelling differs too
  EXPECT_EQ(Load("BG01.PNG"), "lower");
  EXPECT_EQ(Load("upper.png"), "upper");
  EXPECT_EQ(Load("mixed.PNG"), "mixed");
  std::string path;
  ASSERT_TRUE(ResourcePath("UPPER.png", path));
  // The path carries the spelling found on disk, not the one asked for, since Linux could not open
  // it otherwise.
  EXPECT_EQ(path, root + "/data/UPPER.PNG");
  Arc("DATA3.ARC", 1, {{"q.png", "q"}});
  EXPECT_EQ(MountResource("data3", false), 1);
}

// In CP932 the second byte of a character may equal an ASCII one. Cutting 表.png at 0x5C as if it
// were a backslash would leave .png, and lower-casing ア (0x83 0x41) byte by byte would give 0x83
// 0x61, which is ヂ.
TEST_F(LookupTest, JapaneseNamesOnDiskMatchCp932Names) {
  Write("data/背景.png", "haikei");
  Write("data/表.png", "omote");       // trail byte 0x5C
  Write("data/ソ.png", "so");          // 0x83 0x5C as well
  Write("data/アイコン.PNG", "icon");  // trail bytes in A-Z
  MountResource("data", false);
  EXPECT_EQ(Load(Sjis("背景.png").c_str()), "haikei");
  EXPECT_EQ(Load(Sjis("表.png").c_str()), "omote");
  EXPECT_EQ(Load(Sjis("ソ.png").c_str()), "so");
  EXPECT_EQ(Load(Sjis("アイコン.png").c_str()), "icon");
  EXPECT_FALSE(ResourceExists(Sjis("表表.png").c_str()));
}

// Under the base prefix a folder part is allowed. Prefix and name are both matched to the disk
// without regard to case, with backslashes as separators.
TEST_F(LookupTest, LooseJapaneseAndMixedCaseNamesUnderThePrefix) {
  Write("Cache/SaveData/背景.PNG", "loose");
  SetBasePrefix(root + "\\cache");
  EXPECT_EQ(Take(Ffopen(Sjis("savedata\\背景.png").c_str(), "rb")), "loose");
}

// The folder savedata has the wanted name but cannot be read as a file, so the search must go on
// to the mounts. The prefix ends in a slash here, and the resulting path still has just one.
TEST_F(LookupTest, FoldersUnderThePrefixAreNoFiles) {
  Write("cache/savedata/x", "");
  Write("data/savedata", "file in a mount");
  SetBasePrefix(root + "/cache/");
  MountResource("data", false);
  EXPECT_EQ(Load("savedata"), "file in a mount");
  std::string path;
  ASSERT_TRUE(ResourcePath("SaveData", path));
  EXPECT_EQ(path, root + "/data/savedata");
  ASSERT_TRUE(ResourcePath("SAVEDATA\\X", path));
  EXPECT_EQ(path, root + "/cache/savedata/x");
}

TEST_F(LookupTest, DuplicateNamesAskAndTheFirstWins) {
  Write("data/a/x.png", "first");
  Write("data/b/X.PNG", "second");
  // The box must return for the scan to finish; the default one would throw out of MountResource.
  g_retry_throws = false;
  ASSERT_EQ(MountResource("data", false), 0);
  ASSERT_EQ(g_retry_boxes.size(), 1u);
  std::string expected =
      Sjis("ファイル[ X.PNG ]が[ ") + root + "/data/a" + Sjis(" ]と[ ") + root + "/data/b" + Sjis(" ]に存在します");
  EXPECT_EQ(g_retry_boxes[0], expected);
  EXPECT_EQ(Load("x.png"), "first");
  std::string path;
  ASSERT_TRUE(ResourcePath("x.png", path));
  EXPECT_EQ(path, root + "/data/a/x.png");
}

// Each thread remounts the update folder halfway, so its scan runs while the others look up and
// read. Failures are counted in an atomic and checked once all threads have joined.
TEST_F(LookupTest, ConcurrentReadersShareTheLayer) {
  Arc("data.arc", 2, {{"a.bin", std::string(5000, 'a')}});
  Write("update/b.bin", std::string(3000, 'b'));
  MountResource("update", false);
  MountResource("data", false);
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (Load(i % 2 ? "a.bin" : "b.bin") != std::string(i % 2 ? 5000 : 3000, i % 2 ? 'a' : 'b')) ++bad;
        if (i == 100) MountResource("update", false);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vk::test
