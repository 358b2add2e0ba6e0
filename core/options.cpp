// Parsing of the engine's command line and the default folders it falls back on.
#include "core/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/report.h"
#include "platform/platform.h"

namespace vk {
namespace {

// Turns the command line into an EngineOptions record, puts that record into effect, and works out
// fallback folders. ParseOptions only fills the record. MakeOptionPathsAbsolute has to run before
// the current folder changes and before ApplyPlatformOptions, which copies the screenshot path and
// hands on the replay path. ApplyPlatformOptions and WriteExitScreenshot share two file-level
// variables, through which an explicit write cancels the one at exit.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ParseCount(std::string_view text, int64_t* out) {
  // Eighteen digits stay below the int64_t limit of about 9.2e18, so the loop needs no overflow
  // check. A sign is refused as a non-digit, so a parsed count never collides with the -1 that
  // means "not given".
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// A box answer, or a step a dialog takes (docs/command-line.md): "rclick", "timer" or VERB:REST.
bool IsAnswer(std::string_view item) {
  for (std::string_view a : {"ok", "cancel", "yes", "no", "retry", "rclick", "timer"})
    if (item == a) return true;
  size_t colon = item.find(':');
  // Something must follow the colon: "click:" is refused. Only the verb is checked, not the form
  // of the rest.
  if (colon == std::string_view::npos || colon + 1 == item.size()) return false;
  std::string_view verb = item.substr(0, colon);
  for (std::string_view v : {"set", "text", "select", "dblclick", "click", "file", "wait"})
    if (verb == v) return true;
  return false;
}

// An empty item is refused, so "" and "ok," both fail. Items ahead of a bad one have already been
// appended to *out by then.
bool ParseAnswers(std::string_view list, std::vector<std::string>* out, std::string* error) {
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    std::string_view item =
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!IsAnswer(item)) {
      *error = "--answer: \"" + std::string(item) +
               "\" is neither a box answer (ok, cancel, yes, no, retry) nor a dialog step (set:ID=N, text:ID=TEXT, "
               "select:ID=N, dblclick:ID=N, click:ID, file:PATH, wait:MS, rclick, timer)";
      return false;
    }
    out->emplace_back(item);
    // Must come before the step below: npos + 1 wraps to 0 and would start the list again.
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

// Works left to right and stops at the first mistake, leaving in *out what was read up to there.
bool ParseOptions(int argc, const char* const* argv, EngineOptions* out, std::string* error) {
  *out = EngineOptions();
  bool only_operands = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!only_operands && arg.size() > 2 && arg.substr(0, 2) == "--") {
      if (arg == "--") continue;
      std::string_view name = arg;
      std::string_view value;
      bool has_value = false;
      // Splits at the first '=' only, so "--answer=set:5=1" gives the name "--answer" and the
      // value "set:5=1".
      size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
      auto flag = [&](bool* target) {
        if (has_value) {
          *error = std::string(name) + " takes no value";
          return false;
        }
        *target = true;
        return true;
      };
      // Without '=', the next argument is the value even if it starts with dashes. Advancing the
      // captured i keeps the loop from reading it again. "--input=" counts as having a value, an
      // empty one, and takes nothing further.
      auto take = [&]() {
        if (has_value) return true;
        if (i + 1 >= argc) {
          *error = std::string(name) + " needs a value";
          return false;
        }
        value = argv[++i];
        return true;
      };
      if (name == "--headless") {
        if (!flag(&out->headless)) return false;
      } else if (name == "--log-stderr") {
        if (!flag(&out->log_stderr)) return false;
      } else if (name == "--help") {
        if (!flag(&out->help)) return false;
      } else if (name == "--version") {
        if (!flag(&out->version)) return false;
      } else if (name == "--quit-after") {
        if (!take()) return false;
        if (!ParseCount(value, &out->quit_after_ms)) {
          *error = "--quit-after: \"" + std::string(value) + "\" is not a number of milliseconds";
          return false;
        }
      } else if (name == "--screenshot" || name == "--input" || name == "--config-dir") {
        if (!take()) return false;
        // An empty string in these fields means "not given", so an empty value would silently drop
        // the option.
        if (value.empty()) {
          *error = std::string(name) + " needs a non-empty value";
          return false;
        }
        // A repeated option overwrites the earlier path, whereas repeated --answer lists are
        // joined in order.
        std::string& target = name == "--screenshot" ? out->screenshot
                              : name == "--input"    ? out->input
                                                     : out->config_dir;
        target = value;
      } else if (name == "--answer") {
        if (!take() || !ParseAnswers(value, &out->answers, error)) return false;
      } else {
        *error = "unknown option " + std::string(name) + " (see --help)";
        return false;
      }
      continue;
    }
    // The debugger link names its socket in the form debuggers have always used.
    if (!only_operands && arg.size() >= 7 && std::strncmp(argv[i], "/DEBUG:", 7) == 0) {
      int64_t handle;
      if (!ParseCount(arg.substr(7), &handle)) {
        *error = "/DEBUG: needs a decimal descriptor number";
        return false;
      }
      out->debug_link = true;
      out->debug_handle = handle;
      continue;
    }
    // A bare "--" gets here because the option branch wants more than two characters.
    if (arg == "--") {
      only_operands = true;
      continue;
    }
    if (!out->game_dir.empty()) {
      *error = "only one game folder may be given (\"" + out->game_dir + "\" and \"" + std::string(arg) + "\")";
      return false;
    }
    out->game_dir = arg;
    // An empty game_dir also marks that no folder was seen yet, so an empty name would let a
    // second folder pass the check above.
    if (out->game_dir.empty()) {
      *error = "the game folder name is empty";
      return false;
    }
  }
  return true;
}

std::string OptionsHelpText() {
  return "usage: velkan [OPTIONS] [GAME_DIR]\n"
         "Runs the game in GAME_DIR (default: the bundled demo); the folder becomes the current directory.\n"
         "\n"
         "  --headless          no window: the picture is kept in memory, message boxes are printed\n"
         "                      to stderr as 'box: KIND \"caption\" \"text\" -> ANSWER' and answered\n"
         "  --quit-after MS     orderly shutdown (exit status 0) after MS milliseconds of real time\n"
         "  --screenshot FILE   write the window picture at exit as a PNG file\n"
         "  --input FILE        replay timed input events from FILE (see docs/input-replay.md)\n"
         "  --answer LIST       answers for message boxes and dialogs in order, comma-separated:\n"
         "                      ok|cancel|yes|no|retry for a box (then each box's default button);\n"
         "                      dialog steps such as set:ID=N, select:ID=N, click:ID, file:PATH\n"
         "                      (see docs/command-line.md)\n"
         "  --config-dir DIR    root of the user settings store\n"
         "                      (default: $XDG_CONFIG_HOME/velkan, else ~/.config/velkan)\n"
         "  --log-stderr        mirror debug log lines to stderr\n"
         "  --help              show this help and exit\n"
         "  --version           show the version and exit\n"
         "  --trace             trace every script instruction on stderr (slow)\n"
         "  /DEBUG:FD           attach the debugger link on an inherited socket (passed by vkdbg)\n"
         "\n"
         "Exit status: 0; 255 after a fatal error; 2 for a wrong command line; 1 when the wait\n"
         "for a debugger that does not answer is given up.\n";
}

const char* VersionText() { return "velkan 0.1.0"; }

void MakeOptionPathsAbsolute(EngineOptions* options) {
  char buf[PATH_MAX];
  // When the current folder cannot be read, the paths stay as they were given.
  if (!getcwd(buf, sizeof buf)) return;
  std::string cwd = buf;
  // Empty fields stay empty. In /home/u, "out/a.png" becomes "/home/u/out/a.png"; in the root
  // folder cwd is dropped to avoid a double slash.
  for (std::string* p : {&options->game_dir, &options->screenshot, &options->input, &options->config_dir})
    if (!p->empty() && (*p)[0] != '/') *p = (cwd == "/" ? "" : cwd) + "/" + *p;
}

namespace {
std::string g_exit_screenshot;  // --screenshot, written once at exit
bool g_screenshot_written = false;

void WriteScreenshotAtExit() {
  if (g_exit_screenshot.empty() || g_screenshot_written) return;
  // Set before the write, so a failed one is not tried again.
  g_screenshot_written = true;
  std::string error;
  if (!platform::WriteScreenshot(g_exit_screenshot, &error))
    std::fprintf(stderr, "velkan: --screenshot %s: %s\n", g_exit_screenshot.c_str(), error.c_str());
}
}  // namespace

bool ApplyPlatformOptions(const EngineOptions& options, std::string* error) {
  platform::InstallTerminationSignals();
  if (!platform::SelectBackend(options.headless ? "headless" : "sdl")) {
    *error = "cannot open a window (is DISPLAY set?); --headless runs without one";
    return false;
  }
  platform::SetBoxAnswers(options.answers);
  SetLogMirror(options.log_stderr);
  if (options.quit_after_ms >= 0) platform::SetTerminateAfter(options.quit_after_ms);
  // A replay that fails to load returns before the exit handler is registered.
  if (!options.input.empty() && !platform::LoadInputReplay(options.input, error)) return false;
  // Every way out of the process (the end of the program, a cancelled error
  // box, --quit-after) passes here, so the picture is written at exit in all of them.
  if (!options.screenshot.empty()) {
    // atexit runs a handler once per registration, so later calls only replace the path and clear
    // the written flag.
    static bool registered = false;
    // Copied because the handler may run after the caller's options are gone.
    g_exit_screenshot = options.screenshot;
    g_screenshot_written = false;
    if (!registered) std::atexit(WriteScreenshotAtExit);
    registered = true;
  }
  return true;
}

bool WriteExitScreenshot(const EngineOptions& options, std::string* error) {
  if (options.screenshot.empty()) return true;
  // Set even if the write fails: the caller gets the error, and the exit handler stays quiet.
  g_screenshot_written = true;
  if (platform::WriteScreenshot(options.screenshot, error)) return true;
  *error = "--screenshot " + options.screenshot + ": " + *error;  // says which file of the run failed
  return false;
}

std::string DefaultConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative value falls through to HOME.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/velkan";
  const char* home = std::getenv("HOME");
  if (home && home[0]) return std::string(home) + "/.config/velkan";
  // With neither variable usable, the store is relative to the current folder.
  return ".velkan";
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string exe(buf, size_t(n));
  size_t slash = exe.rfind('/');
  // "/usr/bin/velkan" gives "/usr/bin". "/velkan" gives "/", because an empty result means the
  // folder is unknown.
  return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string DefaultGameDir() {
  std::string dir = ProgramFolder();
  if (dir.empty()) return "";
  // Tried in order, and the first existing folder wins. The ".." stays in the returned path.
  for (const char* rel : {"/../demo/game", "/demo/game", "/../share/velkan/demo"}) {
    std::string p = dir + rel;
    if (IsDirectory(p)) return p;
  }
  return "";
}

}  // namespace vk
