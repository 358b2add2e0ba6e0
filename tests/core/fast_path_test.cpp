// The interpreter's shortcuts against the plain instructions: string appends in place, element indices without division.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/assembler.h"
#include "core/calls.h"
#include "platform/platform.h"
#include "tests/core/vm_fixture.h"

namespace vk::test {
namespace {

constexpr uint32_t kRecord = 0x7E570003;
std::vector<int32_t> g_seen;
void RecordInt(int) {
  g_seen.push_back(ArgInt(0));
  ReturnInt(0);
}

// What a slot holds, as far as a script or a save file can tell.
struct SlotState {
  uint64_t header;
  std::string text;
  int32_t length;
  int32_t refs;
  bool operator==(const SlotState&) const = default;
};
SlotState StateOf(const ScriptValue& v) {
  if (v.type != kTypeString) return {v.header, std::to_string(v.i), 0, 0};
  return {v.header, std::string(v.s->text, size_t(v.s->length > 0 ? v.s->length : 0)), v.s->length, v.s->refs};
}

constexpr uint32_t kDepth = 0x7E570004;
void RecordDepth(int) {
  g_seen.push_back(CurrentThread()->frame_index);
  ReturnInt(0);
}

// Reloads the module "lib" with the next of the prepared images.
constexpr uint32_t kReloadLib = 0x7E570005;
std::vector<std::vector<uint8_t>> g_lib_images;
size_t g_next_lib = 0;
void ReloadLib(int) {
  const std::vector<uint8_t>& image = g_lib_images.at(g_next_lib++);
  LoadModuleFromMemory("lib", image.data(), image.size());
  ReturnInt(0);
}

class FastPath : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    g_seen.clear();
    RegisterCoreCalls();
    RegisterSystemCall(kRecord, RecordInt);
    RegisterSystemCall(kDepth, RecordDepth);
    RegisterSystemCall(kReloadLib, ReloadLib);
  }
  // Runs the source with or without fusion, twice over the same module (the
  // second time over the rewritten code), and gives the top `keep` slots.
  // `after_free` runs once the earlier modules are gone (to load others).
  std::vector<SlotState> RunBoth(const std::string& src, int keep, bool fused, void (*after_free)() = nullptr) {
    SetFusion(fused);
    FreeModules();
    if (after_free) after_free();
    std::vector<SlotState> out;
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(AssembleImage(src, &image, &error)) << error;
    ScriptModule* m = LoadModuleFromMemory("fast", image.data(), image.size());
    for (int pass = 0; pass < 2; ++pass) {
      ClearThreadStack(main_);
      main_->state = 0;
      main_->frames[0].code = m->code_block + m->entry;
      Run();
      for (int k = keep - 1; k >= 0; --k) out.push_back(StateOf(Slot(k)));
    }
    SetFusion(true);
    return out;
  }
};

// `s = s + "literal"` on a local gives the same text, length, references
// and slot header whether it grows in place or is built anew.
TEST_F(FastPath, LocalStringAppendMatchesPlainExecution) {
  const char* loop = "loop:\n  load str _0\n  push_s \"ab\"\n  add_s\n  set_s_pop str _0\n"
                     "  load int _2 preinc\n  push_i 60\n  lt_i\n  jt loop\n";
  const std::string head = ".entry main\nmain:\n  locals str str int\n";
  const std::string cases[] = {
      // alone: grows over several blocks
      head + loop + "  ret\n",
      // shared with another local: the other keeps its text
      head + "  push_s \"x\"\n  set_s_pop str _0\n  load str _0\n  set_s_pop str _1\n" + loop + "  ret\n",
      // shared on the stack while appending: that copy keeps the old text
      head + "  push_s \"y\"\n  set_s_pop str _0\n  load str _0\n" + loop + "  set_s_pop str _1\n  push_i 0\n  ret\n",
      // an empty literal
      head + "  load str _0\n  push_s \"\"\n  add_s\n  set_s_pop str _0\n  ret\n",
      // Japanese text (CP932 bytes)
      head + "  push_s \"かな\"\n  set_s_pop str _0\n  load str _0\n  push_s \"漢字\"\n  add_s\n  set_s_pop str _0\n  ret\n",
      // the local holds an integer: the load reports and the plain path decides
      ".entry main\nmain:\n  locals int int int\n  load str _0\n  push_s \"ab\"\n  add_s\n  set_s_pop str _0\n  ret\n",
      // stored into another local: not the same run
      head + "  load str _0\n  push_s \"q\"\n  add_s\n  set_s_pop str _1\n  ret\n",
      // the string variable goes by its own hint (a different local index)
      head + "  push_s \"z\"\n  set_s_pop str _1\n  load str _1\n  push_s \"w\"\n  add_s\n  set_s_pop str _1\n  ret\n",
  };
  for (const std::string& src : cases) {
    auto plain = RunBoth(src, 4, false);
    auto fused = RunBoth(src, 4, true);
    ASSERT_EQ(plain.size(), fused.size()) << src;
    for (size_t k = 0; k < plain.size(); ++k) {
      EXPECT_EQ(plain[k].text, fused[k].text) << src << " slot " << k;
      EXPECT_EQ(plain[k].length, fused[k].length) << src << " slot " << k;
      EXPECT_EQ(plain[k].refs, fused[k].refs) << src << " slot " << k;
      EXPECT_EQ(plain[k].header, fused[k].header) << src << " slot " << k;
    }
  }
  // The grown string itself: 60 rounds of "ab".
  auto grown = RunBoth(cases[0], 3, true);  // _0, _1, _2
  std::string want;
  for (int k = 0; k < 60; ++k) want += "ab";
  EXPECT_EQ(grown[0].text, want + std::string(1, '\0'));
  EXPECT_EQ(grown[0].length, 121);
  EXPECT_EQ(grown[0].refs, 1);
}

// `var += text`: the variable's string grows in place only when nothing else
// holds it; a copy elsewhere keeps the old text.
TEST_F(FastPath, StringPlusAssignKeepsSharedCopies) {
  struct Case {
    const char* body;
    const char* var_text;
    int var_refs;
    const char* other_text;  // slot _1 (or the top)
    int other_refs;
  } cases[] = {
      {"  push_s \"ab\"\n  set_s_pop str _0\n  push_s \"cd\"\n  add_set_s_pop str _0\n", "abcd", 1, "", 1},
      {"  push_s \"ab\"\n  set_s_pop str _0\n  load str _0\n  set_s_pop str _1\n  push_s \"cd\"\n  add_set_s_pop str _0\n",
       "abcd", 1, "ab", 1},
      {"  push_s \"ab\"\n  set_s_pop str _0\n  push_s \"cd\"\n  add_set_s str _0\n  set_s_pop str _1\n", "abcd", 2, "abcd", 2},
      {"  push_s \"ab\"\n  set_s_pop str _0\n  load str _0\n  add_set_s_pop str _0\n", "abab", 1, "", 1},
      {"  push_s \"ab\"\n  set_s_pop str @g\n  push_s \"cd\"\n  add_set_s_pop str @g\n  load str @g\n  set_s_pop str _0\n",
       "abcd", 2, "", 1},
  };
  for (const Case& c : cases) {
    TableClear(GlobalTable());
    std::string src = std::string(".entry main\nmain:\n  locals str str\n") + c.body + "  ret\n";
    auto st = RunBoth(src, 2, true);
    EXPECT_EQ(st[0].text, std::string(c.var_text) + '\0') << c.body;
    EXPECT_EQ(st[0].refs, c.var_refs) << c.body;
    EXPECT_EQ(st[1].text, std::string(c.other_text) + '\0') << c.body;
    EXPECT_EQ(st[1].refs, c.other_refs) << c.body;
  }
}

// Element indices of a local array (the in-place path) wrap exactly as those
// of a global array (the general path), edge values included.
TEST_F(FastPath, LocalElementIndicesWrapLikeGlobalOnes) {
  const int32_t indices[] = {0, 6, 7, 13, -1, -7, -8, 1000, INT32_MIN, INT32_MAX};
  std::string src = ".entry main\nmain:\n  locals iarr\n  push_i 7\n  sys array_create_int 1\n  set_ai_pop iarr _0\n"
                    "  push_i 7\n  sys array_create_int 1\n  set_ai_pop iarr @g\n";
  int value = 1;
  for (int32_t ix : indices) {
    std::string v = std::to_string(value++), i = std::to_string(ix);
    src += "  push_i " + v + "\n  push_i " + i + "\n  eset_i_pop int _0 idx=1\n";
    src += "  push_i " + v + "\n  push_i " + i + "\n  eset_i_pop int @g idx=1\n";
    src += "  push_i " + i + "\n  load_elem int _0 idx=1\n  sys_void 0x7E570003 1\n";
    src += "  push_i " + i + "\n  load_elem int @g idx=1\n  sys_void 0x7E570003 1\n";
  }
  src += "  ret\n";
  RunBoth(src, 0, true);
  ASSERT_EQ(g_seen.size(), 2 * 2 * std::size(indices));
  for (size_t k = 0; k < g_seen.size(); k += 2) EXPECT_EQ(g_seen[k], g_seen[k + 1]) << "index case " << (k / 2) % std::size(indices);
  // The last writes: INT32_MAX % 7 = 1 and INT32_MIN wraps to 5.
  EXPECT_EQ(g_seen[g_seen.size() - 1], 10);
}

// Remainders by a constant (reciprocal kept per divisor) against the plain
// instruction, the divisor changing between cases and array extents between.
TEST_F(FastPath, RemaindersByConstantsMatchPlainExecution) {
  const int32_t lefts[] = {0, 1, 999, 1000, 1001, 65535, 123456789, INT32_MAX, -1, -1000, INT32_MIN};
  const int32_t rights[] = {1, 2, 3, 7, 1000, 65536, 0x40000001, INT32_MAX, -7, 0, -1};
  std::string src = ".entry main\nmain:\n  locals int iarr\n  push_i 1000\n  sys array_create_int 1\n  set_ai_pop iarr _1\n"
                    "  load iarr _1\n  set_ai_pop iarr @g\n";  // @g is the same array as _1
  for (int32_t b : rights)
    for (int32_t a : lefts) {
      std::string as = std::to_string(a), bs = std::to_string(b);
      src += "  push_i " + as + "\n  push_i " + bs + "\n  mod_i\n  sys_void 0x7E570003 1\n";
      src += "  push_i " + as + "\n  set_i_pop int _0\n  load int _0\n  push_i " + bs + "\n  mod_i\n  sys_void 0x7E570003 1\n";
      // an element index of the same value wraps by the extent 1000 on both
      // paths: written through the local, read through the global, and back
      src += "  push_i " + bs + "\n  push_i " + as + "\n  eset_i_pop int _1 idx=1\n";
      src += "  push_i " + as + "\n  load_elem int @g idx=1\n  sys_void 0x7E570003 1\n";
      src += "  push_i " + as + "\n  push_i " + as + "\n  eset_i_pop int @g idx=1\n";
      src += "  push_i " + as + "\n  load_elem int _1 idx=1\n  sys_void 0x7E570003 1\n";
    }
  src += "  ret\n";
  TableClear(GlobalTable());
  RunBoth(src, 0, false);
  std::vector<int32_t> plain = g_seen;
  g_seen.clear();
  TableClear(GlobalTable());
  RunBoth(src, 0, true);
  ASSERT_EQ(plain.size(), g_seen.size());
  EXPECT_EQ(plain, g_seen);
  // What one element path wrote, the other reads back.
  for (size_t k = 0; k < g_seen.size() / 2; k += 4) {
    size_t c = k / 4;
    EXPECT_EQ(g_seen[k + 2], rights[c / std::size(lefts)]) << c;
    EXPECT_EQ(g_seen[k + 3], lefts[c % std::size(lefts)]) << c;
  }
  // A few by hand: 123456789 % 1000, 65535 % 7, INT32_MAX % 0x40000001.
  auto at = [&](int32_t a, int32_t b) {
    size_t ia = 0, ib = 0;
    while (lefts[ia] != a) ++ia;
    while (rights[ib] != b) ++ib;
    return g_seen[(ib * std::size(lefts) + ia) * 4];
  };
  EXPECT_EQ(at(123456789, 1000), 789);
  EXPECT_EQ(at(65535, 7), 65535 % 7);
  EXPECT_EQ(at(INT32_MAX, 0x40000001), INT32_MAX % 0x40000001);
  EXPECT_EQ(at(-1000, 7), -1000 % 7);
}

// Elements of a local integer array read and written by the shortcut for
// indices inside the extent give what the plain instructions give, for
// indices at and past the edges, float-typed indices and values, and
// variables that are not integer arrays.
TEST_F(FastPath, LocalElementShortcutsMatchPlainExecution) {
  const char* indices[] = {"push_i 0", "push_i 6",  "push_i 7",          "push_i -1",
                           "push_i 13", "push_i -2147483648", "push_i 2147483647", "push_f 1.0"};
  const char* values[] = {"push_i 123", "push_i -1", "push_f 2.5"};
  std::string src = ".entry main\nmain:\n  locals iarr int farr\n  push_i 7\n  sys array_create_int 1\n  set_ai_pop iarr _0\n"
                    "  push_i 3\n  sys array_create_float 1\n  set_af_pop farr _2\n";
  for (const char* ix : indices)
    for (const char* v : values) {
      src += std::string("  ") + v + "\n  " + ix + "\n  eset_i_pop int _0 idx=1\n";
      src += std::string("  ") + ix + "\n  load_elem int _0 idx=1\n  sys_void 0x7E570003 1\n";
      // the same through variables that are not integer arrays
      src += std::string("  ") + v + "\n  " + ix + "\n  eset_i_pop int _1 idx=1\n";
      src += std::string("  ") + ix + "\n  load_elem int _1 idx=1\n  sys_void 0x7E570003 1\n";
      src += std::string("  ") + ix + "\n  load_elem int _2 idx=1\n  sys_void 0x7E570003 1\n";
    }
  // every element as it ends up
  for (int k = 0; k < 7; ++k) src += "  push_i " + std::to_string(k) + "\n  load_elem int _0 idx=1\n  sys_void 0x7E570003 1\n";
  src += "  push_i 77\n  ret\n";
  RunBoth(src, 2, false);
  std::vector<int32_t> plain = g_seen;
  g_seen.clear();
  auto fused_top = RunBoth(src, 1, true);
  ASSERT_EQ(plain.size(), g_seen.size());
  EXPECT_EQ(plain, g_seen);
  EXPECT_EQ(fused_top[0].text, "77");
  // By hand: the last store of each case wrote 2.5's bits at the wrapped index.
  const int32_t bits25 = 0x40200000;
  EXPECT_EQ(g_seen[g_seen.size() - 7], bits25) << "index 0";
  EXPECT_EQ(g_seen[g_seen.size() - 1], bits25) << "index 6 (and 13, -1 wrapping onto it)";
}

// Runs of integer operators on locals and constants, followed by more
// constant operators, against the plain instructions: every operator, edge
// values, steps on the loads, a local loaded twice, and an operator just
// before a return.
TEST_F(FastPath, OperatorRunsMatchPlainExecution) {
  const char* ops[] = {"mul_i", "div_i", "mod_i", "add_i", "sub_i", "shr", "shl", "le_i",
                       "lt_i",  "ge_i",  "gt_i",  "eq_i",  "ne_i",  "xor", "and", "or"};
  const int32_t values[] = {0, 1, -1, 7, 1000, 65535, INT32_MIN, INT32_MAX};
  std::string src = ".entry main\n.function $f f\n.function $g g\nmain:\n  locals int int\n";
  int n = 0;
  for (const std::string op : ops)
    for (int32_t va : values) {
      int32_t vb = values[(5 * n++ + 3) % std::size(values)];  // a different value
      std::string a = std::to_string(va), b = std::to_string(vb), c = std::to_string(vb ^ 5);
      const std::string rec = "  sys_void 0x7E570003 1\n";
      src += "  push_i " + a + "\n  set_i_pop int _0\n  push_i " + b + "\n  set_i_pop int _1\n";
      // load, constant, then two more constants
      src += "  load int _0\n  push_i " + b + "\n  " + op + "\n  push_i " + c + "\n  mod_i\n  push_i 3\n  " + op + "\n" + rec;
      // top and a local, then a constant
      src += "  push_i " + c + "\n  load int _1\n  " + op + "\n  push_i " + a + "\n  " + op + "\n" + rec;
      // two locals, then a constant
      src += "  load int _0\n  load int _1\n  " + op + "\n  push_i " + b + "\n  add_i\n" + rec;
      // a local plus a local times a constant (with a step, and the same local twice)
      src += "  load int _1\n  load int _0 postinc\n  push_i " + b + "\n  " + op + "\n  add_i\n" + rec;
      src += "  load int _0\n  load int _0 predec\n  push_i " + c + "\n  " + op + "\n  sub_i\n  push_i 1000003\n  mod_i\n" + rec;
      src += "  load int _0\n  load int _1 preinc\n  push_i " + a + "\n  " + op + "\n  add_i\n  push_i 7\n  " + op + "\n" + rec;
      src += "  load int _0\n" + rec + "  load int _1\n" + rec;
      // the top changed by a constant run, then stored
      src += "  push_i " + a + "\n  load int _1\n  push_i " + b + "\n  " + op + "\n  sub_i\n  push_i " + c + "\n  " + op + "\n" + rec;
      // an operator just before the return
      src += "  push_i " + a + "\n  push_i " + b + "\n  call $f 2\n" + rec;
      // a local and a constant as the argument of a call, kept or not (with a step)
      src += "  load int _0 postinc\n  push_i " + b + "\n  " + op + "\n  call $g 1\n" + rec;
      src += "  load int _1\n  push_i " + c + "\n  " + op + "\n  call_void $g 1\n  load int _1 predec\n" + rec;
      (void)op;
    }
  src += "  push_i 0\n  ret\n";
  // f(x, y) = x - y, the operator just before the return
  src += "f:\n  params int int\n  load int _-3\n  load int _-2 postinc\n  sub_i\n  ret\n";
  // g(x) = x * 3 + 1
  src += "g:\n  params int\n  load int _-2\n  push_i 3\n  mul_i\n  push_i 1\n  add_i\n  ret\n";
  RunBoth(src, 1, false);
  std::vector<int32_t> plain = g_seen;
  g_seen.clear();
  RunBoth(src, 1, true);
  ASSERT_EQ(plain.size(), g_seen.size());
  EXPECT_EQ(plain, g_seen);
  // By hand, the first case (mul_i, 0 and 7): (0 * 7) % 2 * 3 = 0, and
  // f(0, 7) = 0 - 7 comes last of that case.
  EXPECT_EQ(g_seen[0], 0);
  EXPECT_EQ(g_seen[9], -7);
}

// A compare-and-jump run whose jump leaves the block (just past its end,
// far after, far before) is not fused: the plain jump reports it when taken
// and goes on after it. A jump to the block's first byte is followed.
TEST_F(FastPath, CompareAndJumpRunsLeaveJumpsOutsideTheBlockToThePlainPath) {
  const struct {
    const char* run;
    const char* target;
    std::vector<int32_t> seen;  // one pass
  } cases[] = {
      {"  load int _0\n  push_i 0\n  lt_i\n  jt ", "end", {1, 2}},
      {"  load int _0 postinc\n  push_i 0\n  lt_i\n  jt ", "rel=100000", {1, 2}},
      {"  load int _0\n  push_i 0\n  ge_i\n  jf ", "rel=-100000", {1, 2}},
      {"  load int _0\n  push_i 5\n  gt_i\n  jt ", "end", {1, 2}},  // not taken
      {"  load int _0 preinc\n  push_i 3\n  lt_i\n  jt ", "main", {1, 1, 1, 1, 2}},
  };
  for (const auto& c : cases) {
    const std::string src = std::string(".entry start\nmain:\n  push_i 1\n  sys_void 0x7E570003 1\n") + c.run + c.target +
                            "\n  push_i 2\n  sys_void 0x7E570003 1\n  push_i 0\n  ret\n"
                            "start:\n  locals int\n  push_i -1\n  set_i_pop int _0\n  jmp main\nend:\n";
    std::vector<int32_t> want = c.seen;
    want.insert(want.end(), c.seen.begin(), c.seen.end());  // both passes
    for (bool fused : {false, true}) {
      g_seen.clear();
      RunBoth(src, 1, fused);
      EXPECT_EQ(g_seen, want) << c.run << c.target << " fused " << fused;
    }
  }
}

// The parameter check done on the call itself gives what the full check
// gives (run here through the instruction budget, which takes the plain
// path): matching arguments, too few, and wrong types; the last argument
// pushed plainly or computed by a run fused with the call (LKC below), each
// call made twice in a row (the second time through the call cache).
TEST_F(FastPath, ParameterCheckOnTheCallMatchesTheFullCheck) {
  const std::string LKC = "  load int _0\n  push_i 5\n  add_i\n";
  const struct {
    const char* params;
    const char* args;  // pushed in order
    int argc;
    bool reported;  // too few or of the wrong type
  } cases[] = {
      {"int", "  push_i 5\n", 1, false},
      {"int float", "  push_f 1.5\n  push_i 6\n", 2, false},
      {"int int", "  push_i 7\n", 1, true},
      {"int", "  push_f 2.5\n", 1, true},
      {"str int", "  push_i 1\n  push_i 2\n", 2, true},
      {"int", "  push_i 8\n  push_i 9\n", 2, false},
      {"float int str int int int int", "  push_i 1\n  push_i 2\n  push_i 3\n  push_i 4\n  push_s \"x\"\n  push_i 6\n  push_f 0.5\n", 7, false},
      {"float int str int int int float", "  push_i 1\n  push_i 2\n  push_i 3\n  push_i 4\n  push_s \"x\"\n  push_i 6\n  push_f 0.5\n", 7, true},
      {"int int int int int int int int", "  push_i 1\n  push_i 2\n  push_i 3\n  push_i 4\n  push_i 5\n  push_i 6\n  push_i 7\n  push_i 8\n", 8, false},
      {"int int int int int int int int", "  push_i 1\n  push_i 2\n  push_i 3\n  push_f 4\n  push_i 5\n  push_i 6\n  push_i 7\n  push_i 8\n", 8, true},
      {"int", "LKC", 1, false},
      {"float", "LKC", 1, true},
      {"str", "LKC", 1, true},
      {"int int", "LKC", 1, true},
      {"int float", "  push_f 1.5\nLKC", 2, false},
      {"float int", "  push_f 1.5\nLKC", 2, true},
      {"int int", "  push_f 1.5\nLKC", 2, true},
      {"str int", "  push_i 3\nLKC", 2, true},
      {"int", "  push_i 8\nLKC", 2, false},
      {"int str int", "  push_s \"x\"\n  push_i 3\nLKC", 3, true},
      {"int int str", "  push_s \"x\"\n  push_i 3\nLKC", 3, false},
      {"int int int int int int float", "  push_f 0.5\n  push_i 1\n  push_i 2\n  push_i 3\n  push_i 4\n  push_i 5\nLKC", 7, false},
      {"int int int int int int int int", "  push_i 1\n  push_i 2\n  push_i 3\n  push_i 4\n  push_i 5\n  push_i 6\n  push_i 7\nLKC", 8, false},
  };
  for (const auto& c : cases) {
    std::string args = c.args;
    if (size_t at = args.find("LKC"); at != std::string::npos) args.replace(at, 3, LKC);
    // The same call twice with nothing called out in between (a system call
    // makes the interpreter forget the last call's target); what the callee
    // saw is kept in globals and written out after both.
    const std::string call = args + "  call $f " + std::to_string(c.argc) + "\n";
    std::string src = ".entry main\n.function $f f\nmain:\n  locals int\n" + call +
                      "  set_i_pop int @r1\n  load int @a\n  set_i_pop int @a1\n  load int @b\n  set_i_pop int @b1\n" + call +
                      "  set_i_pop int @r2\n";
    for (const char* g : {"@a1", "@b1", "@r1", "@a", "@b", "@r2"}) src += std::string("  load int ") + g + "\n  sys_void 0x7E570003 1\n";
    src += "  push_i 0\n  ret\nf:\n  params " + std::string(c.params) +
           "\n  load int _-2\n  set_i_pop int @a\n  load int _-3\n  set_i_pop int @b\n  load int _-1\n  ret\n";
    std::vector<int32_t> seen[2];
    std::vector<SlotState> tops[2];
    std::string reports[2];
    // (in development mode, so that the reports are written out too)
    platform::SelectBackend("headless");
    SetRunMode(RunMode::Development);
    for (int budget = 0; budget < 2; ++budget) {
      platform::SetBoxAnswers(std::vector<std::string>(8, "retry"));
      g_seen.clear();
      TableClear(GlobalTable());
      SetInstructionBudget(budget ? 1000000 : 0);
      testing::internal::CaptureStderr();
      tops[budget] = RunBoth(src, 3, true);  // (what is left below the result too)
      reports[budget] = testing::internal::GetCapturedStderr();
      SetInstructionBudget(0);
      seen[budget] = g_seen;
    }
    SetRunMode(RunMode::Release);
    EXPECT_EQ(seen[0], seen[1]) << c.params << " / " << c.args;
    EXPECT_EQ(tops[0], tops[1]) << c.params << " / " << c.args;
    EXPECT_EQ(reports[0], reports[1]) << c.params << " / " << c.args;
    EXPECT_EQ(reports[0].find("関数のパラメータが") != std::string::npos, c.reported) << c.params << " / " << c.args;
  }
}

// A recursion whose argument is computed by a run fused with its call runs
// into the frame limit as the plain instructions do, growing the stack on
// the way (each frame takes four slots, the stack starts with 256).
TEST_F(FastPath, RecursionThroughFusedCallsReachesTheFrameLimitAsPlainCallsDo) {
  const std::string src =
      ".entry main\n.function $f f\nmain:\n  push_i 0\n  call $f 1\n  ret\n"
      "f:\n  params int\n  locals int int\n  load int _-2\n  push_i 3\n  add_i\n  set_i_pop int _1\n"
      "  load int _-2\n  push_i 1\n  add_i\n  call $f 1\n  ret\n";
  std::vector<SlotState> tops[2];
  int depth[2];
  for (bool fused : {false, true}) {
    tops[fused] = RunBoth(src, 12, fused);
    depth[fused] = main_->frame_index;
  }
  EXPECT_EQ(tops[0], tops[1]);
  EXPECT_EQ(depth[0], kMaxFrames - 1);
  EXPECT_EQ(depth[1], kMaxFrames - 1);
  EXPECT_GE(main_->stack_capacity, 4 * (kMaxFrames - 1));
  // the deepest frame holds its argument, its count and its locals
  CallFrame& last = main_->frames[kMaxFrames - 1];
  EXPECT_EQ(main_->stack[last.base - 2].i, kMaxFrames - 2);
  EXPECT_EQ(main_->stack[last.base - 1].i, 1);
  EXPECT_EQ(main_->stack[last.base + 1].i, kMaxFrames + 1);
}

// Results of calls made by fused runs, kept and discarded: a recursion with
// two such calls in each frame, and a counting call whose result is dropped.
TEST_F(FastPath, FusedCallsReturnAsPlainCallsDo) {
  const std::string src =
      ".entry main\n.function $fib fib\n.function $tick tick\nmain:\n  locals int\n  push_i 3\n  set_i_pop int _0\n"
      "  load int _0\n  push_i 9\n  add_i\n  call $fib 1\n"
      "  load int _0 postinc\n  push_i 40\n  mul_i\n  call_void $tick 1\n"
      "  load int _0\n  push_i 1\n  add_i\n  call_void $tick 1\n  load int @n\n  load int _0\n  ret\n"
      "fib:\n  params int\n  load int _-2\n  push_i 2\n  lt_i\n  jf more\n  load int _-2\n  ret\n"
      "more:\n  load int _-2\n  push_i 1\n  sub_i\n  call $fib 1\n  load int _-2\n  push_i 2\n  sub_i\n  call $fib 1\n"
      "  add_i\n  load int _-2\n  push_i 0\n  add_i\n  call_void $tick 1\n  ret\n"
      "tick:\n  params int\n  load int @n\n  load int _-2\n  add_i\n  set_i_pop int @n\n  push_s \"dropped\"\n  ret\n";
  std::vector<SlotState> tops[2];
  for (bool fused : {false, true}) {
    TableClear(GlobalTable());
    tops[fused] = RunBoth(src, 4, fused);
  }
  EXPECT_EQ(tops[0], tops[1]);
  // fib(12) = 144; the ticks add every n >= 2 of the recursion, then 120 and 5,
  // in each of the two passes over the module
  auto want_ticks = [](auto&& self, int n) -> int { return n < 2 ? 0 : n + self(self, n - 1) + self(self, n - 2); };
  const int ticks = want_ticks(want_ticks, 12) + 120 + 5;
  ASSERT_EQ(tops[1].size(), 8u);
  EXPECT_EQ(tops[1][5].text, "144");
  EXPECT_EQ(tops[1][6].text, std::to_string(2 * ticks));
  EXPECT_EQ(tops[1][7].text, "4");
}

// A system call that reloads the callee's module between two calls: the
// second call runs the new code, also when it comes straight after the
// first through the call cache (as it does on the second pass).
TEST_F(FastPath, ACallAfterTheCalleesModuleIsReloadedRunsTheNewCode) {
  g_lib_images.clear();
  g_next_lib = 0;
  for (int version = 1; version <= 4; ++version) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(AssembleImage(".function $g g\ng:\n  params int\n  push_i " + std::to_string(version) + "\n  ret\n", &image, &error))
        << error;
    g_lib_images.push_back(image);
  }
  const std::string src =
      ".entry main\nmain:\n  locals int\n"
      "  load int _0\n  push_i 1\n  add_i\n  call $g 1\n  sys_void 0x7E570003 1\n"
      "  sys_void 0x7E570005 0\n"
      "  load int _0\n  push_i 2\n  add_i\n  call $g 1\n  sys_void 0x7E570003 1\n  push_i 0\n  ret\n";
  for (bool fused : {false, true}) {
    g_seen.clear();
    g_next_lib = 0;
    RunBoth(src, 0, fused, [] { ReloadLib(0); });  // "lib" starts at version 1
    EXPECT_EQ(g_seen, (std::vector<int32_t>{1, 2, 2, 3})) << "fused " << fused;
  }
}

// Returns straight from a fused run (a local returned, an operator on two
// results returned) against the plain instructions: kept and discarded
// results, a string dropped with the callee's locals, a resume instead of the
// return, the thread's last frame, and a callee that pops into its caller's
// part of the stack.
TEST_F(FastPath, ReturnsFromFusedRunsMatchPlainReturns) {
  const std::string k = "k:\n  push_i 20\n  ret\n";  // an integer result no run computes
  const struct {
    const char* main;  // after `locals int str`
    const char* h;     // h(x), with `params int` and `locals str`
  } cases[] = {
      {"  push_i 4\n  call $h 1\n", "  load int _-2\n  ret\n"},
      {"  push_i 4\n  call_void $h 1\n", "  load int _-2\n  ret\n"},
      {"  push_i 4\n  call $h 1\n", "  call $k 0\n  call $k 0\n  sub_i\n  ret\n"},
      {"  push_i 4\n  call_void $h 1\n", "  call $k 0\n  call $k 0\n  mul_i\n  ret\n"},
      // the callee's string local goes with its frame
      {"  push_i 4\n  call $h 1\n", "  load str @s\n  set_s_pop str _0\n  load int _-2\n  ret\n"},
      {"  push_i 4\n  call $h 1\n", "  load str @s\n  set_s_pop str _0\n  call $k 0\n  call $k 0\n  add_i\n  ret\n"},
      // a string left on the callee's stack under the result
      {"  push_i 4\n  call $h 1\n", "  load str @s\n  call $k 0\n  call $k 0\n  add_i\n  ret\n"},
      {"  push_i 4\n  call_void $h 1\n", "  load str @s\n  load int _-2\n  ret\n"},
      // a resume runs instead of the return
      {"  push_i 4\n  call $h 1\n", "  resume later\n  load int _-2\n  ret\nlater:\n  push_i 77\n  ret\n"},
      // the callee pops its local, its argument, its count and one slot of its caller
      {"  push_i 99\n  push_i 4\n  call $h 1\n", "  pop\n  pop\n  pop\n  pop\n  call $k 0\n  call $k 0\n  add_i\n  ret\n"},
      // the thread's last frame returns a local
      {"  push_i 4\n  call $h 1\n  pop\n  load int _0\n  ret\n", "  load int _-2\n  ret\n"},
      {"  call $k 0\n  call $k 0\n  mul_i\n  ret\n", "  load int _-2\n  ret\n"},  // an operator's result
  };
  for (const auto& c : cases) {
    const std::string src = std::string(".entry main\n.function $h h\n.function $k k\nmain:\n  locals int str\n  push_i 6\n"
                                        "  set_i_pop int _0\n  push_s \"shared\"\n  set_s_pop str @s\n") +
                            c.main + "  load int _0\n  sys_void 0x7E570003 1\n  push_i 0\n  ret\n" + "h:\n  params int\n  locals str\n" +
                            c.h + k;
    std::vector<SlotState> tops[2];
    std::vector<int32_t> seen[2];
    int refs[2];
    for (bool fused : {false, true}) {
      TableClear(GlobalTable());
      g_seen.clear();
      tops[fused] = RunBoth(src, 4, fused);
      seen[fused] = g_seen;
      ScriptValue* sv = FindAnyVariable(NameHash("@s@GLOBAL"), false);
      ASSERT_TRUE(sv && sv->type == kTypeString);
      refs[fused] = sv->s->refs;
    }
    EXPECT_EQ(tops[0], tops[1]) << c.main << c.h;
    EXPECT_EQ(seen[0], seen[1]) << c.main << c.h;
    EXPECT_EQ(refs[0], refs[1]) << c.main << c.h;
  }
}

// The thread's frame index, as a system call sees it, follows the calls and
// returns made in between, with and without fusion.
TEST_F(FastPath, SystemCallsSeeTheFrameDepth) {
  const std::string simple =
      ".entry main\n.function $a a\n.function $b b\nmain:\n"
      "  sys_void 0x7E570004 0\n  push_i 1\n  call_void $a 1\n  sys_void 0x7E570004 0\n  push_i 0\n  ret\n"
      "a:\n  params int\n  sys_void 0x7E570004 0\n  load int _-2\n  push_i 1\n  add_i\n  call $b 1\n"
      "  sys_void 0x7E570004 0\n  ret\n"
      "b:\n  params int\n  sys_void 0x7E570004 0\n  push_i 0\n  ret\n";
  for (bool fused : {false, true}) {
    g_seen.clear();
    RunBoth(simple, 1, fused);
    EXPECT_EQ(g_seen, (std::vector<int32_t>{0, 1, 2, 1, 0, 0, 1, 2, 1, 0})) << "fused " << fused;
  }
}

}  // namespace
}  // namespace vk::test
