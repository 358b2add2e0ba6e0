// Entry point of the engine executable: reads the command line, enters the game folder and starts the engine.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/options.h"
#include "core/report.h"
#include "core/text.h"
#include "shell/settings.h"

namespace {

bool FileExists(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  vk::EngineOptions options;
  std::string error;
  if (!vk::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "velkan: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(vk::OptionsHelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", vk::VersionText());
    return 0;
  }
  vk::MakeOptionPathsAbsolute(&options);
  if (!vk::ApplyPlatformOptions(options, &error)) {
    std::fprintf(stderr, "velkan: %s\n", error.c_str());
    return 255;
  }
  vk::SetUserStoreRoot(options.config_dir.empty() ? vk::DefaultConfigDir() : options.config_dir);
  std::string dir = options.game_dir.empty() ? vk::DefaultGameDir() : options.game_dir;
  if (dir.empty()) {
    std::fprintf(stderr, "velkan: no game folder given and no bundled demo found (see --help)\n");
    return 255;
  }
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "velkan: cannot enter the game folder %s: %s\n", dir.c_str(), std::strerror(errno));
    return 255;
  }
  // Start-up proper (RunEngine) arrives with the script machine; until then the
  // engine checks for its settings file the way start-up does.
  if (!FileExists("velkan.env")) {
    vk::ErrorNotice("%s", vk::Utf8ToCp932("起動に必要なファイルが不足しています。\n"
                                          "インストールの異常終了、起動するフォルダ異常、等を確認してください。\n"
                                          "ショートカットからの起動は作業フォルダの設定をご確認ください。")
                              .c_str());
    return 255;
  }
  std::fprintf(stderr, "velkan: start-up is not built yet\n");
  return 255;
}
