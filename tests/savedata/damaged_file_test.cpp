// Damaged, foreign and unwritable save data: refused with nothing restored, and the good files kept.
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "save_fixture.h"

namespace vk::test {
namespace {

class DamagedFileTest : public SaveTest {
 protected:
  // A good save file with a string, an int array and a string array, saved from a module "d".
  std::vector<uint8_t> GoodSave() {
    CodeWriter w;
    for (int k = 0; k < 8; ++k) w.Op(OP_NOP);
    w.Op(OP_RET);
    w.Finish();
    ScriptModule* m = LoadCode(w, "d");
    ScriptThread* t = Main();
    VariableTable& g = GlobalTable();
    ScriptValue v{};
    v.header = SlotHeader(kTypeString, kScopeGlobal, 1);
    v.s = NewString("hello");
    *TableAppend(g) = v;
    v.header = SlotHeader(kTypeIntArray, kScopeGlobal, 2);
    v.a = NewArray(0, 1, 2, 3);
    *TableAppend(g) = v;
    v.header = SlotHeader(kTypeStringArray, kScopeGlobal, 3);
    v.a = NewArray(2, 1, 1, 2);
    *TableAppend(g) = v;
    t->frames[0].code = m->code_block + 8;
    SetSaveAllowed(true);
    SetSnapshotEnabled(true);
    TakeSaveSnapshot("good");
    EXPECT_TRUE(WriteSaveFile("savedata\\good.sav"));
    ResetMachine();
    return ReadBytes(Host("savedata\\good.sav"));
  }
  // After a refused load: the reset runtime is untouched, and saving is on.
  void ExpectNothingRestored() {
    EXPECT_EQ(GlobalTable().count, 0);
    ScriptThread* t = Main();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->frame_index, 0);
    EXPECT_EQ(t->var_count, 0);
    EXPECT_EQ(t->frames[0].sp, 1);
    EXPECT_TRUE(SaveAllowed());
    EXPECT_TRUE(SnapshotEnabled());
  }
};

TEST_F(DamagedFileTest, RefusedSaveFilesRestoreNothing) {
  std::vector<uint8_t> good = GoodSave();
  ASSERT_GT(good.size(), kSaveHeaderSize + kFrameRecordSize);
  const size_t frames = kSaveHeaderSize, records = frames + kFrameRecordSize, pool = records + 3 * 16 + 16;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  auto put = [](size_t at, uint32_t v) { return [=](std::vector<uint8_t>& b) { PutU32(&b[at], v); }; };
  const Case cases[] = {
      {"wrong signature", [](std::vector<uint8_t>& b) { b[14] = '4'; }},
      {"short header", [](std::vector<uint8_t>& b) { b.resize(kSaveHeaderSize - 1); }},
      {"cut in the frames", [](std::vector<uint8_t>& b) { b.resize(kSaveHeaderSize + 100); }},
      {"cut in the pool", [](std::vector<uint8_t>& b) { b.pop_back(); }},
      {"bytes after the pool", [](std::vector<uint8_t>& b) { b.push_back(0); }},
      {"thumbnail height without a width", put(save_header::kThumbHeight, 2)},
      {"frame index past the table", put(save_header::kTopFrame, 256)},
      {"negative frame index", put(save_header::kTopFrame, 0xFFFFFFFFu)},
      {"huge record count", put(save_header::kGlobalCount, 0x10000000u)},
      {"huge pool size", put(save_header::kPoolSize, 0xFFFFFFF0u)},
      {"thumbnail bigger than the file", put(save_header::kThumbWidth, 4000)},
      {"code position past the script", put(frames + 128, 18)},
      {"handler past the script", put(frames + 148, 1000)},
      {"unknown script", [](std::vector<uint8_t>& b) { std::memcpy(&b[frames], "NOSUCH.VKO", 11); }},
      {"stack pointer past the stack", put(frames + 136, 5)},
      {"record offset past the pool", put(records + 8, 0x7FFFFFFF)},
      {"unknown value type", put(records + 4, 9)},
      {"string length past the pool", put(pool + 8, 0x40000000)},
      {"array extents past the pool", put(pool + 18 + 8, 0x10000)},
      {"array extents overflowing",
       [&](std::vector<uint8_t>& b) {
         for (int k = 0; k < 3; ++k) PutU32(&b[pool + 18 + 8 + 4 * size_t(k)], 0x00200000u);
       }},
      {"negative extent", put(pool + 18 + 8, 0xFFFFFFFFu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    WriteBytes(Host("savedata\\bad.sav"), bad);
    ResetMachine();
    EXPECT_FALSE(LoadSaveFile("savedata\\bad.sav"));
    ExpectNothingRestored();
  }
  // The good file was never touched and still loads.
  EXPECT_EQ(ReadBytes(Host("savedata\\good.sav")), good);
  ResetMachine();
  ASSERT_TRUE(LoadSaveFile("savedata\\good.sav"));
  EXPECT_EQ(GlobalTable().count, 3);
  EXPECT_EQ(StringView(GlobalTable().slots[0].s), "hello");
}

// A refused file restarts no music of an earlier save point and sets no volume factors from it.
SaveSoundState g_factors, g_restarts;
TEST_F(DamagedFileTest, RefusedFileKeepsTheResetSounds) {
  SaveHooks saved = SaveDataHooks();
  SaveHooks& h = SaveDataHooks();
  h.store_sound = [](SaveSoundState* s) {
    s->music = "bgm01";
    s->sound[0] = "rain";
    s->music_volume = 200;
    s->voice_volume = 300;
    s->sound_volume[0] = 400;
    s->music_loop = 1;
  };
  h.restore_sound_factors = [](const SaveSoundState& s) { g_factors = s; };
  h.restart_sounds = [](const SaveSoundState& s) { g_restarts = s; };
  std::vector<uint8_t> bad = GoodSave();  // its save point stored the sounds in the header block
  bad.pop_back();
  WriteBytes(Host("savedata\\bad.sav"), bad);
  for (const char* file : {"savedata\\bad.sav", "savedata\\missing.sav"}) {
    SCOPED_TRACE(file);
    ResetMachine();
    g_factors = g_restarts = SaveSoundState{};
    g_factors.music_volume = g_factors.voice_volume = -1;
    ASSERT_FALSE(LoadSaveFile(file));
    RestoreSounds();
    EXPECT_EQ(g_factors.music_volume, 1000);
    EXPECT_EQ(g_factors.voice_volume, 1000);
    EXPECT_EQ(g_factors.sound_volume[0], 1000);
    EXPECT_EQ(g_factors.music_loop, 0);
    EXPECT_EQ(g_restarts.music, "");
    EXPECT_EQ(g_restarts.sound[0], "");
  }
  h = saved;
}

TEST_F(DamagedFileTest, OverlappingObjectsCannotMultiplyThePool) {
  // Records that all name the same bytes as different kinds of objects would
  // each build a new object; the rebuilt objects may not exceed the pool.
  std::vector<uint8_t> pool(24 + 4 * 1000, 0);
  PutU32(&pool[8], 1);
  PutU32(&pool[12], 1);
  PutU32(&pool[16], 1000);
  std::vector<uint8_t> records;
  for (int k = 0; k < 4; ++k) {
    uint8_t r[16] = {};
    PutU32(r + 4, kTypeIntArray + (k % 2));  // int and float arrays at one offset
    records.insert(records.end(), r, r + 16);
  }
  std::vector<ScriptValue> out(4);
  PoolReader reader(pool.data(), pool.size());
  EXPECT_FALSE(reader.Rebuild(records.data(), 4, kScopeGlobal, out.data()));
  // Read as one kind only, the same records share one array.
  for (int k = 0; k < 4; ++k) PutU32(&records[16 * size_t(k) + 4], kTypeIntArray);
  PoolReader again(pool.data(), pool.size());
  ASSERT_TRUE(again.Rebuild(records.data(), 4, kScopeGlobal, out.data()));
  EXPECT_EQ(out[0].a, out[3].a);
  for (ScriptValue& v : out) DestroySlot(v);
}

TEST_F(DamagedFileTest, FlippedBitsNeverCrashTheReader) {
  std::vector<uint8_t> good = GoodSave();
  // Every bit of the frames, records and pool in turn (the header's text fields are free-form).
  for (size_t bit = 8 * kSaveHeaderSize; bit < 8 * good.size(); bit += 3) {
    std::vector<uint8_t> bad = good;
    bad[bit / 8] ^= uint8_t(1u << (bit % 8));
    ResetMachine();
    LoadSaveImage(bad, "bad");
  }
  // Every count and size of the header decides the file's length, so any change to one is refused.
  namespace S = save_header;
  for (size_t at : {S::kTopFrame, S::kGlobalCount, S::kThreadCount, S::kStackCount, S::kPoolSize, S::kThumbWidth,
                    S::kThumbHeight}) {
    for (int bit = 0; bit < 32; ++bit) {
      std::vector<uint8_t> bad = good;
      bad[at + size_t(bit / 8)] ^= uint8_t(1u << (bit % 8));
      ResetMachine();
      EXPECT_FALSE(LoadSaveImage(bad, "bad")) << at << " bit " << bit;
    }
  }
}

TEST_F(DamagedFileTest, FailedWriteKeepsTheOldFile) {
  std::vector<uint8_t> good = GoodSave();
  // A save point with more in it, to be written over the good file.
  ASSERT_TRUE(LoadSaveFile("savedata\\good.sav"));
  ScriptValue v{};
  v.header = SlotHeader(kTypeString, kScopeGlobal, 9);
  v.s = NewString(std::string(5000, 'x'));
  *TableAppend(GlobalTable()) = v;
  TakeSaveSnapshot(nullptr);

  // The disk fills up part-way through the file.
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  small.rlim_cur = 1000;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool written = WriteSaveFile("savedata\\good.sav");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadBytes(Host("savedata\\good.sav")), good);
  EXPECT_FALSE(std::filesystem::exists(Host("savedata\\good.sav") + ".tmp"));

  // The folder cannot take the file (a folder stands where the temporary goes).
  std::filesystem::create_directory(Host("savedata\\good.sav") + ".tmp");
  EXPECT_FALSE(WriteSaveFile("savedata\\good.sav"));
  EXPECT_EQ(ReadBytes(Host("savedata\\good.sav")), good);
  std::filesystem::remove(Host("savedata\\good.sav") + ".tmp");

  // No savedata folder can be made at all.
  std::filesystem::remove_all(Host("savedata"));
  WriteBytes(Host("savedata"), {1, 2, 3});
  EXPECT_FALSE(WriteSaveFile("savedata\\good.sav"));
  EXPECT_EQ(ReadBytes(Host("savedata")), (std::vector<uint8_t>{1, 2, 3}));

  // With the way clear the same snapshot is written and reads back.
  std::filesystem::remove(Host("savedata"));
  ASSERT_TRUE(WriteSaveFile("savedata\\good.sav"));
  ResetMachine();
  ASSERT_TRUE(LoadSaveFile("savedata\\good.sav"));
  EXPECT_EQ(GlobalTable().count, 4);
}

TEST_F(DamagedFileTest, LoadSaveDisabledWritesNothing) {
  GoodSave();
  std::filesystem::remove(Host("savedata\\good.sav"));
  Hooks().setting_int = [](const char* key, int def) { return std::strcmp(key, "LOADSAVEDISABLE") == 0 ? 1 : def; };
  EXPECT_FALSE(WriteSaveFile("savedata\\good.sav"));
  Hooks().setting_int = nullptr;
  EXPECT_FALSE(std::filesystem::exists(Host("savedata\\good.sav")));
}

}  // namespace
}  // namespace vk::test
