// The page, picture and drawing system calls through the dispatcher: results, messages and dirty areas.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/text.h"
#include "core/value.h"
#include "graphics/gfx_report.h"
#include "graphics/graphics_calls.h"
#include "graphics/page.h"
#include "graphics/picture.h"
#include "graphics/picture_encode.h"
#include "tests/common/calls.h"

namespace vk {
namespace {

// Runs system calls by name through the dispatcher and checks what they return, which message they
// leave and which rectangles they mark as changed. The three globals are the test's side of the
// engine's hooks: the picture source reads g_files, the dirty handler appends to g_dirty, and the
// sprite check compares with g_sprite_source. The fixture installs those hooks and empties the
// globals before each test, then takes the hooks out again. Pages travel as integer handles, as a
// script would see them, and a handle is turned into a page only where a test looks at its fields.
std::map<std::string, std::vector<uint8_t>> g_files;
std::vector<Rect> g_dirty;
const Page* g_sprite_source = nullptr;

using Arg = test::CallArg;

// The hooks, the current thread and the run mode are process-wide, so SetUp and TearDown must
// mirror each other. A hook added to one needs its reset in the other, or it stays active in later
// tests.
class CallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSandboxMode(true);
    SetRunMode(RunMode::Release);
    FreeAllThreads();
    SetCurrentThread(CreateThread(0));
    RegisterGraphicsSystemCalls();
    PictureFileSource s;
    // Names are lowered before the search, so the keys put into g_files must be lower case to be
    // found. The lambda reads the global when it is called, which lets a test add files after
    // SetUp.
    s.exists = [](const char* n) { return g_files.count(LowerCase(n)) > 0; };
    // The size argument is ignored and the whole file is handed over.
    s.read = [](const char* n, size_t, std::vector<uint8_t>& out) {
      auto it = g_files.find(LowerCase(n));
      if (it == g_files.end()) return false;
      out = it->second;
      return true;
    };
    SetPictureFileSource(s);
    g_files.clear();
    g_dirty.clear();
    g_sprite_source = nullptr;
    SetMarkDirtyHandler([](Page*, const Rect& r) { g_dirty.push_back(r); });
    GetPageHooks().is_sprite_source = [](const Page* p) { return p == g_sprite_source; };
    ClearLastGraphicsError();
  }
  void TearDown() override {
    ClearPictureCache();
    FreeAllPages();
    FreeAllThreads();
    GetPageHooks() = PageHooks{};
    SetMarkDirtyHandler(nullptr);
    SetPictureFileSource({});
    SetRunMode(RunMode::Undecided);
  }

  // Calls by name; the first argument ends on top of the stack.
  static int32_t Call(const char* name, const std::vector<Arg>& args = {}) { return test::CallInt(name, args); }
  // Messages are kept in code page 932; converting them lets the tests compare with UTF-8
  // literals.
  static std::string Error() { return Cp932ToUtf8(LastGraphicsError()); }
  // Handles come back from calls as signed integers, while the lookup takes an unsigned one.
  static Page* P(int32_t h) { return LookupPage(uint32_t(h)); }
};

TEST_F(CallsTest, PageCreationAndSizes) {
  // A size of 0 reports an error and still yields a live page: the width becomes 1 and the height
  // stays 10. Scripts that go on after the message therefore hold a usable handle.
  int32_t p = Call("page_create", {0, 10});
  EXPECT_EQ(Error(), "page_create : 大きさが０以下のページは作成できません");
  ASSERT_NE(P(p), nullptr);
  EXPECT_EQ(Call("page_len_x", {p}), 1);
  EXPECT_EQ(Call("page_len_y", {p}), 10);
  EXPECT_FALSE(P(p)->is_8bit);
  int32_t q = Call("page_create", {5, 5, 0});
  EXPECT_TRUE(P(q)->is_8bit);
  EXPECT_EQ(Call("grp_point_get", {q, 0, 0}), 0);
  Call("grp_point_set", {q, 2, 3, 200});
  // An 8-bit page stores one byte and reads back through its palette, so 200 appears in all three
  // channels.
  EXPECT_EQ(Call("grp_point_get", {q, 2, 3}), 200 + 200 * 256 + 200 * 65536);
  // x = 5 is the first column outside a page five wide; reading there gives -1, which no colour
  // can equal.
  EXPECT_EQ(Call("grp_point_get", {q, 5, 0}), -1);
  EXPECT_EQ(Call("rgb", {1, 2, 3}), 1 + 2 * 256 + 3 * 65536);
  // Each channel keeps its low eight bits: 300 - 256 = 44.
  EXPECT_EQ(Call("rgb", {300, 0, 0}), 44);
  EXPECT_EQ(Call("page_exists", {q}), 1);
  EXPECT_EQ(Call("page_exists", {q + 1}), 0);
}

TEST_F(CallsTest, ReleaseRulesForSpritesAndAlphaPages) {
  int32_t held = Call("page_create", {4, 4});
  // With the hook answering yes for this page, page_release must refuse it and leave the handle
  // alive.
  g_sprite_source = P(held);
  Call("page_release", {held});
  EXPECT_EQ(Error(), "page_release : 指定されたページはスプライトに参照されています\n先にスプライトを解放してください");
  EXPECT_EQ(Call("page_exists", {held}), 1);

  int32_t a = Call("page_create", {4, 4});
  int32_t m = Call("page_create", {4, 4, 0});
  EXPECT_EQ(Call("get_alfapage", {a}), 0);
  // An alpha page attached by hand stays the script's own: releasing the parent leaves m alive.
  // The pair made by page_create_withalfa below behaves differently, as its alpha page goes with
  // the parent.
  Call("set_antidata", {a, m});
  EXPECT_EQ(Call("get_alfapage", {a}), m);
  Call("page_release", {a});
  EXPECT_EQ(Call("page_exists", {a}), 0);
  EXPECT_EQ(Call("page_exists", {m}), 1);

  int32_t w = Call("page_create_withalfa", {3, 3});
  int32_t wa = Call("get_alfapage", {w});
  ASSERT_NE(wa, 0);
  // Alpha counts transparency here, so a new alpha page full of 0 means fully opaque.
  EXPECT_EQ(Call("grp_point_get", {wa, 1, 1}), 0);
  Call("page_release", {w});
  EXPECT_EQ(Call("page_exists", {wa}), 0);
}

struct MessageCase {
  const char* call;
  std::vector<Arg> args;  // 0 stands for a dead handle, -1 for a true-colour page, -2 for an 8-bit page
  const char* message;
};

TEST_F(CallsTest, ErrorMessages) {
  const MessageCase cases[] = {
      {"page_release", {0}, "page_release : ページが存在しません"},
      {"page_drawmode", {-2, 1}, "page_drawmode : ８ビットページは変更できません"},
      {"get_alfapage", {0}, "get_alfapage : 指定ページが存在しません"},
      {"set_antidata", {0, -2}, "set_antidata : 設定の親ページが存在しません"},
      {"set_antidata", {-1, 0}, "set_antidata : αページが存在しません"},
      {"set_antidata", {-1, -1}, "page_set_antidata : αデータのページは８ビットで無いといけません"},
      {"set_frontbuffer", {0}, "set_frontbuffer : ページが存在しません"},
      {"grp_boxfill", {0, 0, 0, 1, 1, 0}, "grp_boxfill : ページが存在しません"},
      {"grp_reverse", {-2, 0, 0, 1, 1}, "grp_reverse : 256色には対応していません。"},
      {"grp_copy", {0, 0, 0, 1, 1, -1, 0, 0}, "grp_copy : 転送元ページが存在しません"},
      {"grp_copy", {-1, 0, 0, 1, 1, 0, 0, 0}, "grp_copy : 転送先ページが存在しません"},
      {"grp_copy", {-1, 0, 0, 1, 1, -2, 0, 0}, "grp_copy : 24Bit->8Bitのコピーです"},
      {"grp_swap", {-2, 0, 0, 1, 1, -1, 0, 0}, "grp_swap : 8Bit->24Bitのコピーです"},
      {"grp_extcopy", {-1, 0, 0, 1, 1, -2, 0, 0}, "grp_extcopy : 転送先に8ビットは指定できません"},
      {"grp_mulcopy", {-1, 0, 0, 1, 1, -2, 0, 0}, "grp_mulcopy : 転送元、転送先共にに8ビットしか指定できません"},
      {"grp_alfa_tabled_copy",
       {-1, 0, 0, 1, 1, -1, 0, 0, -1, std::vector<int>(256)},
       "grp_alfa_tabled_copy : αのページが８ビットでは有りません"},
      {"grp_alfa_tabled_copy",
       {-1, 0, 0, 1, 1, -1, 0, 0, -2, std::vector<int>(255)},
       "grp_alfa_tabled_copy : 配列の要素が不足しています。"},
      {"make_alfa_table", {-1, -2, std::vector<int>(256)}, "make_alfa_table : 転送元αのページが８ビットでは有りません"},
      {"make_mosaic", {-2, 0, 0, 1, 1, -1, 0, 0, 2}, "make_mosaic : 8Bitには対応していません"},
      {"pic_unpack", {-1, std::string("nothing")}, "pic_unpack : ファイル[nothing]が存在しません"},
  };
  for (const MessageCase& c : cases) {
    std::vector<Arg> args = c.args;
    for (Arg& a : args)
      if (auto* i = std::get_if<int>(&a); i && (*i == -1 || *i == -2))
        *i = Call("page_create", {3, 3, *i == -1 ? 1 : 0});
    // Cleared after the pages are made, so the text compared below can only come from the call
    // under test.
    ClearLastGraphicsError();
    EXPECT_EQ(Call(c.call, args), 0) << c.call;
    EXPECT_EQ(Error(), c.message) << c.call;
  }
}

TEST_F(CallsTest, FillsClipAndMarkWhatTheyWrote) {
  int32_t p = Call("page_create", {20, 4});
  g_dirty.clear();
  // The box covers x from -5 to 4; clipping leaves 0 to 4, and the dirty area must be that clipped
  // part, five wide, not the area asked for.
  Call("grp_boxfill", {p, -5, 0, 10, 2, 0x0000FF});
  ASSERT_EQ(g_dirty.size(), 1u);
  EXPECT_EQ(g_dirty[0].x, 0);
  EXPECT_EQ(g_dirty[0].width, 5);
  EXPECT_EQ(Call("grp_point_get", {p, 4, 1}), 0xFF);
  EXPECT_EQ(Call("grp_point_get", {p, 5, 1}), 0);
  g_dirty.clear();
  Call("grp_boxfill", {p, 30, 0, 10, 2, 0});  // clipped away: nothing drawn, nothing marked
  EXPECT_TRUE(g_dirty.empty());
  EXPECT_TRUE(Error().empty());
  Call("grp_extboxfill", {p, 0, 0, 20, 4, 0xFF0000, 255});
  // Strength 255 is fully transparent: the pixel keeps the red 0xFF of the first fill and takes
  // nothing of 0xFF0000.
  EXPECT_EQ(Call("grp_point_get", {p, 0, 0}), 0xFF);
}

TEST_F(CallsTest, CopiesWithAlphaAndTables) {
  int32_t s = Call("page_create_withalfa", {4, 4});
  int32_t d = Call("page_create_withalfa", {4, 4});
  Call("grp_boxfill", {s, 0, 0, 4, 4, 0x102030});
  Call("grp_boxfill", {Call("get_alfapage", {s}), 0, 0, 4, 4, 77});
  // The 2 x 2 block lands at (1, 1), so pixel (2, 2) of the target comes from (1, 1) of the
  // source.
  Call("grp_copy", {s, 0, 0, 2, 2, d, 1, 1});
  EXPECT_EQ(Call("grp_point_get", {d, 2, 2}), 0x102030);
  EXPECT_EQ(Call("grp_point_get", {Call("get_alfapage", {d}), 2, 2}) & 255, 77);  // alpha areas follow
  // grp_extcopy through the source alpha 77: (s * 179 + d * 78) >> 8.
  int32_t e = Call("page_create", {4, 4});
  Call("grp_extcopy", {s, 0, 0, 4, 4, e, 0, 0});
  // The low byte 0x30 is 48, and 48 * 179 = 8592, which shifted right by 8 gives 33. The target is
  // black and adds nothing.
  EXPECT_EQ(Call("grp_point_get", {e, 0, 0}) & 255, (0x30 * 179) >> 8);
  // An alpha table that makes everything opaque copies the source.
  int32_t base = Call("page_create", {4, 4, 0});
  int32_t f = Call("page_create", {4, 4});
  // Table entries below 0 count as 0, which is opaque.
  Call("grp_alfa_tabled_copy", {s, 0, 0, 4, 4, f, 0, 0, base, std::vector<int>(256, -5)});
  EXPECT_EQ(Call("grp_point_get", {f, 3, 3}), 0x102030);
  int32_t m2 = Call("page_create", {2, 2, 0});
  // Entries above 255 are held at 255 instead of wrapping to 44.
  std::vector<int> table(256, 300);
  Call("make_alfa_table", {base, m2, table});
  EXPECT_EQ(Call("grp_point_get", {m2, 1, 1}) & 255, 255);
}

TEST_F(CallsTest, PicturesByNameWithMasks) {
  Page* pic = CreatePage(2, 2, false, true, false);
  WritePixel(pic, 0, 0, 0x0000C8);
  WritePixel(pic, 1, 0, 0x0000C8);
  // The picture and its mask are tied by name alone: the mask carries the picture's name with an
  // underscore added.
  g_files["ch.rct"] = WriteRct(pic, {}, nullptr);
  Page* mask = CreatePage(2, 2, true, true, false);
  Row(mask, 0)[1] = 255;  // the right pixel stays invisible
  g_files["ch_.rc8"] = WriteRc8(mask);
  // The files now hold encoded copies, so the pages can go; pic and mask must not be used after
  // this.
  FreeAllPages();
  EXPECT_EQ(Call("pic_exists", {std::string("ch")}), 1);
  EXPECT_EQ(Call("pic_exists", {std::string("nope")}), 0);
  // The extension in the request does not matter: ch.bmp is answered by ch.rct, the stored file.
  EXPECT_EQ(Call("pic_len_x", {std::string("ch.bmp")}), 2);
  EXPECT_EQ(Call("pic_len_y", {std::string("nope")}), 1);  // release mode
  int32_t p = Call("page_create", {3, 3});
  // Drawn at (1, 0), the picture's left pixel lands on x = 1. Its right pixel would land on x = 2,
  // but the mask hides it and the page keeps its 0.
  Call("pic_unpack", {p, std::string("ch"), 1, 0});
  EXPECT_EQ(Call("grp_point_get", {p, 1, 0}), 0xC8);
  EXPECT_EQ(Call("grp_point_get", {p, 2, 0}), 0);
  int32_t f = Call("page_create_file_alfa", {std::string("ch")});
  int32_t fa = Call("get_alfapage", {f});
  ASSERT_NE(fa, 0);
  EXPECT_EQ(Call("grp_point_get", {fa, 1, 0}) & 255, 255);
  // A missing file still gives a page, one pixel wide, so the script has a handle to go on with.
  int32_t missing = Call("page_create_file", {std::string("gone_")});
  EXPECT_EQ(Error(), "page_create_file : ファイル[gone_]が存在しません");
  EXPECT_TRUE(P(missing)->is_8bit);
  EXPECT_EQ(P(missing)->width, 1);
  // A true-colour picture cannot go onto an 8-bit page.
  int32_t p8 = Call("page_create", {3, 3, 0});
  Call("pic_unpack", {p8, std::string("ch")});
  EXPECT_EQ(Error(), "pic_unpack : ファイル[ch]を8bitページに転送しています");
}

TEST_F(CallsTest, StandInForAMissingPictureIsEightBitOnlyForAlphaNames) {
  // ダ ends in the byte 0x5F, which is its trail byte and not an underscore.
  struct Case {
    std::string name;
    bool is_8bit;
  } cases[] = {
      {"gone_", true}, {"gone_.png", true}, {"gone", false}, {Utf8ToCp932("ダ"), false}, {Utf8ToCp932("ダ.bmp"), false},
      {Utf8ToCp932("ダ_"), true},
  };
  // The last name holds both a trail byte 0x5F and a real underscore after it, so the check has to
  // step through whole characters and cannot look at the last byte alone.
  for (const Case& c : cases) {
    Page* p = P(Call("page_create_file", {c.name}));
    ASSERT_NE(p, nullptr) << Cp932ToUtf8(c.name);
    EXPECT_EQ(p->is_8bit, c.is_8bit) << Cp932ToUtf8(c.name);
  }
}

TEST_F(CallsTest, FrontBufferSwapsAndModifyCopyTakesFloats) {
  int32_t a = Call("page_create", {8, 8});
  int32_t b = Call("page_create", {8, 8});
  EXPECT_EQ(Call("set_frontbuffer", {a}), 0);
  // The call returns the handle it replaces, or 0 when there was none, so a script can put the old
  // front buffer back.
  EXPECT_EQ(Call("set_frontbuffer", {b}), a);
  EXPECT_EQ(Call("get_frontbuffer"), b);
  Call("grp_boxfill", {a, 0, 0, 2, 2, 0x00FF00});
  // Floats travel in the same argument list as the integers and must reach the call as floats.
  Call("grp_modify_copy", {a, 0, 0, 2, 2, b, 0, 0, 4, 4, 360.0f, 2.0f, 2.0f});
  EXPECT_EQ(Call("grp_point_get", {b, 1, 1}), 0x00FF00);
}

}  // namespace
}  // namespace vk
