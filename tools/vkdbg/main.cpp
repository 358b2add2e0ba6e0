// vkdbg: a command-line debugger that starts the engine on a game with the debugger link and
// lets its user set breakpoints, stop, step and print variables (see docs/debugger.md).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytecode.h"
#include "core/debug_wire.h"
#include "core/options.h"
#include "core/text.h"

// Runs a line-based debugger session over one end of a socket pair whose other end the spawned
// engine inherits. main parses the options, launches the engine through Client and feeds it one
// input line at a time. Each command becomes a frame sent by Request, which reads until the
// matching result arrives; frames nobody asked for, such as stop reports, go through Unsolicited,
// which updates the state. There are no threads: the engine's frames are read only while a request
// or a wait is in progress, and Ctrl-C reaches this loop only as a flag.
extern char** environ;

namespace {

using vk::wire::Frame;
using vk::wire::FrameReader;
namespace wire = vk::wire;

// Set by the signal handler and consumed in ReadFrame, which turns it into a break frame while the
// engine is Running. A handler may portably write only this type.
volatile sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// Returns the exit status for a wrong command line, so main can write return Usage(). The --help
// path ignores the value and exits with 0.
int Usage() {
  std::fprintf(stderr,
               "usage: vkdbg [--engine PATH] GAMEDIR [-- ENGINE_OPTIONS...]\n"
               "Starts the engine (default: velkan beside vkdbg) on GAMEDIR with the debugger link\n"
               "and reads commands from standard input; 'help' lists them.\n");
  return 2;
}

const char kHelp[] =
    "break FILE:LINE    stop when that line of the script file runs (b)\n"
    "delete [FILE:LINE] remove that breakpoint, or all of them (d)\n"
    "breakpoints        list the breakpoints\n"
    "continue           go on until a breakpoint stops the engine (c)\n"
    "step               go on to the next line of the stopped thread (s)\n"
    "next               the same, not stopping inside calls (n)\n"
    "deeper             go on to the next line inside a call from here\n"
    "print VARIABLE     show a variable: @name, #name, %name (group @GLOBAL unless given), _N local (p)\n"
    "where              the file and line the engine stands at\n"
    "quit               end the engine and vkdbg (q; also the end of the input)\n"
    "Ctrl-C while the engine runs stops it at its next line.\n";

// Starting lasts from the launch until the first go-on, Running from the sending of a go-on or
// step, and Stopped from a stop report that parses. Ended is final: it is set when the process is
// reaped, and no frame is read after that.
enum class State { Starting, Running, Stopped, Ended };

// The lines that hold code in the loose object files of that name (upper case, as the engine
// names modules) in the game folder and the folders below it; false when there is none to read
// (a game of archives only).
bool LinesWithCode(const std::string& game, const std::string& module, std::set<int32_t>* lines) {
  namespace fs = std::filesystem;
  bool found = false;
  std::error_code ec;
  // An error while advancing the walk ends it, and the lines gathered so far are kept.
  for (fs::recursive_directory_iterator it(game, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    // Entries directly in the game folder have depth 0, so files up to three folders down are
    // looked at and nothing deeper.
    if (it.depth() >= 3) it.disable_recursion_pending();
    // A separate error code, so that one file whose type can't be read is skipped instead of
    // ending the walk through ec.
    std::error_code e2;
    if (!it->is_regular_file(e2) || vk::UpperCase(it->path().filename().string()) != module) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    vk::ObjectFile obj;
    // A file with the right name that doesn't read as an object is passed over and doesn't count
    // as found. Several that do read have their lines merged into one set.
    if (!vk::ReadObjectFile(data.data(), data.size(), obj)) continue;
    found = true;
    const uint32_t size = uint32_t(obj.code.size());
    vk::Instruction ins;
    // The scan ends at the first instruction that doesn't decode. The test for a size above 0
    // keeps it from looping forever on one offset.
    for (uint32_t at = 0; at < size && vk::DecodeInstruction(obj.code.data(), size, at, ins) && ins.size > 0;
         at += ins.size)
      if (ins.code == vk::OP_LINE) lines->insert(ins.value);
  }
  return found;
}

// Owns the socket, the engine's process and the session state. All incoming frames pass through
// ReadFrame, and any call that reads or sends may find the engine gone, so state_ has to be looked
// at again afterwards.
class Client {
 public:
  // Starts the engine and returns true once it has reported ready. On false, state() tells the two
  // cases apart: Ended means the engine started and then went away, anything else that no process
  // was started.
  bool Launch(const std::string& engine, const std::string& game, const std::vector<std::string>& extra) {
    game_ = game;
    int sv[2];
    // Both ends start as close-on-exec; the flag is then cleared on sv[1] alone. If the engine
    // also held a copy of sv[0], its own end would not see the link close when vkdbg goes away.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      std::perror("vkdbg: socketpair");
      return false;
    }
    fd_ = sv[0];
    // Only the engine's end is inherited.
    int fl = fcntl(sv[1], F_GETFD);
    fcntl(sv[1], F_SETFD, fl & ~FD_CLOEXEC);
    std::vector<std::string> args = {engine};
    for (const std::string& a : extra) args.push_back(a);
    args.push_back("/DEBUG:" + std::to_string(sv[1]));
    args.push_back("--");
    args.push_back(game);
    // argv points into the strings of args, so args must not change from here until the spawn has
    // returned.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The engine gets a process group of its own, so that Ctrl-C reaches only
    // vkdbg, which turns it into a break.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // A name without a slash is looked up in PATH, while one with a slash is used as a path. The
    // plain "velkan" that main falls back to takes the first way.
    int rc = engine.find('/') == std::string::npos
                 ? posix_spawnp(&pid_, engine.c_str(), nullptr, &attr, argv.data(), environ)
                 : posix_spawn(&pid_, engine.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // The parent's copy must be closed, or read on fd_ would never report the end of the stream
    // when the engine exits.
    close(sv[1]);
    if (rc != 0) {
      // The spawn functions return the error number and needn't set errno, hence strerror(rc).
      std::fprintf(stderr, "vkdbg: cannot start %s: %s\n", engine.c_str(), std::strerror(rc));
      return false;
    }
    // Hello, then ready: the engine waits for the breakpoints and a go-on.
    while (state_ != State::Ended && !ready_) {
      Frame f;
      if (!ReadFrame(&f, -1)) break;
      Unsolicited(f);
    }
    if (state_ == State::Ended) return false;
    std::printf("engine started (pid %d); set breakpoints, then 'continue'\n", int(pid_));
    return true;
  }

  State state() const { return state_; }
  int exit_status() const { return exit_status_; }

  // One command line; false when vkdbg is to end.
  bool Command(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, arg, more;
    in >> cmd >> arg >> more;
    if (cmd.empty() || cmd[0] == '#') return true;
    if (!more.empty()) {
      std::printf("error: too many arguments\n");
      return true;
    }
    if (cmd == "quit" || cmd == "q") {
      Quit();
      return false;
    }
    if (cmd == "help" || cmd == "h") {
      std::fputs(kHelp, stdout);
      return true;
    }
    if (state_ == State::Ended) {
      std::printf("error: the engine has ended\n");
      return true;
    }
    if (cmd == "break" || cmd == "b") return Break(arg), true;
    if (cmd == "delete" || cmd == "d") return Delete(arg), true;
    if (cmd == "breakpoints") {
      for (size_t k = 0; k < breaks_.size(); ++k)
        std::printf("%zu: %s:%d\n", k + 1, vk::Cp932ToUtf8(breaks_[k].first).c_str(), breaks_[k].second);
      if (breaks_.empty()) std::printf("no breakpoints\n");
      return true;
    }
    if (cmd == "where") {
      if (state_ == State::Stopped) std::printf("%s:%d\n", vk::Cp932ToUtf8(file_).c_str(), line_);
      else std::printf("at link start: no line has run yet\n");
      return true;
    }
    if (cmd == "print" || cmd == "p") return Print(arg), true;
    // Zero stands for "no such command" in the chain below.
    uint32_t code = 0;
    if (cmd == "continue" || cmd == "c") code = state_ == State::Starting ? wire::kGoOn : wire::kContinue;
    else if (cmd == "step" || cmd == "s") code = wire::kStep;
    else if (cmd == "next" || cmd == "n") code = wire::kStepOver;
    else if (cmd == "deeper") code = wire::kStepDeeper;
    if (code == 0) {
      std::printf("error: unknown command '%s' (see help)\n", cmd.c_str());
      return true;
    }
    if (state_ == State::Starting && code != wire::kGoOn) {
      // At link start the engine has not run a line yet; it stops at the first one.
      code = wire::kGoOn;
    }
    if (!arg.empty()) {
      std::printf("error: %s takes no argument\n", cmd.c_str());
      return true;
    }
    // Running must be set before the request goes out. The stop report can arrive ahead of the
    // result, and Request then sets Stopped through Unsolicited; setting Running afterwards would
    // overwrite that and leave WaitForStop waiting for a second stop. It also lets Ctrl-C work
    // during the request.
    state_ = State::Running;
    Request(code, 0, 0, nullptr);
    WaitForStop();
    return true;
  }

  // Does nothing when the engine has already ended. When the link closes during the request, Gone
  // has reaped the process by the time Request returns, so the loop and the kill are skipped.
  void Quit() {
    if (state_ != State::Ended) {
      Request(wire::kQuit, 0, 0, nullptr);  // the engine ends before it answers
      // A stuck engine is ended after 10 seconds.
      for (int k = 0; k < 100 && state_ != State::Ended; ++k) {
        Frame f;
        if (ReadFrame(&f, 100)) Unsolicited(f);
      }
      if (state_ != State::Ended) {
        kill(pid_, SIGKILL);
        Reap();
      }
    }
  }

 private:
  // Reads the next frame; false on timeout or when the engine went away.
  bool ReadFrame(Frame* f, int timeout_ms) {
    for (;;) {
      // Tested before the reader, so frames still buffered when the link was closed are dropped
      // and can't move the state away from Ended.
      if (fd_ < 0) return false;
      FrameReader::Status s = reader_.Next(f);
      if (s == FrameReader::Status::Frame) return true;
      if (s == FrameReader::Status::Fault) {
        std::fprintf(stderr, "vkdbg: the engine sent a damaged frame; the link is closed\n");
        Gone();
        return false;
      }
      // Reached only when the reader holds no whole frame, so a stop report already received is
      // handled before a break is sent.
      if (g_interrupted && state_ == State::Running) {
        g_interrupted = 0;
        SendBreak();
        // Starts over instead of falling through to poll, because a failed send closes fd_.
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, timeout_ms);
      // The signal handler makes poll fail with EINTR; going round again brings the loop back to
      // the flag test above.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char buf[65536];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Zero is the end of the stream, meaning that the engine's end is closed. It is treated like
      // a read error.
      if (n <= 0) {
        Gone();
        return false;
      }
      reader_.Feed(buf, size_t(n));
    }
  }

  void SendBytes(const std::string& bytes) {
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed link into an error return; otherwise SIGPIPE would
      // end vkdbg. One send may take only part of the bytes, so the loop continues from done.
      ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Gone();
        return;
      }
      done += size_t(n);
    }
  }

  void SendBreak() { SendBytes(wire::EncodeFrame(wire::kBreak, 0, 0)); }

  // Sends a message and reads up to its result; the records it caused go to *records.
  // Returns false when the engine ended first.
  bool Request(uint32_t code, uint32_t w, uint32_t l, std::vector<Frame>* records, int32_t* result = nullptr) {
    SendBytes(wire::EncodeFrame(code, w, l));
    Frame f;
    while (ReadFrame(&f, -1)) {
      if (f.code == wire::kResult && f.wparam == code) {
        if (result) *result = int32_t(f.lparam);
        return true;
      }
      if (f.code == wire::kResult) continue;  // the answer to a break sent on Ctrl-C
      // Stop reports are kept out of *records even when a caller collects them, since they must
      // update the state.
      if (f.code == wire::kCopyData && f.lparam != wire::kRecordStop && records) {
        records->push_back(f);
        continue;
      }
      Unsolicited(f);
    }
    return false;
  }

  void Unsolicited(const Frame& f) {
    if (f.code == wire::kHello) {
      state_ = State::Starting;
    } else if (f.code == wire::kReady) {
      ready_ = true;
    } else if (f.code == wire::kGoodbye) {
      // The engine is ending; the end of the stream follows.
    } else if (f.code == wire::kCopyData && f.lparam == wire::kRecordStop) {
      std::string file;
      int32_t line = 0;
      // The state is left as it was, so a running engine is still waited for after a damaged
      // report.
      if (!wire::ParseStopRecord(f.payload, &file, &line)) {
        std::printf("warning: a damaged stop report was ignored\n");
        return;
      }
      file_ = file;
      line_ = line;
      state_ = State::Stopped;
      std::printf("stopped at %s:%d\n", vk::Cp932ToUtf8(file).c_str(), line);
      std::fflush(stdout);
    }
  }

  void WaitForStop() {
    while (state_ == State::Running) {
      Frame f;
      if (!ReadFrame(&f, -1)) break;
      Unsolicited(f);
    }
  }

  // Closes the link before waiting for the process, so that an engine still reading from its end
  // sees the stream end. Reap then blocks until the process is gone.
  void Gone() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    Reap();
  }

  void Reap() {
    // Makes a second call harmless: the process is waited for once, and its exit status is printed
    // once.
    if (state_ == State::Ended) return;
    state_ = State::Ended;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      exit_status_ = WEXITSTATUS(status);
      std::printf("engine exited with status %d\n", exit_status_);
    } else if (WIFSIGNALED(status)) {
      // The shell's convention for a process ended by a signal: SIGKILL, number 9, gives 137.
      exit_status_ = 128 + WTERMSIG(status);
      std::printf("engine ended by signal %d\n", WTERMSIG(status));
    }
    std::fflush(stdout);
  }

  // Sends the breakpoint request for "file:line" and gives the breakpoint as the engine names it
  // (its module and line, and the two shown as "FILE.VKO:line"); false when the argument names
  // no breakpoint (said here) or the link failed.
  bool BreakpointRequest(uint32_t request, const std::string& arg, std::string* module, int32_t* line,
                         std::string* shown, int32_t* result) {
    std::string error;
    if (!wire::ParseBreakpoint(arg, module, line, &error)) {
      std::printf("error: %s\n", error.c_str());
      return false;
    }
    if (!Request(request, vk::NameHash(*module), uint32_t(*line), nullptr, result)) return false;
    *shown = vk::Cp932ToUtf8(*module) + ":" + std::to_string(*line);
    return true;
  }

  // breaks_ is vkdbg's own record of what the engine accepted. The request is sent before the list
  // is searched, so a repeated breakpoint is reported as already set whatever the engine answered.
  void Break(const std::string& arg) {
    std::string module, shown;
    int32_t line = 0, r = 0;
    if (!BreakpointRequest(wire::kAddBreak, arg, &module, &line, &shown, &r)) return;
    for (const auto& b : breaks_)
      if (b.first == module && b.second == line) {
        std::printf("breakpoint %s is already set\n", shown.c_str());
        return;
      }
    if (r != 0) {
      std::printf("error: breakpoint %s not set (the engine keeps at most 64)\n", shown.c_str());
      return;
    }
    breaks_.push_back({module, line});
    std::printf("breakpoint %s\n", shown.c_str());
    // A line without code (blank, a comment, a declaration) never stops: say so, with the
    // nearest lines that do.
    std::set<int32_t> lines;
    if (LinesWithCode(game_, module, &lines) && !lines.empty() && !lines.count(line)) {
      auto after = lines.lower_bound(line);
      std::string near;
      if (after != lines.begin()) near = std::to_string(*std::prev(after));
      if (after != lines.end()) near += (near.empty() ? "" : " and ") + std::to_string(*after);
      std::printf("note: line %d of %s has no code and never stops; lines with code nearby: %s\n", line,
                  vk::Cp932ToUtf8(module).c_str(), near.c_str());
    }
  }

  void Delete(const std::string& arg) {
    if (arg.empty()) {
      // The local list is cleared only after the engine has answered, so a lost link leaves it as
      // it was.
      if (Request(wire::kClearBreaks, 0, 0, nullptr)) {
        breaks_.clear();
        std::printf("all breakpoints deleted\n");
      }
      return;
    }
    std::string module, shown;
    int32_t line = 0, r = 0;
    if (!BreakpointRequest(wire::kRemoveBreak, arg, &module, &line, &shown, &r)) return;
    // Break refuses duplicates, so at most one entry matches.
    for (size_t k = 0; k < breaks_.size(); ++k)
      if (breaks_[k].first == module && breaks_[k].second == line) breaks_.erase(breaks_.begin() + long(k));
    std::printf(r == 0 ? "deleted %s\n" : "no breakpoint at %s\n", shown.c_str());
  }

  // Converts to UTF-8 before escaping, because in CP932 the second byte of a character can equal
  // the backslash. In UTF-8 a byte below 0x80 is a whole character, so bytes can be tested singly
  // and the others copied as they are.
  static std::string Quoted(const std::string& cp932) {
    std::string out = "\"";
    for (char c : vk::Cp932ToUtf8(cp932)) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') out += std::string("\\") + c;
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (u < 0x20 || u == 0x7F) {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02X", u);
        out += b;
      } else {
        out += c;
      }
    }
    return out + "\"";
  }

  // Asks the engine for the variable's type and data word, and Value turns them into text. Locals
  // need a stopped engine; other variables can also be read before the first go-on.
  void Print(const std::string& arg) {
    wire::VariableName name;
    std::string error;
    if (!wire::ParseVariableName(arg, &name, &error)) {
      std::printf("error: %s\n", error.c_str());
      return;
    }
    if (name.local && state_ != State::Stopped) {
      std::printf("error: locals can be read only while the engine is stopped\n");
      return;
    }
    std::vector<Frame> records;
    int32_t r = 0;
    bool ok = name.local ? Request(wire::kQueryLocal, uint32_t(name.index), 0, &records, &r)
                         : Request(wire::kQueryVariable, name.hash, 0, &records, &r);
    if (!ok) return;
    wire::VariableWords v;
    bool have = false;
    for (const Frame& f : records)
      if (f.lparam == wire::kRecordVariable && wire::ParseVariableRecord(f.payload, &v)) have = true;
    // For a local the record alone decides, whereas any other variable needs a zero result as
    // well.
    if (!have || (!name.local && r != 0)) {
      if (name.local) std::printf("%s: outside the current frame's stack\n", arg.c_str());
      else std::printf("%s: no such variable\n", arg.c_str());
      return;
    }
    std::printf("%s = %s\n", arg.c_str(), Value(v).c_str());
  }

  std::string Value(const wire::VariableWords& v) {
    switch (v.type) {
      case 0: return std::to_string(int32_t(v.data));
      case 1: {
        float f;
        // The word holds the float's bits, so they are copied and not converted as a number.
        std::memcpy(&f, &v.data, 4);
        char b[64];
        // Nine significant digits are enough to tell any two floats apart. 2 prints as "2" and
        // gets ".0" added below, while 0.5 and 1e+10 already look like floats, and infinities and
        // NaN are left alone.
        std::snprintf(b, sizeof b, "%.9g", double(f));
        std::string s = b;
        if (std::isfinite(f) && s.find_first_of(".e") == std::string::npos) s += ".0";
        return s;
      }
      case 2: {
        std::vector<Frame> records;
        if (v.data == 0 || !Request(wire::kQueryString, v.data, 0, &records)) return "(string not available)";
        for (const Frame& f : records) {
          std::string text;
          if (f.lparam == wire::kRecordString && wire::ParseStringRecord(f.payload, &text)) return Quoted(text);
        }
        return "(string not available)";
      }
      case 3: return "(integer array)";
      case 4: return "(float array)";
      case 5: return "(string array)";
      default: return "(value of type " + std::to_string(v.type) + ")";
    }
  }

  // -1 means there is no link; ReadFrame and SendBytes test for it before they touch the socket.
  int fd_ = -1;
  pid_t pid_ = -1;
  // Keeps the bytes of a partly received frame between reads, since one read may end in the middle
  // of a frame or bring several.
  FrameReader reader_{wire::kMaxPayload};
  State state_ = State::Starting;
  bool ready_ = false;
  // Kept in CP932 as the engine reported it and converted to UTF-8 only for printing; valid with
  // line_ after the first stop.
  std::string file_;
  int32_t line_ = 0;
  int exit_status_ = 0;
  std::vector<std::pair<std::string, int32_t>> breaks_;
  std::string game_;  // the game folder, where the loose object files are
};

}  // namespace

int main(int argc, char** argv) {
  std::string engine, game;
  std::vector<std::string> extra;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage();
      std::fputs(kHelp, stderr);
      return 0;
    }
    if (a == "--engine") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vkdbg: --engine needs the path of the engine\n");
        return Usage();
      }
      engine = argv[++i];
    } else if (a.rfind("--engine=", 0) == 0) {
      engine = a.substr(9);
    } else if (a == "--") {
      ++i;
      break;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "vkdbg: unknown option %s\n", a.c_str());
      return Usage();
    } else if (game.empty()) {
      game = a;
    } else {
      return Usage();
    }
  }
  // After "--", i stands on the first engine option. Without it the loop above ran to argc and
  // nothing is added.
  for (; i < argc; ++i) extra.push_back(argv[i]);
  if (game.empty()) return Usage();
  if (engine.empty()) {
    std::string beside = vk::ProgramFolder() + "/velkan";
    struct stat st;
    engine = !vk::ProgramFolder().empty() && stat(beside.c_str(), &st) == 0 ? beside : "velkan";
  }
  // Line buffering also applies when the output goes to a pipe or file, so whoever reads it gets
  // each report as its line is finished.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);  // no SA_RESTART: a wait for the engine sees it

  Client client;
  // An engine that started and then ended passes on its own exit status; a failed socket or spawn
  // gives 1.
  if (!client.Launch(engine, game, extra)) return client.state() == State::Ended ? client.exit_status() : 1;
  // The prompt is printed only for a terminal, so commands fed from a file or pipe leave no
  // prompts in the output.
  const bool prompt = isatty(0);
  std::string line;
  for (;;) {
    if (prompt) {
      std::printf("(vkdbg) ");
      std::fflush(stdout);
    }
    if (!std::getline(std::cin, line)) {
      if (std::cin.bad() || std::cin.eof()) {
        client.Quit();
        break;
      }
      std::cin.clear();  // interrupted by Ctrl-C at the prompt
      continue;
    }
    if (!client.Command(line)) break;
  }
  return client.state() == State::Ended ? client.exit_status() : 0;
}
