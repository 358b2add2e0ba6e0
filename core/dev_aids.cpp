// The script editor integration, the script position in the window title and the development
// page text: what the engine offers the script writers in development mode.
#include "core/dev_aids.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/text.h"
#include "platform/platform.h"
#include "resources/resource.h"
#include "shell/about.h"
#include "shell/settings.h"

namespace vk {
namespace {

TitlePosition g_title;
std::string g_page;

bool NoEditor(const std::string& c) { return c.empty() || c == "none"; }

bool Readable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// A program by name: itself when the name has a folder, else the first
// executable file of that name in PATH. Empty when there is none.
std::string FindProgram(const std::string& name) {
  auto usable = [](const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return usable(name) ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty or relative PATH entry would make the game folder decide which program runs.
    if (!dir.empty() && dir[0] == '/') {
      std::string p = dir + "/" + name;
      if (usable(p)) return p;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

// One argument in the form SplitCommandLine reads back unchanged.
std::string Quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The command line for an editor program found at `program` with the given
// arguments before its own line-and-file arguments; empty when it does not fit.
std::string EditorLine(const std::string& program, const std::vector<std::string>& before, const char* after) {
  std::string line = Quote(program);
  for (const std::string& a : before) line += " " + Quote(a);
  line += " ";
  line += after;
  bool ok = true;
  std::string cp = Utf8ToCp932(line, &ok);
  if (!ok || cp.size() > kEditorCommandLimit) return "";
  return cp;
}

// The editor named by an environment variable ("vim", "code -w"), if installed.
std::string FromEnvironment(const char* variable) {
  const char* v = std::getenv(variable);
  if (!v || !*v) return "";
  std::vector<std::string> words = SplitCommandLine(v);
  if (words.empty()) return "";
  std::string program = FindProgram(words[0]);
  if (program.empty()) return "";
  words.erase(words.begin());
  return EditorLine(program, words, "+%line% \"%fn%\"");
}

// The script's name without folder and extension (CP932). Walked by character: the trail
// byte of a double-byte character may be a backslash (表, ソ).
std::string BaseName(std::string_view file) {
  size_t base = 0;
  for (size_t i = 0; i < file.size(); i += CharLength(file, i))
    if (file[i] == '\\' || file[i] == '/') base = i + 1;
  file.remove_prefix(base);
  size_t dot = file.find_last_of('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return std::string(file);
}

bool ReplaceFirst(std::vector<std::string>* args, const char* placeholder, const std::string& by) {
  for (std::string& a : *args) {
    size_t at = a.find(placeholder);
    if (at == std::string::npos) continue;
    a.replace(at, std::strlen(placeholder), by);
    return true;
  }
  return false;
}

// The base name and line of the script file holding a frame's code.
bool FramePosition(const CallFrame& f, TitlePosition* out) {
  ScriptModule* m = ModuleOfCode(f.code);
  if (!m) return false;
  out->base = BaseName(m->name);
  out->line = f.line;
  return true;
}

void AppendCut(std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (g_page.size() >= kPageTextRoom) return;
  std::string piece(text);
  CutText(&piece, kPageTextRoom - g_page.size());
  g_page += piece;
}

}  // namespace

// The command line itself is kept with the other development options of the about dialog.
void SetEditorCommand(std::string_view command) {
  std::string c(command);
  CutText(&c, kEditorCommandLimit);
  SetEditorCommandLine(c);
}

const std::string& EditorCommand() { return EditorCommandLine(); }

void StartDevelopmentAids() {
  if (IsReleaseMode()) return;
  if (EditorCommand() == "none") DetectEditor();
  // The hard-disk cache file's third line is not taken as the editor: that file comes
  // with the game folder, and a game must not choose a program the engine starts.
  SetErrorEditorHook([](const std::vector<ScriptPosition>&) { OpenEditorAtError(); });
}

void DetectEditor() {
  std::string editor;
  struct Candidate {
    const char* program;
    const char* arguments;
  };
  static const Candidate kDesktop[] = {
      {"gvim", "+%line% \"%fn%\""},        {"emacs", "+%line% \"%fn%\""}, {"geany", "--line=%line% \"%fn%\""},
      {"kate", "--line %line% \"%fn%\""},  {"pluma", "+%line% \"%fn%\""}, {"xed", "+%line% \"%fn%\""},
      {"gedit", "+%line% \"%fn%\""},       {"code", "--goto \"%fn%:%line%\""},
  };
  // A later one that is installed wins: the user's $VISUAL is the strongest choice.
  std::string found = FromEnvironment("EDITOR");
  if (!found.empty()) editor = found;
  for (const Candidate& c : kDesktop) {
    std::string program = FindProgram(c.program);
    if (program.empty()) continue;
    std::string line = EditorLine(program, {}, c.arguments);
    if (!line.empty()) editor = line;
  }
  found = FromEnvironment("VISUAL");
  if (!found.empty()) editor = found;
  SetEditorCommand(editor);
}

std::vector<std::string> SplitCommandLine(std::string_view command) {
  std::vector<std::string> out;
  std::string cur;
  bool in_word = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) out.push_back(cur);
      cur.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '"') {
      for (++i; i < command.size() && command[i] != '"'; ++i) {
        if (command[i] == '\\' && i + 1 < command.size() && (command[i + 1] == '"' || command[i + 1] == '\\')) ++i;
        cur += command[i];
      }
    } else if (c == '\'') {
      for (++i; i < command.size() && command[i] != '\''; ++i) cur += command[i];
    } else {
      cur += c;
    }
  }
  if (in_word) out.push_back(cur);
  return out;
}

std::string ScriptSourcePath(std::string_view script_base) {
  std::string base = Cp932ToUtf8(script_base);
  std::string physical;
  std::string object_dir;  // the object file's own folder, with its trailing '/'
  if (ResourcePath((std::string(script_base) + ".vko").c_str(), physical)) {
    size_t slash = physical.rfind('/');
    std::string name = slash == std::string::npos ? physical : physical.substr(slash + 1);
    object_dir = slash == std::string::npos ? "" : physical.substr(0, slash + 1);
    // The physical name keeps the file's own letter case; an archive's name is no script's.
    // (UTF-8 here, and already without its folder: only the ".vko" goes.)
    if (name.size() > 4 && CompareTextNoCase(Utf8ToCp932(name), std::string(script_base) + ".vko") == 0)
      base = name.substr(0, name.size() - 4);
  }
  // The folder above the object file's folder holds the source: game/scenario/vko/
  // becomes game/scenario, while a folder without a parent (scenario/) stays.
  std::string dir = object_dir;
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  size_t cut = dir.rfind('/');
  if (cut != std::string::npos) dir.resize(cut);
  auto in = [&](const std::string& folder, const char* ext) {
    return (folder.empty() && object_dir.empty() ? std::string() : folder + "/") + base + ext;
  };
  if (Readable(in(dir, ".txt"))) return in(dir, ".txt");
  std::string above = in(dir, ".vks");
  if (Readable(above)) return above;
  // The compiler writes the object beside its source: try that folder before
  // settling on a name that does not exist.
  if (!object_dir.empty()) {
    std::string own = object_dir;
    own.pop_back();
    if (Readable(in(own, ".txt"))) return in(own, ".txt");
    if (Readable(in(own, ".vks"))) return in(own, ".vks");
  }
  return above;
}

std::vector<std::string> EditorArguments(std::string_view script_file, int line) {
  const std::string& editor = EditorCommand();
  if (IsReleaseMode() || NoEditor(editor)) return {};
  std::vector<std::string> args = SplitCommandLine(Cp932ToUtf8(editor));
  if (args.empty()) return {};
  if (editor.find("%fn%") != std::string::npos) {
    std::string source = ScriptSourcePath(BaseName(script_file));
    if (!source.empty() && source[0] == '-') source = "./" + source;  // never taken for an option
    ReplaceFirst(&args, "%fn%", source);
  }
  ReplaceFirst(&args, "%line%", std::to_string(line));
  return args;
}

void OpenInEditor(std::string_view script_file, int line) {
  if (IsReleaseMode() || NoEditor(EditorCommand())) return;
  RunPauseHook();  // the window leaves full-screen mode
  std::vector<std::string> args = EditorArguments(script_file, line);
  if (!args.empty()) platform::StartProcess(args);
}

void OpenEditorAtError() {
  ScriptThread* t = CurrentThread();
  if (!t) return;
  TitlePosition at;
  const CallFrame& f = t->frames[t->frame_index];
  if (!FramePosition(f, &at)) return;
  OpenInEditor(at.base, at.line);
  ScriptModule* m = ModuleOfCode(f.code);
  if (m && m->readmark) return;
  // A file without line information: the nearest caller with read marks shows
  // where the failing code was reached from.
  for (int k = t->frame_index - 1; k >= 0; --k) {
    const CallFrame& below = t->frames[k];
    if (!below.readmark || below.readmark == kNoReadMark) continue;
    TitlePosition caller;
    if (FramePosition(below, &caller)) OpenInEditor(caller.base, caller.line);
    return;
  }
}

const TitlePosition& CurrentTitlePosition() { return g_title; }

void ShowPositionInTitle() {
  if (IsReleaseMode()) return;
  ScriptThread* t = CurrentThread();
  if (!t) return;
  TitlePosition at;
  if (!FramePosition(t->frames[t->frame_index], &at)) return;
  g_title = at;
  char title[160];
  std::snprintf(title, sizeof title, "%s(%d)", at.base.c_str(), at.line);
  platform::Current().SetTitle(title);
}

void OpenEditorAtTitlePosition() {
  if (g_title.base.empty()) return;  // nothing was shown yet
  OpenInEditor(g_title.base, g_title.line);
}

void PageTextRestart() {
  if (IsReleaseMode()) return;
  char head[160];
  std::snprintf(head, sizeof head, "%s.vks(%d)\n", g_title.base.c_str(), g_title.line);
  g_page.clear();
  AppendCut(head);
}

void PageTextAppend(std::string_view text) {
  if (IsReleaseMode()) return;
  AppendCut(text);
}

void PageTextCopy() {
  if (IsReleaseMode()) return;
  AppendCut("\r\n\r\n");
  TextToClipboard(g_page.c_str());
}

const std::string& PageText() { return g_page; }

void ResetDevelopmentAids() {
  SetEditorCommandLine("none");
  g_title = TitlePosition();
  g_page.clear();
}

}  // namespace vk
