// Save files: the snapshot of a save point written and restored with every value type, shared objects, frames and
// stack.
#include <cstring>

#include "save_fixture.h"

namespace vk::test {
namespace {

// LoadScript compiles this id into its save-point call. The probe id below belongs to the tests
// alone and is bound to a C++ function, so a script can show that it ran on past the save point.
constexpr uint32_t kSavePoint = 0xF8004993;
constexpr uint32_t kProbe = 0x0F0F0F0F;
int g_probe = 0;
void Probe(int) {
  ++g_probe;
  ReturnInt(0);
}

// Float and Obj both start from this slot and then overwrite the type and the value, so the hash
// and scope are packed into the header in one place.
ScriptValue Int(uint32_t hash, int32_t v, int scope) {
  ScriptValue s{};
  s.header = SlotHeader(kTypeInt, scope, hash);
  s.raw = 0;
  s.i = v;
  return s;
}
ScriptValue Float(uint32_t hash, float v, int scope) {
  ScriptValue s = Int(hash, 0, scope);
  s.type = kTypeFloat;
  s.f = v;
  return s;
}
// The slot takes over a reference the caller already holds, since nothing is retained here. An
// object put into a second slot needs its own retain first.
ScriptValue Obj(uint32_t hash, int type, void* p, int scope) {
  ScriptValue s = Int(hash, 0, scope);
  s.type = uint16_t(type);
  s.p = p;
  return s;
}
// Missing extents are filled in from the front with 1, so {3} becomes 1 x 1 x 3 and {2, 2} becomes
// 1 x 2 x 2. The values are copied without a bounds check and may not outnumber the elements; with
// none given, the caller fills the array itself, as the float array (kind 1) does.
ArrayObject* IntArray(std::vector<int> dims, std::vector<int32_t> values, int kind = 0) {
  while (dims.size() < 3) dims.insert(dims.begin(), 1);
  ArrayObject* a = NewArray(kind, dims[0], dims[1], dims[2]);
  for (size_t k = 0; k < values.size(); ++k) a->elements[k].i = values[k];
  return a;
}

// A script: line 1, the save point with a title, the probe call, return.
struct Script {
  ScriptModule* module;
  uint32_t save_at;  // offset of the save-point instruction
  uint32_t after;    // offset after it
};
Script LoadScript(const char* name) {
  CodeWriter w;
  w.Line(1);
  w.PushString("chapter one");
  // Taken after the push and before the call. A loaded game resumes at this offset and finds the
  // title argument on the restored stack, so the push must not be run a second time.
  uint32_t at = w.Offset();
  w.Sys(OP_SYS_VOID, kSavePoint, 1);
  uint32_t after = w.Offset();
  w.Sys(OP_SYS_VOID, kProbe, 0);
  w.Op(OP_RET);
  w.Finish();
  return {LoadCode(w, name), at, after};
}

class SaveFileTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    RegisterSystemCall(kProbe, Probe);
    g_probe = 0;
  }
  // Fills the stack from slot 0 and takes over the references in the values. The stack is grown
  // before the copy, with one slot to spare. No frame's sp is changed, so the caller has to set it
  // to cover the new slots.
  void SetStack(ScriptThread* t, const std::vector<ScriptValue>& values) {
    ClearThreadStack(t);
    EnsureStack(t, int(values.size()) + 1);
    for (size_t k = 0; k < values.size(); ++k) t->stack[k] = values[k];
  }
};

TEST_F(SaveFileTest, SnapshotRoundTripKeepsValuesSharingFramesAndStack) {
  Script sc = LoadScript("game");
  uint8_t* code = sc.module->code_block;
  ScriptThread* t = Main();

  StringObject* shared_text = NewString("\x82\xa0 shared");  // CP932 text
  ArrayObject* shared_ints = IntArray({3}, {1, 2, 3});
  ArrayObject* floats = IntArray({2, 2}, {}, 1);
  for (int k = 0; k < 4; ++k) floats->elements[k].f = 0.5f * float(k);
  ArrayObject* strings = NewArray(2, 2, 2, 2);
  for (int k = 0; k < 8; ++k) {
    // The element's present string is released before its slot is overwritten, or that reference
    // would be lost.
    ReleaseString(strings->elements[k].s);
    strings->elements[k].s = NewString(std::string("s") + char('0' + k));
  }
  // The same string object twice inside the array.
  ReleaseString(strings->elements[7].s);
  strings->elements[7].s = strings->elements[6].s;
  // Elements 6 and 7 now name one object, and each slot has to own a reference to it.
  RetainString(strings->elements[6].s);

  VariableTable& g = GlobalTable();
  *TableAppend(g) = Int(0x11, -7, kScopeGlobal);
  *TableAppend(g) = Float(0x12, 2.5f, kScopeGlobal);
  *TableAppend(g) = Obj(0x13, kTypeString, NewString(""), kScopeGlobal);
  *TableAppend(g) = Obj(0x14, kTypeIntArray, shared_ints, kScopeGlobal);
  // Two global slots hold this array, so it needs a second reference. The count of 2 is expected
  // again after the load.
  RetainArray(shared_ints);
  *TableAppend(g) = Obj(0x15, kTypeIntArray, shared_ints, kScopeGlobal);
  *TableAppend(g) = Obj(0x16, kTypeStringArray, strings, kScopeGlobal);

  *AppendThreadVariable(t) = Obj(0x21, kTypeString, shared_text, kScopeThread);
  *AppendThreadVariable(t) = Int(kCaseVariableHash, 4, kScopeThread);

  // The text is already owned by a thread variable and the string array by a global slot, so their
  // stack slots need references of their own. The float array and the title string are only on the
  // stack and need none.
  RetainString(shared_text);
  RetainArray(strings);
  SetStack(t, {Int(0, 0, kScopeLocal), Float(0, -1.25f, kScopeLocal), Obj(0, kTypeString, shared_text, kScopeLocal),
               Obj(0, kTypeFloatArray, floats, kScopeLocal), Obj(0, kTypeStringArray, strings, kScopeLocal),
               Obj(0, kTypeString, NewString("chapter one"), kScopeLocal)});
  // The two frames' ranges join up: base 1 to sp 3 here, then base 3 to sp 6, which ends just past
  // the six values set above. The pointers are set at small, differing distances into the code, so
  // that a mixed-up field shows in the file.
  CallFrame& f0 = t->frames[0];
  f0.code = code + 4;
  f0.base = 1;
  f0.sp = 3;
  f0.call_kind = 1;
  f0.line = 5;
  f0.handler_a = code + 2;
  f0.exit_target = code + 6;
  t->frame_index = 1;
  CallFrame& f1 = t->frames[1];
  // Clears the pointers that are not set below, so that this frame has only handler_b and resume
  // besides its code position.
  std::memset(&f1, 0, sizeof f1);
  // The thread stands behind the save-point call, as it would while that call runs. The file is
  // expected to hold the offset of the call itself.
  f1.code = code + sc.after;
  f1.base = 3;
  f1.sp = 6;
  f1.line = 9;
  f1.handler_b = code + 1;
  f1.resume = code + 3;

  SetSaveAllowed(true);
  SetSnapshotEnabled(true);
  TakeSaveSnapshot("chapter one");
  // Changed after the save point: the file keeps the contents of the save point.
  shared_ints->elements[0].i = 99;
  ASSERT_TRUE(WriteSaveFile("savedata\\slot.sav"));

  std::vector<uint8_t> file = ReadBytes(Host("savedata\\slot.sav"));
  ASSERT_GE(file.size(), kSaveHeaderSize + 2 * kFrameRecordSize);
  // The text has 15 characters, so comparing 16 bytes also covers the terminating zero.
  EXPECT_EQ(std::memcmp(file.data(), "VelkanSavV1.103", 16), 0);
  EXPECT_EQ(GetU32(&file[save_header::kThumbWidth]), 0u);
  EXPECT_EQ(GetU32(&file[save_header::kThumbHeight]), 0u);
  // No thumbnail: the frame records follow the header, code positions relative, the top one at the call.
  const uint8_t* fr = &file[kSaveHeaderSize];
  EXPECT_STREQ(reinterpret_cast<const char*>(fr), "GAME.VKO");
  // Code pointers are stored as offsets from the start of the module's code: the position at byte
  // 128 is 4, handler_a at 148 is 2 and exit_target at 160 is 6.
  EXPECT_EQ(GetU32(fr + 128), 4u);
  EXPECT_EQ(GetU32(fr + 148), 2u);
  EXPECT_EQ(GetU32(fr + 160), 6u);
  EXPECT_EQ(GetU32(fr + kFrameRecordSize + 128), sc.save_at);
  EXPECT_EQ(GetU32(fr + kFrameRecordSize + 164), 3u);
  // Six global, two thread and six stack records, the three stack objects in one pool.
  EXPECT_EQ(GetU32(&file[save_header::kGlobalCount]), 6u);
  EXPECT_EQ(GetU32(&file[save_header::kThreadCount]), 2u);
  EXPECT_EQ(GetU32(&file[save_header::kStackCount]), 6u);
  // Records are 16 bytes each and start right behind the two frame records. Bytes 8 to 11 hold an
  // object's pool offset and bytes 12 to 15 an int's value; records 3 and 4 are the globals 0x14
  // and 0x15.
  const uint8_t* rec = fr + 2 * kFrameRecordSize;
  // The second reference to the shared array carries the first one's offset.
  EXPECT_EQ(GetU32(rec + 16 * 3 + 8), GetU32(rec + 16 * 4 + 8));
  EXPECT_EQ(GetU32(rec + 16 * 0 + 12), uint32_t(-7));

  ResetMachine();
  ASSERT_TRUE(LoadSaveFile("savedata\\slot.sav"));
  t = Main();
  EXPECT_EQ(TextReadFlag(), 1);
  EXPECT_TRUE(SaveAllowed());
  EXPECT_TRUE(SnapshotEnabled());
  EXPECT_EQ(SaveTitle(), "chapter one");
  EXPECT_EQ(SnapshotCount(0), 0);

  ASSERT_EQ(g.count, 6);
  EXPECT_EQ(g.slots[0].i, -7);
  EXPECT_EQ(g.slots[0].scope, kScopeGlobal);
  EXPECT_EQ(g.slots[1].f, 2.5f);
  EXPECT_EQ(StringView(g.slots[2].s), "");
  ASSERT_EQ(g.slots[3].type, kTypeIntArray);
  ASSERT_EQ(g.slots[3].a, g.slots[4].a);  // one array again
  ArrayObject* a = g.slots[3].a;
  EXPECT_EQ(a->refs, 2);
  EXPECT_EQ(a->dim2, 3);
  EXPECT_EQ(a->elements[0].i, 1);
  // A write through one slot has to be seen through the other, which two equal copies would not
  // pass.
  g.slots[4].a->elements[2].i = 42;
  EXPECT_EQ(g.slots[3].a->elements[2].i, 42);
  ArrayObject* sa = g.slots[5].a;
  ASSERT_EQ(sa->count, 8);
  EXPECT_EQ(sa->dim0, 2);
  EXPECT_EQ(StringView(sa->elements[3].s), "s3");
  // The save point copied the array's element strings one by one.
  EXPECT_EQ(StringView(sa->elements[7].s), "s6");
  EXPECT_NE(sa->elements[6].s, sa->elements[7].s);

  ASSERT_EQ(t->var_count, 2);
  EXPECT_EQ(t->vars[0].scope, kScopeThread);
  EXPECT_EQ(StringView(t->vars[0].s), "\x82\xa0 shared");
  EXPECT_EQ(t->vars[1].hash, kCaseVariableHash);
  EXPECT_EQ(t->vars[1].i, 4);

  ASSERT_EQ(t->frame_index, 1);
  EXPECT_EQ(t->frames[1].sp, 6);
  ScriptValue* s = t->stack;
  EXPECT_EQ(s[1].f, -1.25f);
  EXPECT_EQ(s[2].s, t->vars[0].s);  // shared between a thread variable and the stack
  EXPECT_EQ(s[2].s->refs, 2);
  ASSERT_EQ(s[3].type, kTypeFloatArray);
  EXPECT_EQ(s[3].a->dim1, 2);
  EXPECT_EQ(s[3].a->elements[3].f, 1.5f);
  EXPECT_EQ(s[4].a, sa);  // the stack shares the global string array
  EXPECT_EQ(StringView(s[5].s), "chapter one");
  EXPECT_EQ(s[5].scope, kScopeLocal);

  uint8_t* c = sc.module->code_block;
  EXPECT_EQ(t->frames[0].code, c + 4);
  EXPECT_EQ(t->frames[0].call_kind, 1);
  EXPECT_EQ(t->frames[0].line, 5);
  EXPECT_EQ(t->frames[0].handler_a, c + 2);
  // A pointer that was null must come back as null, not as an address inside the code block.
  EXPECT_EQ(t->frames[0].handler_b, nullptr);
  EXPECT_EQ(t->frames[0].exit_target, c + 6);
  EXPECT_EQ(t->frames[1].code, c + sc.save_at);
  EXPECT_EQ(t->frames[1].base, 3);
  EXPECT_EQ(t->frames[1].handler_b, c + 1);
  EXPECT_EQ(t->frames[1].resume, c + 3);
}

// Runs the script once to its end, saves, loads and runs again. The second run starts at the
// save-point call, so the probe count goes from 1 to 2 and the snapshot, empty after the load, is
// filled anew.
TEST_F(SaveFileTest, LoadedGameContinuesAtTheSavePoint) {
  Script sc = LoadScript("story");
  ScriptThread* t = Main();
  t->frames[0].code = sc.module->code_block;
  SetSaveAllowed(true);
  SetSnapshotEnabled(true);
  RunThread(t);
  ASSERT_EQ(g_probe, 1);
  EXPECT_EQ(SnapshotCount(2), 2);  // slot 0 and the title argument
  // 4 x 3 pixels of 3 bytes make 36 bytes. The largest value is 35 * 7 = 245, so no byte wraps
  // round and all of them differ, which exposes swapped rows or channels.
  std::vector<uint8_t> thumb(4 * 3 * 3);
  for (size_t k = 0; k < thumb.size(); ++k) thumb[k] = uint8_t(k * 7);
  SetThumbnail(4, 3, thumb.data());
  ASSERT_TRUE(WriteSaveFile("savedata\\quick.sav"));

  ResetMachine();
  // Dropped before the load, so that the pixels compared below can only have come from the file.
  FreeThumbnail();
  SetSaveAllowed(false);
  ASSERT_TRUE(LoadSaveFile("savedata\\quick.sav"));
  EXPECT_EQ(ThumbnailPixels(), thumb);
  EXPECT_EQ(SnapshotCount(2), 0);
  RunThread(Main());
  // The save point ran again with its argument from the restored stack, then the rest.
  EXPECT_EQ(g_probe, 2);
  EXPECT_EQ(SaveTitle(), "chapter one");
  EXPECT_EQ(SnapshotCount(2), 2);
}

TEST_F(SaveFileTest, SavePointTitleAndFlags) {
  LoadScript("x");
  // A save point without a snapshot still takes the title; 200 bytes become 127.
  TakeSaveSnapshot(std::string(200, 'a').c_str());
  EXPECT_EQ(SaveTitle(), std::string(127, 'a'));
  EXPECT_EQ(SnapshotCount(2), 0);
  TakeSaveSnapshot(nullptr);
  EXPECT_EQ(SaveTitle(), std::string(127, 'a'));
  SetSaveAllowed(true);
  TakeSaveSnapshot("t");
  EXPECT_EQ(SnapshotCount(2), 0);  // save points are still switched off
  SetSnapshotEnabled(true);
  TakeSaveSnapshot(nullptr);
  // Only slot 0 is on the stack here, as no script has pushed a title argument; the run in the
  // test above gave 2.
  EXPECT_EQ(SnapshotCount(2), 1);
  ResetSaveState();
  EXPECT_FALSE(SaveAllowed());
  EXPECT_FALSE(SnapshotEnabled());
  EXPECT_EQ(SnapshotCount(2), 0);
  EXPECT_EQ(SaveTitle(), "t");  // the title outlives the reset
}

// The time itself changes from run to run, so only the layout is checked: two-character fields
// with slashes at 2 and 5, a blank at 8 and colons at 11 and 14, 17 characters in all.
TEST_F(SaveFileTest, DateTimeTextHasTheFixedShape) {
  std::string t = DateTimeText();
  ASSERT_EQ(t.size(), 17u);
  for (size_t k : {2u, 5u}) EXPECT_EQ(t[k], '/');
  EXPECT_EQ(t[8], ' ');
  for (size_t k : {11u, 14u}) EXPECT_EQ(t[k], ':');
}

}  // namespace
}  // namespace vk::test

namespace vk::test {
namespace {

SaveSoundState g_restored, g_restarted;
uint8_t g_backlog_in[kBacklogSize];
int g_backlog_restores = 0;

TEST_F(SaveFileTest, SoundWindowAndBacklogTravelInTheHeader) {
  // The hooks are shared by the whole program and h refers to them directly, so this copy is put
  // back on the last line of the test.
  SaveHooks saved = SaveDataHooks();
  SaveHooks& h = SaveDataHooks();
  h.store_sound = [](SaveSoundState* s) {
    s->music = "bgm01";
    s->music2 = "bgm01_loop";
    s->sound[2] = "rain";
    s->sound2[2] = "rain2";
    s->music_volume = 800;
    s->voice_volume = 700;
    s->sound_volume[3] = 600;
    s->music_loop = 1;
  };
  h.restore_sound_factors = [](const SaveSoundState& s) { g_restored = s; };
  h.restart_sounds = [](const SaveSoundState& s) { g_restarted = s; };
  h.message_window_open = [] { return 1; };
  h.store_backlog = [](uint8_t* out, size_t size) {
    // A period of 251 does not divide 256, so data shifted by 256 bytes does not match: byte 300
    // is 49, while byte 44 is 44.
    for (size_t k = 0; k < size; ++k) out[k] = uint8_t(k % 251);
  };
  h.restore_backlog = [](const uint8_t* in, size_t size) {
    std::memcpy(g_backlog_in, in, size);
    ++g_backlog_restores;
  };
  LoadScript("snd");
  SetSaveAllowed(true);
  SetSnapshotEnabled(true);
  TakeSaveSnapshot(nullptr);
  ASSERT_TRUE(WriteSaveFile("savedata\\snd.sav"));
  std::vector<uint8_t> file = ReadBytes(Host("savedata\\snd.sav"));
  // Plain numbers are used here and not the save_header names, so a field that moves fails the
  // test even when writer and reader move together.
  EXPECT_STREQ(reinterpret_cast<const char*>(&file[172]), "bgm01");
  EXPECT_STREQ(reinterpret_cast<const char*>(&file[428]), "bgm01_loop");
  EXPECT_STREQ(reinterpret_cast<const char*>(&file[1196]), "rain");
  EXPECT_STREQ(reinterpret_cast<const char*>(&file[1324]), "rain2");
  EXPECT_EQ(GetU32(&file[1708]), 800u);
  EXPECT_EQ(GetU32(&file[1716]), 1u);
  EXPECT_EQ(GetU32(&file[1740]), 700u);
  EXPECT_EQ(GetU32(&file[1856]), 600u);
  EXPECT_EQ(GetU32(&file[1948]), 1u);
  EXPECT_EQ(file[1952 + 300], uint8_t(300 % 251));

  ResetMachine();
  ASSERT_TRUE(LoadSaveFile("savedata\\snd.sav"));
  RestoreSounds();
  EXPECT_EQ(g_restored.music_volume, 800);
  EXPECT_EQ(g_restored.sound_volume[3], 600);
  EXPECT_EQ(g_restarted.music2, "bgm01_loop");
  EXPECT_EQ(g_restarted.sound[2], "rain");
  EXPECT_EQ(g_restarted.sound[1], "");
  EXPECT_EQ(SavedWindowFlag(), 1);
  EXPECT_EQ(g_backlog_in[1000], uint8_t(1000 % 251));
  // A later reset clears the backlog copy.
  ResetSaveState();
  // This byte was 247 in the loaded backlog (1000 - 3 * 251), so a zero shows that it was cleared.
  EXPECT_EQ(SaveHeaderBlock()[save_header::kBacklog + 1000], 0);
  h = saved;
}

}  // namespace
}  // namespace vk::test

namespace vk::test {
namespace {

std::vector<std::string> g_seen_stack;
// Turns every value above slot 0 into text, bottom first. OP_SYS leaves its result on the stack,
// so one probe at the end of the script sees the results of all the calls before it.
void Collect(int) {
  ScriptThread* t = CurrentThread();
  g_seen_stack.clear();
  for (int k = 1; k < t->frames[t->frame_index].sp; ++k) {
    std::string text;
    AppendArgumentText(text, t->stack[k]);
    g_seen_stack.push_back(text);
  }
  ReturnInt(0);
}

TEST_F(SaveFileTest, TheCallsThroughTheInterpreter) {
  RegisterSystemCall(kProbe, Collect);
  CodeWriter w;
  w.Sys(OP_SYS, 0x4FFAB7C4, 0);  // save_is_disabled
  w.Sys(OP_SYS, 0x4D849AA6, 0);  // save_enable
  w.Sys(OP_SYS, 0x44B5C4ED, 0);  // save_disable: was allowed
  w.Sys(OP_SYS, 0x7C3B36C5, 0);  // save_point_disable: was off
  w.Sys(OP_SYS, 0x1BB47604, 0);  // save_point_enable
  w.Sys(OP_SYS, 0x7C3B36C5, 0);  // save_point_disable: was on
  w.PushString("BG01.png");
  w.Sys(OP_SYS, 0xEB5CC468, 1);  // seen_name_add
  // The names differ in case and extension, yet the check is expected to answer 1: neither counts
  // in the comparison.
  w.PushString("bg01.bmp");
  w.Sys(OP_SYS, 0x99A5DE25, 1);  // seen_name_check
  w.PushString("nothing");
  w.Sys(OP_SYS, 0x99A5DE25, 1);
  w.PushString("a title");
  // Both switches are off again by now, but the save point still takes the title, which the next
  // call returns.
  w.Sys(OP_SYS, 0xF8004993, 1);  // save_point
  w.Sys(OP_SYS, 0x4C99B0EA, 0);  // save_title_get
  // Matches the module loaded as "story" below, although folder, case and extension differ.
  w.PushString("sub\\Story.vks");
  w.Sys(OP_SYS, 0xDD2056F6, 1);  // readmark_exists
  w.Sys(OP_SYS_VOID, kProbe, 0);
  w.Op(OP_RET);
  w.Finish();
  ScriptModule* m = LoadCode(w, "calls");
  LoadCode(w, "story", 3);
  Main()->frames[0].code = m->code_block;
  RunThread(Main());
  // Twelve results in call order. The pushed strings are missing from the list because each call
  // takes its arguments off the stack.
  EXPECT_EQ(g_seen_stack,
            (std::vector<std::string>{"1 ", "0 ", "1 ", "0 ", "0 ", "1 ", "0 ", "1 ", "0 ", "0 ", "a title ", "1 "}));
}

TEST_F(SaveFileTest, TheRunLoopsLoadStepRestoresThePendingFile) {
  LoadScript("pend");
  ScriptValue v{};
  v.header = SlotHeader(kTypeInt, kScopeGlobal, 5);
  v.i = 77;
  *TableAppend(GlobalTable()) = v;
  SetSaveAllowed(true);
  SetSnapshotEnabled(true);
  TakeSaveSnapshot(nullptr);
  ASSERT_TRUE(WriteSaveFile("savedata\\p.sav"));
  // The reset empties the global table, so the value 77 found at the end must come from the file.
  ResetMachine();
  SetPendingLoadFile("savedata\\p.sav");
  ASSERT_NE(Hooks().load_save_file, nullptr);
  Hooks().load_save_file();
  // The name is used up by the load, so a further load step would not find the same file pending.
  EXPECT_EQ(PendingLoadFile(), "");
  ASSERT_EQ(GlobalTable().count, 1);
  EXPECT_EQ(GlobalTable().slots[0].i, 77);
}

}  // namespace
}  // namespace vk::test
