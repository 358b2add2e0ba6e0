// The program table run by the engine itself: each program becomes update/start.vko of a game
// folder, prints its variables with debug_print, and the debug log must show the expected values.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "helpers.h"
#include "programs.h"

namespace vk::vkc::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool SameValue(const std::string& want, const std::string& got) {
  char* end = nullptr;
  double w = strtod(want.c_str(), &end);
  if (want.empty() || *end) return want == got;
  double g = strtod(got.c_str(), &end);
  if (got.empty() || *end) return false;
  return std::fabs(w - g) < 1e-6;
}

class HeadlessTest : public ::testing::TestWithParam<Program> {};

TEST_P(HeadlessTest, EngineLogsTheExpectedValues) {
  const Program& p = GetParam();
  // The decide handler is taken when a click is already pending as the handler is set:
  // the program waits first, while a replay clicks all the time.
  bool clicks = std::string(p.name) == "decide handler taken";
  std::string velkan = std::string(VK_BUILD_DIR) + "/velkan";
  ASSERT_EQ(access(velkan.c_str(), X_OK), 0) << velkan;
  char tmpl[] = "/tmp/vkc_headless_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, game = dir + "/game";
  mkdir(game.c_str(), 0755);
  mkdir((game + "/update").c_str(), 0755);
  std::ofstream(game + "/update/velkan.env") << "TITLEBAR VkcHeadless\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n";

  // The program, then one debug_print per expected variable, then the end of the game.
  std::string src = p.source;
  std::string replay;
  if (clicks) {
    src = "wait(300);\n" + src;
    replay = dir + "/clicks.txt";
    std::ofstream r(replay);
    for (int t = 0; t < 20000; t += 40) r << t << " mouse down left 10 10\n" << t + 20 << " mouse up left 10 10\n";
  }
  if (src.find("$init(") == std::string::npos) src += "\nvoid $init() {}\n";
  std::istringstream in(p.expected);
  std::vector<std::pair<std::string, std::string>> want;
  std::string item;
  while (in >> item) {
    size_t eq = item.find('=');
    want.push_back({item.substr(0, eq), item.substr(eq + 1)});
    src += "\ndebug_print(\"" + want.back().first + "\", " + want.back().first + ");";
  }
  src += "\nsystem_end();\n";
  Compiled c = CompileSource(src);
  ASSERT_TRUE(c.ok) << c.messages;
  std::vector<uint8_t> image = WriteObjectFile(c.obj);
  std::ofstream(game + "/update/start.vko", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  std::string cmd = "timeout 20 '" + velkan + "' --headless --config-dir '" + dir + "/cfg' " +
                    (replay.empty() ? std::string() : "--input '" + replay + "' ") + "'" + game + "' >'" + dir +
                    "/out' 2>'" + dir + "/err'";
  int rc = system(cmd.c_str());
  std::string log = Cp932ToUtf8(ReadAll(game + "/debugout.log"));
  EXPECT_EQ(rc, 0) << ReadAll(dir + "/err");
  // Lines are "YYMMDD_HHMM name value "; they come in the order printed.
  std::istringstream lines(log);
  std::string line;
  size_t k = 0;
  while (std::getline(lines, line) && k < want.size()) {
    if (line.size() < 12) continue;
    std::string body = line.substr(12);
    while (!body.empty() && (body.back() == ' ' || body.back() == '\r')) body.pop_back();
    if (body.rfind(want[k].first + " ", 0) != 0) continue;
    std::string got = body.substr(want[k].first.size() + 1);
    EXPECT_TRUE(SameValue(want[k].second, got)) << want[k].first << ": want " << want[k].second << ", got " << got;
    ++k;
  }
  EXPECT_EQ(k, want.size()) << "log:\n" << log << ReadAll(dir + "/err");
  system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, HeadlessTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& i) {
                           std::string n;
                           for (const char* q = i.param.name; *q; ++q) n += isalnum(uint8_t(*q)) ? *q : '_';
                           return n;
                         });

}  // namespace
}  // namespace vk::vkc::test
