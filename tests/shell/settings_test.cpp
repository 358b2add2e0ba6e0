// Tests of the settings file rules and the user store.
#include "shell/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "resources/mount.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

std::string Value(const char* key) { return SettingText(key, "<none>"); }

TEST(SettingsFile, Rules) {
  struct Case {
    std::string text;
    const char* key;
    const char* want;
  } cases[] = {
      {"TITLEBAR My|Game\n", "TITLEBAR", "My Game"},             // '|' becomes a space
      {"TITLEBAR\tTabbed extra words\n", "TITLEBAR", "Tabbed"},  // tab separates, rest ignored
      {"TITLEBAR   \t  spaced\r\n", "TITLEBAR", "spaced"},
      {"// TITLEBAR x\n/TITLEBAR y\n\tTITLEBAR z\n TITLEBAR w\n", "TITLEBAR", "<none>"},  // comments
      {"/TITLEBAR y\n", "/TITLEBAR", "<none>"},
      {"TITLEBAR first\nTITLEBAR second\n", "TITLEBAR", "first"},  // first value wins
      {"TITLEBAR\nTITLEBAR later\n", "TITLEBAR", "later"},         // a line without value is skipped
      {"titlebar lower\n", "TITLEBAR", "<none>"},                  // letter case counts
      {"[EOF]\nTITLEBAR after\n", "TITLEBAR", "<none>"},
      {"A 1\n[EOF]junk\nTITLEBAR after\n", "TITLEBAR", "<none>"},
      {"[EO]\nTITLEBAR before\n", "TITLEBAR", "before"},
      {"TITLEBAR" + std::string(100, ' ') + "far\n", "TITLEBAR", "far"},  // 100 blanks: still in the window
      {"TITLEBAR" + std::string(101, ' ') + "too_far\n", "TITLEBAR", "<none>"},
      {"KEY \x82\xA0\x82\xA2\n", "KEY", "\x82\xA0\x82\xA2"},  // bytes of 128 and more are text
      {"KEY a\x01"
       "b\n",
       "KEY", "a"},  // control bytes end the value
      {"NOEOL value", "NOEOL", "value"},
  };
  for (const Case& c : cases) {
    ClearSettings();
    ParseSettingsText(c.text);
    EXPECT_EQ(Value(c.key), c.want) << c.text;
  }
}

TEST(SettingsFile, FourHundredLinesAndLongLinesInPieces) {
  ClearSettings();
  std::string text;
  for (int i = 0; i < 399; ++i) text += "/ comment\n";
  text += "LAST400 yes\nLINE401 no\n";
  ParseSettingsText(text);
  EXPECT_EQ(Value("LAST400"), "yes");
  EXPECT_EQ(Value("LINE401"), "<none>");

  // A line longer than 511 bytes is read in pieces, each a line of its own.
  ClearSettings();
  std::string longline = "LONG " + std::string(506, 'x') + "PIECE two\n";
  ParseSettingsText(longline);
  EXPECT_EQ(Value("LONG"), std::string(506, 'x'));
  EXPECT_EQ(Value("PIECE"), "two");
  EXPECT_EQ(SettingEntries().size(), 2u);
}

TEST(SettingsFile, IntegersAndText) {
  ClearSettings();
  ParseSettingsText("CLIENT_WIDTH 800\nNEG -12abc\nPLUS +7\nWORD abc\nBIG 99999999999\nSPACED |42\n");
  EXPECT_EQ(SettingInt("CLIENT_WIDTH", 640), 800);
  EXPECT_EQ(SettingInt("CLIENT_HEIGHT", 480), 480);
  EXPECT_EQ(SettingInt("NEG", 1), -12);
  EXPECT_EQ(SettingInt("PLUS", 1), 7);
  EXPECT_EQ(SettingInt("WORD", 5), 0);  // present but not a number
  EXPECT_EQ(SettingInt("BIG", 0), 2147483647);
  EXPECT_EQ(SettingInt("SPACED", 0), 42);  // '|' became a leading blank
  char buf[4];
  SettingText("WORD", buf, sizeof buf, "zz");
  EXPECT_STREQ(buf, "abc");
  SettingText("CLIENT_WIDTH", buf, 3, "zz");
  EXPECT_STREQ(buf, "80");
  SettingText("MISSING", buf, sizeof buf, "default");
  EXPECT_STREQ(buf, "def");
}

class UserStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vk_store_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    ClearSettings();
    SetUserStoreRoot(root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(UserStoreTest, RoundTripOfHostileValues) {
  EXPECT_EQ(UserStoreKey(), "Software\\VELKAN_SYSTEM\\VELKAN_RUNTIME");
  EXPECT_EQ(UserStoreFile(), (root_ / "Software/VELKAN_SYSTEM/VELKAN_RUNTIME.values").string());
  EXPECT_EQ(RegReadInt("WinPosX", -9999), -9999);  // no store yet
  ASSERT_TRUE(RegWriteInt("WinPosX", -120));
  EXPECT_EQ(RegReadInt("WinPosX", -9999), -120);
  const std::string values[] = {
      "",
      "line1\nline2\r\n",
      "a=b=c",
      "100%25 %",
      "#not a comment",
      "!not raw",
      "\x82\xA0\x82\xA2 text",  // Japanese CP932
      "\x81\xFF\x80\xA0",       // bytes without a UTF-8 form
      std::string("nul\0byte", 8).substr(0, 3),
  };
  int i = 0;
  for (const std::string& v : values) {
    std::string name = "Name" + std::to_string(i++) + "=\n\x82\xA0";
    ASSERT_TRUE(RegWriteText(name.c_str(), v.c_str()));
  }
  i = 0;
  for (const std::string& v : values) {
    std::string name = "Name" + std::to_string(i++) + "=\n\x82\xA0";
    std::string got;
    ASSERT_TRUE(RegReadText(name.c_str(), &got)) << name;
    EXPECT_EQ(got, v);
  }
  // Rewriting keeps one value per name.
  ASSERT_TRUE(RegWriteTextFlush("Name1=\n\x82\xA0", "again"));
  std::string got;
  ASSERT_TRUE(RegReadText("Name1=\n\x82\xA0", &got));
  EXPECT_EQ(got, "again");
  char buf[4];
  EXPECT_TRUE(RegReadText("Name1=\n\x82\xA0", "dflt", buf, sizeof buf));
  EXPECT_STREQ(buf, "aga");
  EXPECT_FALSE(RegReadText("Missing", "dflt", buf, sizeof buf));
  EXPECT_STREQ(buf, "dfl");
  EXPECT_EQ(RegReadInt("Missing", 7), 7);
}

TEST_F(UserStoreTest, NamesThatLookLikeCommentsOrRawLinesKeepTheirValues) {
  // Each name is written and then another value is written, so the file is read back and rewritten.
  const char* names[] = {"#Hash", "!Bang", "#", "!", "!\x82\xA0", "##", "%23x"};
  for (const char* n : names) ASSERT_TRUE(RegWriteText(n, n)) << n;
  ASSERT_TRUE(RegWriteText("After", "1"));
  for (const char* n : names) {
    std::string got;
    EXPECT_TRUE(RegReadText(n, &got)) << n;
    EXPECT_EQ(got, n);
  }
  std::string got;
  EXPECT_FALSE(RegReadText("Hash", &got));
  EXPECT_FALSE(RegReadText("Bang", &got));
}

TEST_F(UserStoreTest, AFailedWriteLeavesTheOldFile) {
  ASSERT_TRUE(RegWriteText("Editor", "old"));
  std::string file = UserStoreFile();
  // The temporary file cannot be made (a folder is in its place): nothing changes.
  fs::create_directory(file + ".tmp");
  EXPECT_FALSE(RegWriteText("Editor", "new"));
  EXPECT_FALSE(RegWriteTextFlush("Other", "x"));
  std::string got;
  ASSERT_TRUE(RegReadText("Editor", &got));
  EXPECT_EQ(got, "old");
  EXPECT_FALSE(RegReadText("Other", &got));
  fs::remove(file + ".tmp");
  EXPECT_TRUE(RegWriteText("Editor", "new"));
  ASSERT_TRUE(RegReadText("Editor", &got));
  EXPECT_EQ(got, "new");
  EXPECT_FALSE(fs::exists(file + ".tmp"));
}

TEST_F(UserStoreTest, TheKeyFollowsTheSettingsAndIsPathSafe) {
  ParseSettingsText("REG_GLOBAL ../../etc\nREG_LOCAL \x83\x51\x81\x5B\x83\x80/x\n");  // "ゲーム/x"
  EXPECT_EQ(UserStoreKey(), "Software\\../../etc\\\x83\x51\x81\x5B\x83\x80/x");
  std::string file = UserStoreFile();
  EXPECT_EQ(file, (root_ / "Software/%2E.%2F..%2Fetc/ゲーム%2Fx.values").string());
  ASSERT_TRUE(RegWriteInt("NANIDO", 3));
  EXPECT_TRUE(fs::exists(file));
  // Another key: the value is not there.
  ClearSettings();
  ParseSettingsText("REG_GLOBAL OTHER\n");
  EXPECT_EQ(RegReadInt("NANIDO", 0), 0);
  EXPECT_EQ(StoreNamePart(""), "%");
  EXPECT_EQ(StoreNamePart("a b"), "a%20b");
  EXPECT_EQ(StoreNamePart("\x81\xFF"), "%81%FF");  // no UTF-8 form: escaped bytes
  EXPECT_LE(StoreNamePart(std::string(600, '/')).size(), 200u);
}

TEST_F(UserStoreTest, AnUnwritableRootGivesDefaults) {
  SetUserStoreRoot("/proc/no/such/root");
  EXPECT_FALSE(RegWriteInt("TOPMOST", 1));
  EXPECT_EQ(RegReadInt("TOPMOST", 5), 5);
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// The settings file is found through the resource layer like any game file.
TEST(SettingsFile, ReadThroughTheResourceLayer) {
  fs::path dir = fs::temp_directory_path() / ("vk_envfile_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path old = fs::current_path();
  fs::current_path(dir);
  fs::create_directory("update");
  {
    std::ofstream out("update/velkan.env", std::ios::binary);
    out << "TITLEBAR Env|File\r\nCLIENT_WIDTH 800\r\n";
  }
  ClearResourceState();
  ASSERT_EQ(MountResource("update", false), 0);
  ClearSettings();
  ReadSettingsFile("velkan.env");
  EXPECT_EQ(SettingText("TITLEBAR", ""), "Env File");
  EXPECT_EQ(SettingInt("CLIENT_WIDTH", 640), 800);
  ClearResourceState();
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {
// Values are read at every text draw, so the parsed file is kept; a file changed or replaced behind the
// engine's back is read again.
TEST_F(UserStoreTest, ReadsFollowTheFileOnDisk) {
  ASSERT_TRUE(RegWriteInt("FontShadow", 0));
  EXPECT_EQ(RegReadInt("FontShadow", 1), 0);
  const std::string file = UserStoreFile();
  std::string text;
  {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  ASSERT_NE(text.find("FontShadow=0"), std::string::npos) << text;
  // Another program rewrites the file in place, then removes it, then puts another in its place.
  std::string changed = text;
  changed.replace(changed.find("FontShadow=0"), 12, "FontShadow=17");
  { std::ofstream(file, std::ios::trunc) << changed; }
  EXPECT_EQ(RegReadInt("FontShadow", 1), 17);
  fs::remove(file);
  EXPECT_EQ(RegReadInt("FontShadow", 1), 1);
  { std::ofstream(file + ".new") << "FontShadow=3\n"; }
  fs::rename(file + ".new", file);
  EXPECT_EQ(RegReadInt("FontShadow", 1), 3);
  ASSERT_TRUE(RegWriteInt("FontShadow", 5));
  EXPECT_EQ(RegReadInt("FontShadow", 1), 5);
}
}  // namespace
}  // namespace vk
