// Tests of the command line parsing.
#include "core/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace vk {
namespace {

// Checks how command lines become EngineOptions, which message a mistaken one gives, that the help
// and the documentation page agree, and how paths and the configuration folder are worked out.
// Parse puts a program name in front, so the tests list just the real arguments, and an error text
// comes back beside a false result. Some tests read or change state of the whole process, namely
// the current folder and the environment; the environment variables are set again at the end of
// the test that changes them.
bool Parse(std::vector<const char*> args, EngineOptions* o, std::string* error) {
  // The vector is the function's own copy, so this insertion leaves the tables of the callers as
  // they were.
  args.insert(args.begin(), "velkan");
  return ParseOptions(int(args.size()), args.data(), o, error);
}

TEST(Options, EveryOptionInBothForms) {
  EngineOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--headless", "--quit-after", "1500", "--screenshot=out.png", "--input", "in.txt", "--answer",
                     "ok,cancel", "--answer=retry", "--config-dir", "/tmp/cfg", "--log-stderr", "/DEBUG:1234", "game"},
                    &o, &error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.quit_after_ms, 1500);
  EXPECT_EQ(o.screenshot, "out.png");
  EXPECT_EQ(o.input, "in.txt");
  // A repeated --answer adds to the list: "ok,cancel" is split at its comma and "retry" from the
  // second option follows.
  EXPECT_EQ(o.answers, (std::vector<std::string>{"ok", "cancel", "retry"}));
  EXPECT_EQ(o.config_dir, "/tmp/cfg");
  EXPECT_TRUE(o.log_stderr);
  EXPECT_TRUE(o.debug_link);
  EXPECT_EQ(o.debug_handle, 1234);
  EXPECT_EQ(o.game_dir, "game");

  // Dialogs take their steps from the same list.
  ASSERT_TRUE(Parse({"--answer", "select:1048=1,set:21001=300,click:1000,rclick,ok", "game"}, &o, &error)) << error;
  // The same options object is parsed into again, yet the three answers from before are gone: a
  // parse starts from a fresh state. Items are split at commas alone, so their colons and equals
  // signs stay inside.
  EXPECT_EQ(o.answers, (std::vector<std::string>{"select:1048=1", "set:21001=300", "click:1000", "rclick", "ok"}));

  // An empty command line is valid and must bring back the defaults over the values left by the
  // earlier parses; -1 stands for no time limit given.
  ASSERT_TRUE(Parse({}, &o, &error));
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.quit_after_ms, -1);
  EXPECT_TRUE(o.game_dir.empty());
  EXPECT_FALSE(o.debug_link);

  // The debugger's form is matched with its letter case: anything else is a folder name.
  ASSERT_TRUE(Parse({"/debug:5"}, &o, &error)) << error;
  EXPECT_FALSE(o.debug_link);
  EXPECT_EQ(o.game_dir, "/debug:5");

  ASSERT_TRUE(Parse({"--", "--headless"}, &o, &error));  // after "--" everything is the folder
  EXPECT_EQ(o.game_dir, "--headless");
  EXPECT_FALSE(o.headless);
}

// A wrong --answer item is told what the list may hold: box answers and dialog steps alike.
const std::string kNotAnAnswer =
    "is neither a box answer (ok, cancel, yes, no, retry) nor a dialog step (set:ID=N, text:ID=TEXT, select:ID=N, "
    "dblclick:ID=N, click:ID, file:PATH, wait:MS, rclick, timer)";

// The messages are compared whole, so a change of wording in the parser needs the same change in
// this table.
TEST(Options, Mistakes) {
  struct Case {
    std::vector<const char*> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus (see --help)"},
      {{"--quit-after"}, "--quit-after needs a value"},
      {{"--quit-after", "-5"}, "--quit-after: \"-5\" is not a number of milliseconds"},
      {{"--quit-after=12x"}, "--quit-after: \"12x\" is not a number of milliseconds"},
      {{"--answer", "ok,maybe"}, "--answer: \"maybe\" " + kNotAnAnswer},
      {{"--answer", ""}, "--answer: \"\" " + kNotAnAnswer},
      {{"--answer", "jump:3"}, "--answer: \"jump:3\" " + kNotAnAnswer},
      {{"--answer", "set:"}, "--answer: \"set:\" " + kNotAnAnswer},
      {{"--headless=1"}, "--headless takes no value"},
      {{"--screenshot="}, "--screenshot needs a non-empty value"},
      {{"a", "b"}, "only one game folder may be given (\"a\" and \"b\")"},
      {{"/DEBUG:12ab"}, "/DEBUG: needs a decimal descriptor number"},
  };
  for (const Case& c : cases) {
    EngineOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &o, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(Options, HelpListsEveryOption) {
  std::string help = OptionsHelpText();
  for (const char* opt : {"--headless", "--quit-after", "--screenshot", "--input", "--answer", "--config-dir",
                          "--log-stderr", "--help", "--version", "--trace", "GAME_DIR"})
    EXPECT_NE(help.find(opt), std::string::npos) << opt;
}

// The options table of docs/command-line.md and --help name the same options.
TEST(Options, TheCommandLinePageListsTheOptionsOfTheHelp) {
  std::ifstream f(std::string(VK_SOURCE_DIR) + "/docs/command-line.md");
  ASSERT_TRUE(f) << "docs/command-line.md";
  std::set<std::string> documented, helped;
  // The match ends at the first character that cannot belong to a name, so a table cell holding an
  // option and its value yields the bare option. The debugger's form is kept up to its colon.
  std::regex row(R"(^\| `(--[a-z-]+|/DEBUG:))");
  for (std::string line; std::getline(f, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) documented.insert(m[1]);
  }
  std::istringstream help(OptionsHelpText());
  // Exactly two spaces must stand before the name, so a help line with a deeper indent is not
  // taken for an entry.
  std::regex entry(R"(^  (--[a-z-]+|/DEBUG:))");
  for (std::string line; std::getline(help, line);) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) helped.insert(m[1]);
  }
  // Two empty sets would compare equal, so this minimum shows that the pattern still finds the
  // entries of the help.
  EXPECT_GE(helped.size(), 10u);
  EXPECT_EQ(documented, helped);
}

TEST(Options, PathsBecomeAbsoluteBeforeTheGameFolderIsEntered) {
  EngineOptions o;
  o.game_dir = "game";
  o.screenshot = "shot.png";
  o.input = "/abs/in.txt";
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  MakeOptionPathsAbsolute(&o);
  // In the root folder the current path already is the slash; without the empty base the expected
  // name would be "//game" instead of "/game".
  std::string base = std::string(cwd) == "/" ? "" : cwd;
  EXPECT_EQ(o.game_dir, base + "/game");
  EXPECT_EQ(o.screenshot, base + "/shot.png");
  EXPECT_EQ(o.input, "/abs/in.txt");
  // An option that was not given stays empty rather than turning into the current folder.
  EXPECT_TRUE(o.config_dir.empty());
}

// A screenshot that cannot be written is reported with the option and the file it names.
TEST(Options, AFailedExitScreenshotNamesItsFile) {
  EngineOptions o;
  o.screenshot = "/nonexistent-folder-of-velkan/shot.png";
  std::string error;
  EXPECT_FALSE(WriteExitScreenshot(o, &error));
  // rfind with position 0 tests for a prefix. The next check then asks for text after it, so that
  // some reason for the failure is given.
  EXPECT_EQ(error.rfind("--screenshot /nonexistent-folder-of-velkan/shot.png: ", 0), 0u) << error;
  EXPECT_GT(error.size(), std::string("--screenshot /nonexistent-folder-of-velkan/shot.png: ").size()) << error;
}

TEST(Options, DefaultConfigDir) {
  // The values are copied into strings at once, because setenv may invalidate the pointer that
  // getenv returned.
  std::string old_xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(DefaultConfigDir(), "/x/cfg/velkan");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(DefaultConfigDir(), "/home/u/.config/velkan");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultConfigDir(), "/home/u/.config/velkan");
  if (old_xdg.empty())
    unsetenv("XDG_CONFIG_HOME");
  else
    setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
  setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace vk
