// Every writer of the player's files, failed at each of its file steps in turn: the old file stays as it was,
// no temporary is left, the failure is reported and a retry succeeds.
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <regex>

#include "core/durable_file.h"
#include "core/text.h"
#include "graphics/page.h"
#include "platform/png_writer.h"
#include "save_fixture.h"
#include "savedata/saveload.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "text/text.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::optional<std::vector<uint8_t>>;  // nullopt: no file

Bytes Contents(const std::string& path) {
  if (!fs::exists(path)) return std::nullopt;
  return ReadBytes(path);
}
void PutContents(const std::string& path, const Bytes& b) {
  std::error_code ec;
  fs::remove(path, ec);
  if (b) WriteBytes(path, *b);
}

struct Fault {
  int error;
  bool short_first;  // the step moves half its bytes; with an error the next step then fails
  const char* name;
};
constexpr Fault kFaults[] = {
    {EIO, false, "EIO"}, {ENOSPC, false, "ENOSPC"}, {0, true, "short"}, {ENOSPC, true, "short, then ENOSPC"}};

struct Writer {
  std::string file;                      // host path of the file the writer replaces
  std::function<void()> before;          // run before every attempt (puts the new state in memory)
  std::function<bool()> write;           // the write; its success
  const char* report = nullptr;          // text on stderr after a failure (null: the failure is silent)
  bool has_result = true;                // false: the writer tells nobody (only the files are judged)
  int tail = 2;                          // steps after which the file already holds the new bytes
  std::function<bool(const Bytes& old_bytes, const Bytes& now)> is_new;  // default: equal to the first write
};

// Fails every step of the writer with every kind of fault.
void CheckEveryStep(const Writer& w) {
  const Bytes old_bytes = Contents(w.file);
  const std::string temp = TemporaryFileFor(w.file);
  // One clean run counts the steps and gives the new file.
  if (w.before) w.before();
  InjectFileFault(0, 0);
  ASSERT_TRUE(w.write());
  const int steps = FileStepsTaken();
  const Bytes new_bytes = Contents(w.file);
  ASSERT_TRUE(new_bytes.has_value());
  ASSERT_NE(new_bytes, old_bytes);
  auto is_new = [&](const Bytes& now) { return w.is_new ? w.is_new(old_bytes, now) : now == new_bytes; };
  ASSERT_TRUE(is_new(new_bytes));
  ASSERT_GE(steps, 3);

  for (int n = 1; n <= steps; ++n) {
    for (const Fault& f : kFaults) {
      SCOPED_TRACE(std::string(f.name) + " at step " + std::to_string(n) + " of " + std::to_string(steps));
      PutContents(w.file, old_bytes);
      if (w.before) w.before();
      testing::internal::CaptureStderr();
      InjectFileFault(n, f.error, f.short_first);
      bool ok = w.write();
      ClearFileFault();
      std::string err = testing::internal::GetCapturedStderr();
      const Bytes now = Contents(w.file);
      EXPECT_FALSE(fs::exists(temp));
      bool should_fail = f.error != 0 && !(f.short_first && n == steps);
      if (!should_fail) {
        if (w.has_result) EXPECT_TRUE(ok);
        EXPECT_TRUE(is_new(now));
        continue;
      }
      if (w.has_result) EXPECT_FALSE(ok);
      if (w.report) EXPECT_NE(err.find(w.report), std::string::npos) << err;
      if (!f.short_first && n <= steps - w.tail)
        EXPECT_EQ(now, old_bytes);  // the failure came before the new file took the name
      else
        EXPECT_TRUE(now == old_bytes || is_new(now));
      // The way clear again, the same write goes through.
      if (w.before) w.before();
      EXPECT_TRUE(w.write());
      EXPECT_TRUE(is_new(Contents(w.file)));
    }
  }
}

class DurableWriteTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    MoveToMemoryFolder();
    ClearFileFault();
    std::filesystem::create_directories(root_ + "/savedata");
  }
  void TearDown() override {
    ClearFileFault();
    SaveTest::TearDown();
  }
  void OneGlobal(int32_t value) { SnapshotOneGlobal(value); }
  void OneEternal(const char* text) {
    TableClear(EternalTable());
    ScriptValue v{};
    v.header = SlotHeader(kTypeString, kScopeEternal, 77);
    v.s = NewString(text);
    *TableAppend(EternalTable()) = v;
  }
};

// What a crash leaves beside a file (a half temporary, or a link someone put there) never reaches the
// target or the link's file, and is gone after the next write.
TEST_F(DurableWriteTest, ALeftoverTemporaryIsReplaced) {
  const std::string target = Host("savedata\\velkan_0005.sav"), temp = TemporaryFileFor(target);
  const std::string other = root_ + "/other";
  WriteBytes(other, {'k', 'e', 'e', 'p'});
  OneGlobal(5);
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "half a file" : "a link");
    std::filesystem::remove(temp);
    if (kind == 0)
      WriteBytes(temp, {'V', 'e', 'l'});
    else
      std::filesystem::create_symlink(other, temp);
    ASSERT_TRUE(WriteSaveFile("savedata\\velkan_0005.sav"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
    EXPECT_EQ(ReadBytes(other), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    ResetMachine();
    ASSERT_TRUE(LoadSaveFile("savedata\\velkan_0005.sav"));
    OneGlobal(6);
  }
}

TEST_F(DurableWriteTest, SaveFile) {
  OneGlobal(1);
  ASSERT_TRUE(WriteSaveFile("savedata\\velkan_0001.sav"));
  OneGlobal(2);
  CheckEveryStep({.file = Host("savedata\\velkan_0001.sav"),
                  .write = [] { return WriteSaveFile("savedata\\velkan_0001.sav"); },
                  .report = "ファイルの書き込みでエラーが発生しました"});
  // The file left in place is the second save.
  ResetMachine();
  ASSERT_TRUE(LoadSaveFile("savedata\\velkan_0001.sav"));
  ASSERT_EQ(GlobalTable().count, 1);
  EXPECT_EQ(GlobalTable().slots[0].i, 2);
}

TEST_F(DurableWriteTest, SystemFile) {
  OneEternal("old");
  ASSERT_TRUE(StoreSystemData());
  OneEternal(std::string(3000, 'n').c_str());  // large enough that its records and pool change length
  CheckEveryStep({.file = Host(kSystemFileName),
                  .write = [] { return StoreSystemData(); },
                  .report = "システムファイルの書き込みでエラーが発生しました"});
}

TEST_F(DurableWriteTest, ReadMarks) {
  ReadMarkRecord* r = ReadMarkRecordFor("A.VKO", 40);
  ASSERT_NE(r, nullptr);
  ReadMarkTestAndSet(r, 3);
  ASSERT_TRUE(StoreReadMarks());
  ReadMarkTestAndSet(r, 30);
  CheckEveryStep({.file = Host(kReadMarkFileName),
                  .write = [] { return StoreReadMarks(); },
                  .report = "the read marks could not be written"});
}

TEST_F(DurableWriteTest, UserSettingsStore) {
  SetUserStoreRoot(root_ + "/config");
  ClearSettings();
  ASSERT_TRUE(RegWriteText("Editor", "old"));
  ASSERT_TRUE(RegWriteInt("QuickNum", 3));
  // The store reads its file before writing it: a failed read must not turn into a file without the values.
  CheckEveryStep({.file = UserStoreFile(),
                  .write = [] { return RegWriteText("Editor", "new"); },
                  .report = "velkan: the user settings"});
  EXPECT_EQ(RegReadInt("QuickNum", 0), 3);

  // A batch is read back at once, touches the file only when it closes, and fails or succeeds whole.
  const std::vector<uint8_t> before = ReadBytes(UserStoreFile());
  BeginStoreBatch();
  ClearFileFault();
  EXPECT_TRUE(RegWriteInt("WinPosX", 12));
  EXPECT_TRUE(RegWriteInt("QuickNum", 4));
  EXPECT_EQ(RegReadInt("WinPosX", 0), 12);
  EXPECT_EQ(FileStepsTaken(), 0);
  EXPECT_EQ(ReadBytes(UserStoreFile()), before);
  EXPECT_TRUE(EndStoreBatch());
  EXPECT_EQ(RegReadInt("QuickNum", 0), 4);
  CheckEveryStep({.file = UserStoreFile(),
                  .write =
                      [] {
                        BeginStoreBatch();
                        BeginStoreBatch();
                        RegWriteInt("WinPosX", 40);
                        RegWriteText("Editor", "newer");
                        bool inner = EndStoreBatch();  // the inner one writes nothing
                        bool untouched = FileStepsTaken() == 0;
                        RegWriteInt("WinPosY", 50);
                        return EndStoreBatch() && inner && untouched;
                      },
                  .report = "velkan: the user settings"});
  SetUserStoreRoot("");
}

TEST_F(DurableWriteTest, GlyphCacheFile) {
  SetAntialiasMode(1);
  DropGlyphCache();
  const std::string face = Utf8ToCp932("ＭＳ ゴシック");
  TextStyle style = DefaultTextStyle();  // the gothic face, 20 x 10
  Page* page = CreatePage(200, 40, false, true, false);
  style.page = page->handle;
  auto draw = [&](const char* utf8) {
    SelectGlyphCache(face, 20, 10);
    style.cache_valid = ComputeCacheValid(style);
    Rect changed;
    RenderText(style, page, Utf8ToCp932(utf8), &changed);
  };
  draw("あ");
  FlushGlyphCache();
  // Selecting the cache reads the old file; one more glyph makes it dirty, and the write back replaces it.
  // A cache that cannot be written is silently not written.
  CheckEveryStep({.file = GlyphCacheFilePath(face, 40, 80),
                  .before = [&] { draw("い"); },
                  .write =
                      [] {
                        FlushGlyphCache();
                        return true;
                      },
                  .has_result = false});
  DropGlyphCache();
  FreeAllPages();
}

TEST_F(DurableWriteTest, ScreenCaptureAndScreenshot) {
  Page* page = CreatePage(7, 5, false, true, false);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 21; ++x) Row(page, y)[x] = uint8_t(x * 11 + y);
  const std::string bmp = root_ + "/savedata/cap.bmp", png = root_ + "/savedata/shot.png";
  WriteBytes(bmp, {'o', 'l', 'd'});
  CheckEveryStep({.file = bmp,
                  .write = [&] { return WriteBmpFile(page, bmp); },
                  .report = "the screen capture was not written"});
  WriteBytes(png, {'o', 'l', 'd'});
  std::string error;
  CheckEveryStep({.file = png, .write = [&] {
                    error.clear();
                    bool ok = WritePngBgr(png, 7, 5, page->bits, size_t(page->stride), &error);
                    EXPECT_EQ(ok, error.empty()) << error;
                    return ok;
                  }});
  FreeAllPages();
}

TEST_F(DurableWriteTest, DebugLogLinesAreWholeOrAbsent) {
  SetRunMode(RunMode::Development);
  const std::string log = Host("debugout.log");
  DebugLog("first");
  const std::regex line("([0-9]{6}_[0-9]{4} second\r\n)+");
  // The old log with one more complete line; never a piece of one.
  CheckEveryStep({.file = log,
                  .write = [] {
                    DebugLog("second");
                    return true;
                  },
                  .has_result = false,
                  .tail = 1,
                  .is_new = [&](const Bytes& old_bytes, const Bytes& now) {
                    if (!now || !old_bytes || now->size() <= old_bytes->size()) return false;
                    if (!std::equal(old_bytes->begin(), old_bytes->end(), now->begin())) return false;
                    std::string tail(now->begin() + std::ptrdiff_t(old_bytes->size()), now->end());
                    return std::regex_match(tail, line);
                  }});
  SetRunMode(RunMode::Release);
}

// A quick save or a named save whose write fails says so, never that it saved: the quick number stays on the
// last good quick file and the named save's call gives -1.
std::map<std::string, int> g_user;
int UserGet(const char* name) { return g_user.count(name) ? g_user[name] : 0; }
void UserSet(const char* name, int v) { g_user[name] = v; }
int ChooseMine(bool, const std::string&, std::string* name) {
  *name = "mine";
  return 0;
}

TEST_F(DurableWriteTest, FailedQuickAndNamedSavesAreNeverReportedAsSaved) {
  RegisterSaveLoadSystemCalls();
  g_user = {{"QuickNum", 2}};
  Hooks().user_setting = UserGet;
  Hooks().set_user_setting = UserSet;
  ResetRequests();
  OneGlobal(3);
  const std::string quick = Host("savedata\\velkan_quick3.sav");
  for (int step = 1; step <= 5; ++step) {  // create, write, flush, close, rename
    SCOPED_TRACE(step);
    testing::internal::CaptureStderr();
    InjectFileFault(step, EIO);
    PostRequest(6);
    CheckRequests();
    ClearFileFault();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ファイルの書き込みでエラーが発生しました"), std::string::npos) << err;
    EXPECT_EQ(err.find("クイックセーブしました"), std::string::npos) << err;
    EXPECT_EQ(g_user["QuickNum"], 2);
    EXPECT_FALSE(fs::exists(quick));
  }
  testing::internal::CaptureStderr();
  PostRequest(6);
  CheckRequests();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("クイックセーブしました"), std::string::npos) << err;
  EXPECT_EQ(g_user["QuickNum"], 3);
  EXPECT_TRUE(fs::exists(quick));

  SetFileChooser(ChooseMine);
  testing::internal::CaptureStderr();
  InjectFileFault(2, ENOSPC);
  EXPECT_EQ(SaveNamed(), -1);
  ClearFileFault();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(Host("savedata\\mine.sav")));
  EXPECT_EQ(SaveNamed(), 0);
  EXPECT_TRUE(fs::exists(Host("savedata\\mine.sav")));
  SetFileChooser(nullptr);
  Hooks().user_setting = nullptr;
  Hooks().set_user_setting = nullptr;
  ResetRequests();
}

}  // namespace
}  // namespace vk::test
