// Cut, flipped and unreadable save data: every prefix of a real file is refused without harm, and a file
// that could not be read is never replaced by what little the engine knows.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/durable_file.h"
#include "save_fixture.h"
#include "shell/settings.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadHead(const std::string& path, size_t n) {
  std::vector<uint8_t> out(n);
  int fd = ::open(path.c_str(), O_RDONLY);
  ssize_t got = fd < 0 ? 0 : ::read(fd, out.data(), n);
  if (fd >= 0) ::close(fd);
  out.resize(got > 0 ? size_t(got) : 0);
  return out;
}

class CutFileTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    MoveToMemoryFolder();
    ClearFileFault();
    fs::create_directories(root_ + "/savedata");
  }
  void TearDown() override {
    ClearFileFault();
    SaveTest::TearDown();
  }
  // A save of a module "c" with a string, an integer array aliased twice and a string array.
  std::vector<uint8_t> RealSave() {
    CodeWriter w;
    for (int k = 0; k < 8; ++k) w.Op(OP_NOP);
    w.Op(OP_RET);
    w.Finish();
    ScriptModule* m = LoadCode(w, "c");
    ScriptValue v{};
    v.header = SlotHeader(kTypeString, kScopeGlobal, 1);
    v.s = NewString("hello");
    *TableAppend(GlobalTable()) = v;
    v.header = SlotHeader(kTypeIntArray, kScopeGlobal, 2);
    v.a = NewArray(0, 1, 2, 3);
    *TableAppend(GlobalTable()) = v;
    RetainArray(v.a);
    v.header = SlotHeader(kTypeIntArray, kScopeGlobal, 3);
    *TableAppend(GlobalTable()) = v;
    v.header = SlotHeader(kTypeStringArray, kScopeGlobal, 4);
    v.a = NewArray(2, 1, 1, 2);
    *TableAppend(GlobalTable()) = v;
    Main()->frames[0].code = m->code_block + 8;
    SetSaveAllowed(true);
    SetSnapshotEnabled(true);
    TakeSaveSnapshot("real");
    EXPECT_TRUE(WriteSaveFile("savedata\\velkan_0001.sav"));
    ResetMachine();
    return ReadBytes(Host("savedata\\velkan_0001.sav"));
  }
  void SomeEternals(const char* text) {
    TableClear(EternalTable());
    ScriptValue v{};
    v.header = SlotHeader(kTypeInt, kScopeEternal, 0xE1);
    v.i = 42;
    *TableAppend(EternalTable()) = v;
    v.header = SlotHeader(kTypeString, kScopeEternal, 0xE2);
    v.s = NewString(text);
    *TableAppend(EternalTable()) = v;
  }
  void NewProcess() {
    TableClear(EternalTable());
    ClearSystemData();
    LoadSystemData();
  }
};

TEST_F(CutFileTest, EveryPrefixOfASaveIsRefusedAndTheWholeFileStillLoads) {
  const std::vector<uint8_t> good = RealSave();
  ASSERT_GT(good.size(), kSaveHeaderSize + kFrameRecordSize);
  testing::internal::CaptureStderr();  // each refusal is reported
  size_t refused = 0;
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
    ResetMachine();
    refused += !LoadSaveImage(cut, "cut") && GlobalTable().count == 0;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused, good.size());
  // From the disk as well, for the lengths around each part's border; the cut file stays as it was.
  for (size_t n : {size_t(0), size_t(15), size_t(16), kSaveHeaderSize - 1, kSaveHeaderSize,
                   kSaveHeaderSize + kFrameRecordSize, good.size() - 1}) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
    WriteBytes(Host("savedata\\velkan_0002.sav"), cut);
    ResetMachine();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadSaveFile("savedata\\velkan_0002.sav")) << n;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadBytes(Host("savedata\\velkan_0002.sav")), cut);
  }
  ResetMachine();
  ASSERT_TRUE(LoadSaveImage(good, "good"));
  ASSERT_EQ(GlobalTable().count, 4);
  EXPECT_EQ(GlobalTable().slots[1].a, GlobalTable().slots[2].a);
}

TEST_F(CutFileTest, EveryPrefixAndFlippedBitOfTheSystemFile) {
  SomeEternals("kept");
  SeenNameAdd("seen");
  ASSERT_TRUE(StoreSystemData());
  const std::vector<uint8_t> good = ReadBytes(Host(kSystemFileName));
  for (size_t n = 0; n < good.size(); ++n) {
    TableClear(EternalTable());
    ASSERT_FALSE(ParseSystemFile(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)))) << n;
    ASSERT_EQ(EternalTable().count, 0);
  }
  for (size_t bit = 8 * kSystemHeaderSize; bit < 8 * good.size(); ++bit) {
    std::vector<uint8_t> bad = good;
    bad[bit / 8] ^= uint8_t(1u << (bit % 8));
    TableClear(EternalTable());
    ParseSystemFile(bad);
  }
  TableClear(EternalTable());
  ASSERT_TRUE(ParseSystemFile(good));
  EXPECT_EQ(EternalTable().count, 2);
}

// A cut system file is set aside before anything can replace it; with no eternal variables nothing is
// written at all, and a later store keeps the set-aside copy.
TEST_F(CutFileTest, ACutSystemFileIsKeptAsideAndNeverEmptied) {
  SomeEternals("kept");
  ASSERT_TRUE(StoreSystemData());
  const std::vector<uint8_t> good = ReadBytes(Host(kSystemFileName));
  const std::string file = Host(kSystemFileName), aside = file + ".bad";
  for (size_t n : {size_t(1), size_t(16), kSystemHeaderSize - 1, kSystemHeaderSize, good.size() - 1}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
    WriteBytes(file, cut);
    fs::remove(aside);
    testing::internal::CaptureStderr();
    NewProcess();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(EternalTable().count, 0);
    EXPECT_EQ(ReadBytes(aside), cut);
    // A file too short for its header is no message; a longer damaged one is.
    EXPECT_EQ(err.find("エターナルフラグの読み込みに失敗しました") != std::string::npos, n >= kSystemHeaderSize) << err;
    EXPECT_TRUE(StoreSystemData());  // no eternal variables: nothing written
    EXPECT_EQ(ReadBytes(file), cut);
    SomeEternals("new");
    EXPECT_TRUE(StoreSystemData());
    EXPECT_EQ(ReadBytes(aside), cut);
    NewProcess();
    EXPECT_EQ(EternalTable().count, 2);
  }
}

// Each new damage of the system file gets a copy of its own: the newest is NAME.bad, the older ones move up a
// number, at most ten are kept, and a damage already kept is not copied again.
TEST_F(CutFileTest, EveryDamageOfTheSystemFileKeepsItsOwnCopy) {
  SomeEternals("kept");
  ASSERT_TRUE(StoreSystemData());
  const std::vector<uint8_t> good = ReadBytes(Host(kSystemFileName));
  const std::string file = Host(kSystemFileName);
  auto damage = [&](int k) {
    std::vector<uint8_t> bad = good;
    bad[size_t(k)] ^= 0x20;  // another signature
    return bad;
  };
  testing::internal::CaptureStderr();
  for (int k = 0; k < 12; ++k) {
    WriteBytes(file, damage(k));
    NewProcess();
    ASSERT_EQ(EternalTable().count, 0);
  }
  for (int k = 0; k < kDamagedCopies; ++k) EXPECT_EQ(ReadBytes(DamagedCopyName(file, k)), damage(11 - k)) << k;
  EXPECT_FALSE(fs::exists(DamagedCopyName(file, kDamagedCopies)));
  // The same damage at the next start changes nothing; a store then replaces the file and keeps the copies.
  WriteBytes(file, damage(5));
  NewProcess();
  for (int k = 0; k < kDamagedCopies; ++k) EXPECT_EQ(ReadBytes(DamagedCopyName(file, k)), damage(11 - k)) << k;
  SomeEternals("new");
  EXPECT_TRUE(StoreSystemData());
  EXPECT_EQ(ReadBytes(DamagedCopyName(file, 0)), damage(11));
  // With a gap, only the copies below it move.
  fs::remove(DamagedCopyName(file, 2));
  WriteBytes(file, damage(12));
  NewProcess();
  std::vector<int> want = {12, 11, 10, 8, 7, 6, 5, 4, 3, 2};
  for (int k = 0; k < kDamagedCopies; ++k) EXPECT_EQ(ReadBytes(DamagedCopyName(file, k)), damage(want[size_t(k)])) << k;
  // A copy that cannot be made (a move fails) holds the file, and only the oldest copy, which made room, is gone.
  const std::vector<uint8_t> cut(good.begin(), good.end() - 1);  // of another size: no copy is read to compare
  WriteBytes(file, cut);
  InjectFileFault(4, EIO);  // the file's open and read, the removal of the oldest copy, the first move
  NewProcess();
  ClearFileFault();
  testing::internal::GetCapturedStderr();
  SomeEternals("this run");
  EXPECT_FALSE(StoreSystemData());
  EXPECT_EQ(ReadBytes(file), cut);
  for (int k = 0; k + 1 < kDamagedCopies; ++k) EXPECT_EQ(ReadBytes(DamagedCopyName(file, k)), damage(want[size_t(k)])) << k;
  EXPECT_FALSE(fs::exists(DamagedCopyName(file, kDamagedCopies - 1)));
}

// The read marks keep their earlier damaged copy too.
TEST_F(CutFileTest, ASecondDamageOfTheReadMarksKeepsTheFirstCopy) {
  ReadMarkTestAndSet(ReadMarkRecordFor("A.VKO", 40), 5);
  ASSERT_TRUE(StoreReadMarks());
  const std::string file = Host(kReadMarkFileName);
  const std::vector<uint8_t> good = ReadBytes(file);
  std::vector<uint8_t> first(good.begin(), good.end() - 1), second(good.begin(), good.end() - 2);
  for (const auto& cut : {first, second}) {
    WriteBytes(file, cut);
    FreeReadMarks();
    LoadReadMarks();
    EXPECT_TRUE(StoreReadMarks());
  }
  EXPECT_EQ(ReadBytes(DamagedCopyName(file, 0)), second);
  EXPECT_EQ(ReadBytes(DamagedCopyName(file, 1)), first);
}

// A system file that is there but cannot be read is left alone for the whole process.
TEST_F(CutFileTest, AnUnreadableSystemFileIsNeverWrittenOver) {
  SomeEternals("kept");
  ASSERT_TRUE(StoreSystemData());
  const std::vector<uint8_t> good = ReadBytes(Host(kSystemFileName));
  const std::string file = Host(kSystemFileName);
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"input error on open", [] { InjectFileFault(1, EIO); }},
      {"input error on read", [] { InjectFileFault(2, EIO); }},
      {"no descriptors left", [] { InjectFileFault(1, EMFILE); }},
      {"larger than the engine reads",
       [&] {
         // A sparse file costs no disk space.
         ASSERT_EQ(::truncate(file.c_str(), off_t(65) << 20), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(file, good);
    c.make();
    const uintmax_t size = fs::file_size(file);
    testing::internal::CaptureStderr();
    NewProcess();
    ClearFileFault();
    EXPECT_EQ(EternalTable().count, 0);
    SomeEternals("this run");
    EXPECT_FALSE(StoreSystemData());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("エターナルフラグの読み込みに失敗しました"), std::string::npos) << err;
    EXPECT_NE(err.find("システムファイルの書き込みでエラーが発生しました"), std::string::npos) << err;
    EXPECT_EQ(fs::file_size(file), size);
    std::vector<uint8_t> head = ReadHead(file, good.size());
    EXPECT_TRUE(head == good);
    // Once the file reads again, so do its variables.
    WriteBytes(file, good);
    NewProcess();
    ASSERT_EQ(EternalTable().count, 2);
    EXPECT_EQ(EternalTable().slots[0].i, 42);
  }
}

TEST_F(CutFileTest, ReadMarksCutOrUnreadableAreKept) {
  ReadMarkRecord* a = ReadMarkRecordFor("A.VKO", 40);
  ReadMarkRecord* b = ReadMarkRecordFor("B.VKO", 100);
  ReadMarkTestAndSet(a, 5);
  ReadMarkTestAndSet(b, 99);
  ASSERT_TRUE(StoreReadMarks());
  const std::string file = Host(kReadMarkFileName), aside = file + ".bad";
  const std::vector<uint8_t> good = ReadBytes(file);
  // Every prefix: only the record borders are whole files.
  for (size_t n = 0; n <= good.size(); ++n) {
    FreeReadMarks();
    bool whole = ParseReadMarks(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)));
    size_t first = kReadMarkHeadSize + (100 + 7) / 8 + 16;  // B was put at the front, so it comes first
    EXPECT_EQ(whole, n == 0 || n == first || n == good.size()) << n;
  }
  // Every flipped bit: at most the two records come back, each with its own name and a fitting length.
  for (size_t bit = 0; bit < 8 * good.size(); ++bit) {
    std::vector<uint8_t> bad = good;
    bad[bit / 8] ^= uint8_t(1u << (bit % 8));
    FreeReadMarks();
    ParseReadMarks(bad);
    ASSERT_LE(ReadMarkCount(), 2) << bit;
  }
  // A cut file from the disk: what was readable is used, the file is set aside and the marks are stored.
  std::vector<uint8_t> cut(good.begin(), good.end() - 3);
  WriteBytes(file, cut);
  FreeReadMarks();
  LoadReadMarks();
  EXPECT_EQ(ReadMarkCount(), 1);
  EXPECT_EQ(ReadBytes(aside), cut);
  EXPECT_TRUE(StoreReadMarks());
  // A file that cannot be read is not replaced at shutdown.
  WriteBytes(file, good);
  FreeReadMarks();
  InjectFileFault(2, EIO);
  testing::internal::CaptureStderr();
  LoadReadMarks();
  ClearFileFault();
  ReadMarkTestAndSet(ReadMarkRecordFor("C.VKO", 8), 1);
  EXPECT_FALSE(StoreReadMarks());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("the read marks could not be written"), std::string::npos) << err;
  EXPECT_EQ(ReadBytes(file), good);
}

// The user settings file is text that a player may edit: lines that hold no value survive a store, a store
// over an unreadable file never happens, and no prefix or flipped bit of it troubles the reader.
TEST_F(CutFileTest, TheUserSettingsFileKeepsWhatItCannotRead) {
  SetUserStoreRoot(root_ + "/config");
  ClearSettings();
  ASSERT_TRUE(RegWriteInt("MusicVolume", 650));
  ASSERT_TRUE(RegWriteText("Editor", "vi %fn%"));
  const std::string file = UserStoreFile();
  std::vector<uint8_t> good = ReadBytes(file);
  const std::string junk = "FontBold 1 (no equals sign)";
  std::vector<uint8_t> edited = good;
  edited.insert(edited.end(), junk.begin(), junk.end());
  edited.push_back('\n');
  const std::string twice = "MusicVolume=1";
  edited.insert(edited.end(), twice.begin(), twice.end());
  edited.push_back('\n');
  WriteBytes(file, edited);
  ASSERT_TRUE(RegWriteInt("QuickNum", 4));
  std::string text;
  {
    std::vector<uint8_t> now = ReadBytes(file);
    text.assign(now.begin(), now.end());
  }
  EXPECT_NE(text.find(junk + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(twice + "\n"), std::string::npos) << text;
  EXPECT_EQ(RegReadInt("MusicVolume", 0), 650);  // the first of a repeated name counts
  EXPECT_EQ(RegReadInt("QuickNum", 0), 4);

  good = ReadBytes(file);
  for (size_t n = 0; n < good.size(); ++n) {
    fs::remove(file);  // a new file each time: rewriting one in place makes the file system flush it
    WriteBytes(file, std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)));
    RegReadInt("QuickNum", 0);
  }
  for (size_t bit = 0; bit < 8 * good.size(); bit += 5) {
    std::vector<uint8_t> bad = good;
    bad[bit / 8] ^= uint8_t(1u << (bit % 8));
    fs::remove(file);
    WriteBytes(file, bad);
    std::string v;
    RegReadText("Editor", &v);
  }
  SetUserStoreRoot("");
}

}  // namespace
}  // namespace vk::test
