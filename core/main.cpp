// Entry point of the engine executable: reads the command line, enters the game folder and starts the engine.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/debugger.h"
#include "core/options.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/startup.h"
#include "core/text.h"
#include "shell/settings.h"

int main(int argc, char** argv) {
  // --trace (the interpreter's instruction trace on stderr) is taken out
  // before the other options are read.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0) vk::SetTrace(true);
    else argv[kept++] = argv[i];
  }
  argc = kept;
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
  // The debugger's socket is taken before the engine opens anything of its own, so
  // that only a descriptor inherited from the debugger can be the link.
  if (options.debug_link && !vk::ClaimDebuggerSocket(options.debug_handle, &error)) {
    std::fprintf(stderr, "velkan: %s\n", error.c_str());
    return 2;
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
  return vk::RunEngine(options);
}
