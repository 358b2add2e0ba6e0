// The interpreter's shortcuts against the plain instructions: string appends in place, element indices without division.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/assembler.h"
#include "core/calls.h"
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

class FastPath : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    g_seen.clear();
    RegisterCoreCalls();
    RegisterSystemCall(kRecord, RecordInt);
  }
  // Runs the source with or without fusion, twice over the same module (the
  // second time over the rewritten code), and gives the top `keep` slots.
  std::vector<SlotState> RunBoth(const std::string& src, int keep, bool fused) {
    SetFusion(fused);
    FreeModules();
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

}  // namespace
}  // namespace vk::test
