// The system file (eternal variables, seen names) and the read marks, across stores, loads and script reloads.
#include <cstring>
#include <filesystem>

#include "save_fixture.h"

namespace vk::test {
namespace {

class SystemDataTest : public SaveTest {
 protected:
  void AddEternals() {
    VariableTable& e = EternalTable();
    ScriptValue v{};
    v.header = SlotHeader(kTypeInt, kScopeEternal, 0xA1);
    v.i = 123;
    *TableAppend(e) = v;
    v.header = SlotHeader(kTypeFloat, kScopeEternal, 0xA2);
    v.raw = 0;
    v.f = -0.75f;
    *TableAppend(e) = v;
    ArrayObject* a = NewArray(2, 1, 1, 3);
    ReleaseString(a->elements[1].s);
    a->elements[1].s = NewString("cleared");
    // One string object twice in the array: the file holds it once.
    ReleaseString(a->elements[2].s);
    a->elements[2].s = a->elements[1].s;
    RetainString(a->elements[1].s);
    v.header = SlotHeader(kTypeStringArray, kScopeEternal, 0xA3);
    v.a = a;
    *TableAppend(e) = v;
    RetainArray(a);
    v.header = SlotHeader(kTypeStringArray, kScopeEternal, 0xA4);
    *TableAppend(e) = v;
  }
  // The first reset of a new process: nothing loaded yet.
  void NewProcess() {
    TableClear(EternalTable());
    ClearSystemData();
    LoadSystemData();
  }
};

TEST_F(SystemDataTest, EternalVariablesAndSeenNamesSurviveTheProcess) {
  AddEternals();
  EXPECT_EQ(SeenNameAdd("BG01.png"), 0);
  EXPECT_EQ(SeenNameAdd("bg01.rct"), 0);  // the same name: stored once
  EXPECT_EQ(SeenNameAdd("\x83\x65.\x83\x65"), 0);
  ASSERT_TRUE(StoreSystemData());
  std::vector<uint8_t> file = ReadBytes(Host(kSystemFileName));
  ASSERT_EQ(file.size(), kSystemHeaderSize + 4 * 16 + GetU32(&file[20]));
  EXPECT_EQ(std::memcmp(file.data(), "VelkanSysV1.100", 16), 0);
  EXPECT_EQ(GetU32(&file[16]), 4u);
  // Two distinct names, packed at the front.
  EXPECT_EQ(GetU32(&file[24]), SeenNameHash("bg01"));
  EXPECT_NE(GetU32(&file[24 + 4]), 0u);
  EXPECT_EQ(GetU32(&file[24 + 8]), 0u);

  NewProcess();
  VariableTable& e = EternalTable();
  ASSERT_EQ(e.count, 4);
  EXPECT_EQ(e.capacity, 4 + 256);
  EXPECT_EQ(e.slots[0].i, 123);
  EXPECT_EQ(e.slots[1].f, -0.75f);
  EXPECT_EQ(e.slots[1].scope, kScopeEternal);
  ASSERT_EQ(e.slots[2].a, e.slots[3].a);
  EXPECT_EQ(StringView(e.slots[2].a->elements[1].s), "cleared");
  EXPECT_EQ(e.slots[2].a->elements[1].s, e.slots[2].a->elements[2].s);
  EXPECT_EQ(e.slots[2].a->elements[1].s->refs, 2);
  EXPECT_TRUE(SeenNameCheck("bg01.bmp"));  // extension cut, case folded
  EXPECT_TRUE(SeenNameCheck("\x83\x65"));
  EXPECT_FALSE(SeenNameCheck("bg02"));
  // Read once per process only.
  TableClear(e);
  LoadSystemData();
  EXPECT_EQ(e.count, 0);
}

// The pool as other writers lay it out: objects in order of first reference, each string array followed by
// those of its element strings not written before, every object carrying its own offset.
TEST_F(SystemDataTest, PoolLayoutByteForByte) {
  VariableTable& e = EternalTable();
  ScriptValue v{};
  v.header = SlotHeader(kTypeInt, kScopeEternal, 0xC1);
  v.i = 5;
  *TableAppend(e) = v;
  StringObject* ab = NewString("ab");
  v.header = SlotHeader(kTypeString, kScopeEternal, 0xC2);
  v.s = ab;
  *TableAppend(e) = v;
  ArrayObject* a = NewArray(2, 1, 1, 2);
  ReleaseString(a->elements[0].s);
  a->elements[0].s = ab;
  RetainString(ab);
  ReleaseString(a->elements[1].s);
  a->elements[1].s = NewString("c");
  v.header = SlotHeader(kTypeStringArray, kScopeEternal, 0xC3);
  v.a = a;
  *TableAppend(e) = v;
  ArrayObject* b = NewArray(0, 1, 1, 2);
  b->elements[0].i = 7;
  b->elements[1].i = 8;
  v.header = SlotHeader(kTypeIntArray, kScopeEternal, 0xC4);
  v.a = b;
  *TableAppend(e) = v;
  ASSERT_TRUE(StoreSystemData());

  std::vector<uint8_t> f = ReadBytes(Host(kSystemFileName));
  ASSERT_EQ(GetU32(&f[16]), 4u);
  ASSERT_EQ(GetU32(&f[20]), 93u);
  ASSERT_EQ(f.size(), kSystemHeaderSize + 4 * 16 + 93);
  const uint8_t* r = &f[kSystemHeaderSize];
  EXPECT_EQ(GetU32(r + 0), 0xC1u);
  EXPECT_EQ(GetU32(r + 4), 0u);
  EXPECT_EQ(GetU32(r + 12), 5u);
  EXPECT_EQ(GetU32(r + 16 + 4), 2u);
  EXPECT_EQ(GetU32(r + 16 + 8), 0u);   // "ab" first
  EXPECT_EQ(GetU32(r + 32 + 8), 15u);  // the string array after it
  EXPECT_EQ(GetU32(r + 48 + 8), 61u);  // after the array's new element
  const uint8_t* p = r + 4 * 16;
  EXPECT_EQ(GetU32(p + 4), 0u);
  EXPECT_EQ(GetU32(p + 8), 3u);
  EXPECT_EQ(std::memcmp(p + 12, "ab", 3), 0);
  EXPECT_EQ(GetU32(p + 15 + 4), 15u);
  EXPECT_EQ(GetU32(p + 15 + 8), 1u);
  EXPECT_EQ(GetU32(p + 15 + 12), 1u);
  EXPECT_EQ(GetU32(p + 15 + 16), 2u);
  EXPECT_EQ(GetU32(p + 15 + 24), 0u);   // element 0: the string already written
  EXPECT_EQ(GetU32(p + 15 + 28), 47u);  // element 1: written right after the array
  EXPECT_EQ(GetU32(p + 47 + 4), 47u);
  EXPECT_EQ(GetU32(p + 47 + 8), 2u);
  EXPECT_EQ(std::memcmp(p + 47 + 12, "c", 2), 0);
  EXPECT_EQ(GetU32(p + 61 + 4), 61u);
  EXPECT_EQ(GetU32(p + 61 + 16), 2u);
  EXPECT_EQ(GetU32(p + 61 + 20), 7u);
  EXPECT_EQ(GetU32(p + 61 + 24), 8u);
}

// A file laid out by hand: objects referred to before they are defined in the pool order, a missing
// string-array element, and one pool object referred to by an element and by a record.
TEST_F(SystemDataTest, HandMadeSystemFileLoads) {
  std::vector<uint8_t> f(kSystemHeaderSize + 6 * 16 + 91, 0);
  std::memcpy(f.data(), "VelkanSysV1.100", 16);
  PutU32(&f[16], 6);
  PutU32(&f[20], 91);
  PutU32(&f[24], 0x1234);  // one seen name
  uint8_t* r = &f[kSystemHeaderSize];
  auto rec = [&](int k, uint32_t hash, uint32_t type, uint32_t off, uint32_t value) {
    PutU32(r + 16 * k, hash);
    PutU32(r + 16 * k + 4, type);
    PutU32(r + 16 * k + 8, off);
    PutU32(r + 16 * k + 12, value);
  };
  float one_half = 1.5f;
  uint32_t bits;
  std::memcpy(&bits, &one_half, 4);
  rec(0, 0xB1, kTypeInt, 0, 9);
  rec(1, 0xB2, kTypeFloat, 0, bits);
  rec(2, 0xB3, kTypeStringArray, 15, 0xDEADBEEF);
  rec(3, 0xB4, kTypeString, 0, 0xDEADBEEF);
  rec(4, 0xB5, kTypeIntArray, 51, 0);
  rec(5, 0xB6, kTypeIntArray, 51, 0);
  uint8_t* p = r + 6 * 16;
  PutU32(p + 0, 7);  // refs at writing time: ignored
  PutU32(p + 8, 3);
  std::memcpy(p + 12, "hi", 3);
  PutU32(p + 15 + 8, 1);
  PutU32(p + 15 + 12, 1);
  PutU32(p + 15 + 16, 3);
  PutU32(p + 15 + 24, 0);
  PutU32(p + 15 + 28, 0xFFFFFFFF);
  PutU32(p + 15 + 32, 0);
  PutU32(p + 51 + 8, 1);
  PutU32(p + 51 + 12, 2);
  PutU32(p + 51 + 16, 2);
  for (uint32_t k = 0; k < 4; ++k) PutU32(p + 51 + 20 + 4 * k, k + 1);
  ASSERT_TRUE(EnsureSaveFolder());
  WriteBytes(Host(kSystemFileName), f);

  NewProcess();
  VariableTable& e = EternalTable();
  ASSERT_EQ(e.count, 6);
  EXPECT_EQ(e.slots[0].i, 9);
  EXPECT_EQ(e.slots[0].scope, kScopeEternal);
  EXPECT_EQ(e.slots[1].f, 1.5f);
  ArrayObject* sa = e.slots[2].a;
  ASSERT_EQ(sa->count, 3);
  EXPECT_EQ(sa->dim2, 3);
  EXPECT_EQ(StringView(sa->elements[0].s), "hi");
  EXPECT_EQ(StringView(sa->elements[1].s), "");  // a missing element
  EXPECT_EQ(sa->elements[0].s, sa->elements[2].s);
  EXPECT_EQ(e.slots[3].s, sa->elements[0].s);
  EXPECT_EQ(e.slots[3].s->refs, 3);
  ASSERT_EQ(e.slots[4].a, e.slots[5].a);
  EXPECT_EQ(e.slots[4].a->refs, 2);
  EXPECT_EQ(e.slots[4].a->dim1, 2);
  EXPECT_EQ(e.slots[4].a->elements[3].i, 4);
}

TEST_F(SystemDataTest, NoEternalVariablesLeaveTheFileAlone) {
  EXPECT_EQ(SeenNameAdd("x"), 0);
  ASSERT_TRUE(StoreSystemData());
  EXPECT_FALSE(std::filesystem::exists(Host(kSystemFileName)));
}

TEST_F(SystemDataTest, FullSeenSetRefusesNewNames) {
  for (int k = 0; k < kSeenNameCount; ++k) ASSERT_EQ(SeenNameAdd("n" + std::to_string(k)), 0);
  EXPECT_EQ(SeenNameAdd("n5"), 0);
  EXPECT_EQ(SeenNameAdd("one more"), -1);
  EXPECT_FALSE(SeenNameCheck("one more"));
  EXPECT_TRUE(SeenNameCheck("n9999"));
}

TEST_F(SystemDataTest, DamagedSystemFileIsRefusedAndKeptAside) {
  AddEternals();
  SeenNameAdd("seen");
  ASSERT_TRUE(StoreSystemData());
  std::vector<uint8_t> good = ReadBytes(Host(kSystemFileName));
  const size_t pool = kSystemHeaderSize + 4 * 16;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    bool seen_kept;
  };
  const Case cases[] = {
      {"another signature", 0, 0x6B6C6576, false},
      {"record count past the file", 16, 5, true},
      {"pool offset past the pool", kSystemHeaderSize + 2 * 16 + 8, 4000, true},
      {"string array extents past the pool", pool + 16, 1000, true},
      {"unknown type", kSystemHeaderSize + 4, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    PutU32(&bad[c.at], c.value);
    WriteBytes(Host(kSystemFileName), bad);
    std::filesystem::remove(Host(kSystemFileName) + ".bad");
    NewProcess();
    EXPECT_EQ(EternalTable().count, 0);
    EXPECT_EQ(SeenNameCheck("seen"), c.seen_kept);
    EXPECT_EQ(ReadBytes(Host(kSystemFileName) + ".bad"), bad);
  }
  // A truncated file is refused as well; a missing one is simply empty.
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  WriteBytes(Host(kSystemFileName), cut);
  NewProcess();
  EXPECT_EQ(EternalTable().count, 0);
  std::filesystem::remove(Host(kSystemFileName));
  NewProcess();
  EXPECT_EQ(EternalTable().count, 0);
  WriteBytes(Host(kSystemFileName), good);
  NewProcess();
  EXPECT_EQ(EternalTable().count, 4);
}

// ---- Read marks ----

ScriptModule* LoadLines(const char* name, uint32_t lines, int body_lines) {
  CodeWriter w;
  for (int k = 1; k <= body_lines; ++k) w.Line(int16_t(k));
  w.Op(OP_RET);
  w.Finish();
  return LoadCode(w, name, lines);
}

// A game folder without its savedata folder yet: the read marks are not written and no failure
// is reported; with the folder they are written.
TEST_F(SystemDataTest, ReadMarksWithoutTheFolderAreSkippedQuietly) {
  ScriptModule* m = LoadLines("scene", 20, 0);
  ASSERT_EQ(ReadMarkTestAndSet(m->readmark, 3), 0);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(StoreReadMarks());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(std::filesystem::exists(Host(kReadMarkFileName)));
  ASSERT_TRUE(EnsureSaveFolder());
  EXPECT_TRUE(StoreReadMarks());
  EXPECT_TRUE(std::filesystem::exists(Host(kReadMarkFileName)));
}

TEST_F(SystemDataTest, ReadMarksFollowTheScriptAcrossReloads) {
  ScriptModule* m = LoadLines("scene", 20, 0);
  ASSERT_NE(m->readmark, nullptr);
  EXPECT_EQ(ReadMarkTestAndSet(m->readmark, 3), 0);
  EXPECT_EQ(ReadMarkTestAndSet(m->readmark, 3), 1);
  EXPECT_EQ(ReadMarkTestAndSet(m->readmark, 21), -1);
  EXPECT_TRUE(ReadMarkExists("dir\\Scene.vks"));
  EXPECT_FALSE(ReadMarkExists("other"));

  // The same line count keeps the marks; they are stored and read back.
  m = LoadLines("scene", 20, 0);
  EXPECT_EQ(ReadMarkTestAndSet(m->readmark, 3), 1);
  ASSERT_TRUE(EnsureSaveFolder());
  ASSERT_TRUE(StoreReadMarks());
  std::vector<uint8_t> file = ReadBytes(Host(kReadMarkFileName));
  ASSERT_EQ(file.size(), kReadMarkHeadSize + 3 + 16);
  EXPECT_EQ(GetU32(&file[128]), 19u);
  EXPECT_EQ(GetU32(&file[132]), 20u);
  EXPECT_EQ(file[kReadMarkHeadSize], 0x08);
  FreeModules();
  FreeReadMarks();
  LoadReadMarks();
  ASSERT_EQ(ReadMarkCount(), 1);
  m = LoadLines("SCENE", 20, 0);
  EXPECT_EQ(ReadMarkTestAndSet(m->readmark, 3), 1);
  EXPECT_EQ(ReadMarkTestAndSet(m->readmark, 4), 0);

  // Recompiled with another line count: the marks are gone.
  m = LoadLines("scene", 21, 0);
  EXPECT_EQ(ReadMarkTestAndSet(m->readmark, 3), 0);
  EXPECT_EQ(ReadMarkCount(), 1);
  // A script without lines has no record.
  m = LoadLines("scene", 0, 0);
  EXPECT_EQ(m->readmark, nullptr);
  EXPECT_FALSE(ReadMarkExists("scene"));
}

TEST_F(SystemDataTest, TheLineInstructionReportsAlreadyReadLines) {
  ScriptModule* m = LoadLines("text", 4, 2);
  ScriptThread* t = Main();
  t->frames[0].code = m->code_block;
  RunThread(t);
  EXPECT_EQ(TextReadFlag(), 0);
  ResetMachine();
  t = Main();
  t->frames[0].code = m->code_block;
  RunThread(t);
  EXPECT_EQ(TextReadFlag(), 1);
}

TEST_F(SystemDataTest, DamagedReadMarkRecordsArePassedOver) {
  std::vector<uint8_t> file;
  auto record = [&](const char* name, uint32_t length, int32_t lines, size_t data) {
    uint8_t head[kReadMarkHeadSize] = {};
    std::memcpy(head, name, std::strlen(name));
    PutU32(head + 128, length);
    PutU32(head + 132, uint32_t(lines));
    file.insert(file.end(), head, head + kReadMarkHeadSize);
    file.insert(file.end(), data, 0xFF);
  };
  record("A.VKO", 17, 8, 17);
  record("B.VKO", 5, 8, 5);     // length does not fit the line count
  record("C.VKO", 17, -3, 17);  // negative line count
  record("D.VKO", 17, 1, 17);
  record("E.VKO", 0x7FFFFFFF, 8, 3);  // incomplete last record
  ParseReadMarks(file);
  EXPECT_EQ(ReadMarkCount(), 2);
  EXPECT_TRUE(ReadMarkExists("a"));
  EXPECT_TRUE(ReadMarkExists("d"));
  EXPECT_FALSE(ReadMarkExists("b"));
  EXPECT_FALSE(ReadMarkExists("e"));
  // The list is stored front first: the last record read comes first.
  std::vector<uint8_t> out = BuildReadMarks();
  ASSERT_EQ(out.size(), 2 * (kReadMarkHeadSize + 17));
  EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "D.VKO");
}

}  // namespace
}  // namespace vk::test
