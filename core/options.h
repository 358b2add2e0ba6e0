// The engine's command line: velkan [OPTIONS] [GAME_DIR], parsed into one record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vk {

struct EngineOptions {
  std::string game_dir;              // empty: the bundled demo (see DefaultGameDir)
  bool headless = false;             // no window, boxes answered on stderr
  int64_t quit_after_ms = -1;        // orderly shutdown after this much real time; -1: never
  std::string screenshot;            // PNG of the window picture written at exit
  std::string input;                 // timed input replay file
  std::vector<std::string> answers;  // box answers in order: ok, cancel, yes, no, retry
  std::string config_dir;            // root of the user settings store; empty: the default
  bool log_stderr = false;           // mirror debug log lines to stderr
  bool debug_link = false;           // "/DEBUG:<fd>" was given
  int64_t debug_handle = 0;          // the inherited socket descriptor given with it
  bool help = false;
  bool version = false;
};

// Parses argv[1..argc-1]. On a mistake returns false and sets *error to one line
// (without the program name). --help and --version only set their flags.
bool ParseOptions(int argc, const char* const* argv, EngineOptions* out, std::string* error);

// The text printed by --help (every option, one per line).
std::string OptionsHelpText();
// The version line printed by --version.
const char* VersionText();

// Makes the file and folder names of the options absolute against the current
// folder, so they keep their meaning once the game folder is entered.
void MakeOptionPathsAbsolute(EngineOptions* options);

// Puts the options into effect in the platform layer and the reports: the backend
// (sdl, or headless), box answers, --quit-after, --input, --log-stderr. False with
// *error when the window system or the replay file cannot be had. With
// --screenshot the window picture is written when the process exits.
bool ApplyPlatformOptions(const EngineOptions& options, std::string* error);
// Writes the --screenshot picture now, if one was asked for; false with *error on
// failure. Without this call ApplyPlatformOptions has it written at process exit.
bool WriteExitScreenshot(const EngineOptions& options, std::string* error);

// The store root when --config-dir is not given: $XDG_CONFIG_HOME/velkan, else
// $HOME/.config/velkan (an unset or relative XDG_CONFIG_HOME is ignored).
std::string DefaultConfigDir();
// The folder of the engine's own executable (empty when it cannot be told).
std::string ProgramFolder();
// The bundled demo game, looked for beside the executable (../demo/game, demo/game);
// empty when there is none.
std::string DefaultGameDir();

}  // namespace vk
