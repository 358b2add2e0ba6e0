// A test game of the text tests, run by the engine: a scratch copy with its start script
// assembled, and headless runs that end in a screenshot.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace vk::test {

struct EngineGame {
  std::filesystem::path dir;

  ~EngineGame() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  // The game in tests/text/NAME: its update/velkan.env, and its start.vkasm assembled into
  // update/start.vko. Call it inside ASSERT_NO_FATAL_FAILURE.
  void Make(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(VK_SOURCE_DIR) / "tests/text" / name;
    dir = fs::temp_directory_path() / ("vk_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "game/update");
    fs::copy_file(src / "update/velkan.env", dir / "game/update/velkan.env");
    std::string assemble = std::string(VK_BUILD_DIR) + "/vkasm -o '" + Path("game/update/start.vko") + "' '" +
                           (src / "start.vkasm").string() + "'";
    ASSERT_EQ(std::system(assemble.c_str()), 0) << assemble;
  }
  // A file or folder of the scratch copy.
  std::string Path(const std::string& relative) const { return (dir / relative).string(); }
  // A headless run whose screenshot at the end goes to SHOT in the scratch folder (the game ends
  // itself; --quit-after only guards against a hang). Its standard error is added to "err".
  // The exit status as std::system gives it.
  int Run(const std::string& shot) const {
    std::string cmd = "timeout 30 " + std::string(VK_BUILD_DIR) + "/velkan --headless --quit-after 20000 --screenshot '" +
                      Path(shot) + "' --config-dir '" + Path("cfg") + "' '" + Path("game") + "' 2>>'" + Path("err") +
                      "'";
    return std::system(cmd.c_str());
  }
  // What the runs wrote to standard error.
  std::string Errors() const {
    std::ifstream f(Path("err"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

}  // namespace vk::test
