// Fuzz target (structure-aware): the bytes choose a two-file script of calls, recursion, returns, loops and forward jumps; it is compiled and run fused, plain and counted, and every way must record the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/calls.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/value.h"
#include "tools/vkc/codegen.cpp"
#include "tools/vkc/driver.cpp"
#include "tools/vkc/lexer.cpp"
#include "tools/vkc/parser.cpp"

namespace {

// The bytes, read as choices; past their end every choice is the smallest.
class Choices {
 public:
  Choices(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  // Uses one byte per choice, reduced modulo n: a byte of 200 with n = 6 gives 2. With n of 0 or 1
  // there is nothing to choose and no byte is used up.
  unsigned Pick(unsigned n) { return n <= 1 ? 0 : (at_ < n_ ? d_[at_++] : 0) % n; }
  bool Flip() { return Pick(2) == 1; }
  bool Empty() const { return at_ >= n_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
};

// Every script function takes a depth first and its other arguments after it;
// a depth of 0 or less returns at once, and a global count of calls bounds
// the whole run, so that every script ends.
struct Function {
  std::string name;  // with its mark
  int params;        // integer parameters after the depth
  // With neither this nor is_string set the function returns an int.
  bool is_void;
  bool is_string;
  bool in_lib;
};

// Turns choices into script source. Function_ and Main each empty out_, reset labels_ and set
// locals_ first, so one Writer serves several bodies in turn. Both draw from the same Choices, so
// adding, dropping or moving a Pick changes what later bytes mean, and a stored input then gives
// another script. fns_ must not be empty, because functions are picked by indexing it.
class Writer {
 public:
  Writer(Choices& c, std::vector<Function>& fns) : c_(c), fns_(fns) {}

  std::string Function_(const Function& fn) {
    out_.clear();
    labels_ = 0;
    const char* ret = fn.is_void ? "void" : fn.is_string ? "string" : "int";
    out_ += std::string(ret) + " " + fn.name + "(int _d";
    for (int k = 0; k < fn.params; ++k) out_ += ", int _p" + std::to_string(k);
    out_ += ") {\n";
    // Expressions can name only what is in locals_. _x and _y join after their first assignment,
    // so the expression that sets _x draws on the parameters alone, and the one for _y may also
    // read _x.
    locals_ = {"_d"};
    for (int k = 0; k < fn.params; ++k) locals_.push_back("_p" + std::to_string(k));
    out_ += "  int _x, _y, _i, _j;\n  string _s;\n";
    out_ += "  @calls++;\n";
    // The simple form of Return holds no call, so a function stopped here by its depth or by the
    // count starts nothing further.
    out_ += "  if (_d <= 0 || @calls > 400) " + Return(fn, true) + "\n";
    out_ += "  _x = " + Expr(1) + ";\n";
    locals_.push_back("_x");
    out_ += "  _y = " + Expr(1) + ";\n";
    locals_.push_back("_y");
    out_ += "  _s = \"" + std::string(1, char('a' + c_.Pick(26))) + "\";\n";
    // Past the end of the bytes Pick gives 0, so an exhausted input turns on both this handler and
    // the exit one.
    bool resume = c_.Pick(4) == 0;
    bool exit_target = c_.Pick(6) == 0;
    if (resume) out_ += "  on return goto closing;\n";
    if (exit_target) out_ += "  on exit goto leaving;\n";
    int n = 1 + int(c_.Pick(6));
    for (int k = 0; k < n && !c_.Empty(); ++k) Statement(fn, 1, 0);
    out_ += "  " + Return(fn, false) + "\n";
    // The labels stand behind the body's return, so gotos only jump forward and cannot form a
    // loop. Each label falls through to the next: with two of them, a jump to L0 records 0, then
    // 1, then runs on into the handlers or the last return.
    for (int k = 0; k < labels_; ++k) out_ += "L" + std::to_string(k) + ":\n  record(" + std::to_string(k) + ", _x);\n";
    if (exit_target) out_ += "leaving:\n  record(-1, _d);\n";
    if (resume) out_ += "closing:\n  record(-2, _x, _y);\n  " + Return(fn, true) + "\n";
    out_ += "  " + Return(fn, true) + "\n}\n";
    return out_;
  }

  // Main code: calls of each function with small depths.
  std::string Main(bool with_reload) {
    out_.clear();
    labels_ = 0;
    locals_ = {"_m"};
    // RunOnce runs this code twice without clearing the globals in between. Without the reset, the
    // count left by the first pass could stop the second pass's functions at their guard.
    out_ += "@calls = 0;\nint _m = " + std::to_string(c_.Pick(7)) + ";\n";
    int n = 1 + int(c_.Pick(5));
    // With no bytes left this makes one round: a call of the first function with depth 1, then
    // reload(0) if with_reload is set.
    for (int k = 0; k < n; ++k) {
      const Function& fn = fns_[c_.Pick(unsigned(fns_.size()))];
      std::string call = Call(fn, std::to_string(1 + c_.Pick(5)));
      // Each kind of result is used in its own way: a void call is a bare statement, a string is
      // recorded by its length, and an int is added to _m and recorded with @calls, so a differing
      // number of calls shows in the log too.
      if (fn.is_void) out_ += call + ";\n";
      else if (fn.is_string) out_ += "record(string_len(" + call + "));\n";
      else out_ += "_m += " + call + ";\nrecord(_m, @calls);\n";
      if (with_reload && c_.Pick(3) == 0) out_ += "reload(" + std::to_string(c_.Pick(4)) + ");\n";
    }
    out_ += "return _m;\n";
    return out_;
  }

 private:
  std::string Local() { return locals_[c_.Pick(unsigned(locals_.size()))]; }
  std::string Const() {
    // The zero lets division and remainder meet a zero divisor, and the values near the 32-bit
    // limits take arithmetic and shifts to their edges.
    static const char* kConsts[] = {"0", "1", "2", "3", "7", "-1", "100", "0x7FFFFFFF", "-2147483647", "65536"};
    return kConsts[c_.Pick(10)];
  }
  std::string Op() {
    static const char* kOps[] = {"+", "-", "*", "/", "%", "<", "<=", ">", ">=", "==", "!=", "&", "|", "^", "<<", ">>"};
    return kOps[c_.Pick(16)];
  }
  std::string Cmp() {
    static const char* kCmps[] = {"<", "<=", ">", ">=", "==", "!="};
    return kCmps[c_.Pick(6)];
  }
  // Depth bounds the nesting: from 3 on only a local or a constant can be picked. Started at 1,
  // the bracketed form goes to 2 and then to 3, so at most two levels of brackets are written.
  std::string Expr(int depth) {
    switch (depth > 2 ? c_.Pick(2) : c_.Pick(5)) {
      case 0: return Local();
      case 1: return Const();
      case 2: return Local() + " " + Op() + " " + (c_.Flip() ? Const() : Local());
      case 3: return "(" + Expr(depth + 1) + ") " + Op() + " " + Expr(depth + 1);
      default: {
        const Function& fn = fns_[c_.Pick(unsigned(fns_.size()))];
        // A void function gives no value to use in an expression, so a local takes its place.
        if (fn.is_void) return Local();
        if (fn.is_string) return "string_len(" + Call(fn, "_d - 1") + ")";
        return Call(fn, c_.Flip() ? "_d - 1" : "_d - 2");
      }
    }
  }
  std::string Call(const Function& fn, const std::string& depth) {
    std::string s = fn.name + "(" + depth;
    // An argument is a local or Expr(3), which yields only a local or a constant, so calls do not
    // nest inside argument lists.
    for (int k = 0; k < fn.params; ++k) s += ", " + (c_.Pick(3) ? Local() : Expr(3));
    return s + ")";
  }
  // The simple form returns a ready value. The full form may compute, or call another function, as
  // its last act, which gives the return many different instruction sequences to follow.
  std::string Return(const Function& fn, bool simple) {
    if (fn.is_void) return "return;";
    if (fn.is_string) return simple ? "return _s;" : "return _s + string(" + Local() + ");";
    if (simple) return c_.Flip() ? "return _x;" : "return " + Const() + ";";
    switch (c_.Pick(6)) {
      case 0: return "return " + Local() + ";";
      case 4: {  // an operator over two results on the stack, then the return
        std::string l = "(" + Local() + " " + Op() + " " + Const() + ")";
        return "return " + l + " " + Op() + " (" + Local() + " " + Op() + " " + Local() + ");";
      }
      case 1: return "return " + Local() + " " + Op() + " " + Const() + ";";
      case 2: return "return " + Local() + " " + Op() + " " + Local() + ";";
      case 3: {
        // A call whose result is returned directly. Only an int function fits here; for the other
        // kinds _x is returned.
        const Function& g = fns_[c_.Pick(unsigned(fns_.size()))];
        if (g.is_void || g.is_string) return "return _x;";
        return "return " + Call(g, "_d - 1") + ";";
      }
      default: return "return " + Expr(1) + ";";
    }
  }
  void Line(int indent, const std::string& s) { out_ += std::string(size_t(indent) * 2, ' ') + s + "\n"; }
  void Statement(const Function& fn, int indent, int loops) {
    // Bodies start at indent 1 and each if or loop adds one, so four levels can nest; at the fifth
    // a single record ends the recursion of the writer.
    if (indent > 4) {
      Line(indent, "record(" + Local() + ");");
      return;
    }
    switch (c_.Pick(12)) {
      case 0:
      case 1: Line(indent, (c_.Flip() ? "_x" : "_y") + std::string(c_.Flip() ? " = " : " += ") + Expr(1) + ";"); break;
      case 2: {  // calls in a row to the same function
        const Function& g = fns_[c_.Pick(unsigned(fns_.size()))];
        int n = 2 + int(c_.Pick(3));
        for (int k = 0; k < n; ++k) {
          if (g.is_void) Line(indent, Call(g, "_d - 1") + ";");
          else if (g.is_string) Line(indent, "_s = " + Call(g, "_d - 1") + ";");
          else Line(indent, "_x = " + Call(g, "_d - " + std::to_string(1 + c_.Pick(2))) + (c_.Flip() ? " + _x;" : ";"));
        }
        break;
      }
      case 3: Line(indent, "record(" + Expr(1) + ", " + Local() + ");"); break;
      case 4: {
        Line(indent, "if (" + Local() + " " + Cmp() + " " + (c_.Flip() ? Const() : Local()) + ") {");
        Statement(fn, indent + 1, loops);
        if (c_.Flip()) {
          Line(indent, "} else {");
          Statement(fn, indent + 1, loops);
        }
        Line(indent, "}");
        break;
      }
      case 5: {
        // There are two loop variables, _i for the outer loop and _j for the inner. A third level
        // would reuse _j and disturb the loop around it, so nothing is written. Neither name
        // enters locals_ and no other statement assigns them, so each loop keeps its bound of 1 to
        // 5 rounds.
        if (loops >= 2) break;
        const char* v = loops ? "_j" : "_i";
        Line(indent, std::string("for (") + v + " = 0; " + v + " < " + std::to_string(1 + c_.Pick(5)) + "; " + v + "++) {");
        Statement(fn, indent + 1, loops + 1);
        Statement(fn, indent + 1, loops + 1);
        if (c_.Pick(3) == 0) Line(indent + 1, std::string("if (_x ") + Cmp() + " " + Const() + ") break;");
        if (c_.Pick(3) == 0) Line(indent + 1, std::string("if (_y ") + Cmp() + " " + Const() + ") continue;");
        Line(indent, "}");
        break;
      }
      // Each goto takes a fresh number, and Function_ writes one label for each number handed out,
      // so no goto lacks its target.
      case 6: Line(indent, "if (" + Local() + " " + Cmp() + " " + Const() + ") goto L" + std::to_string(labels_++) + ";"); break;
      case 7: Line(indent, "if (" + Local() + " " + Cmp() + " " + Local() + ") " + Return(fn, false)); break;
      // The file may be reloaded while its own functions are still on the call stack, not only
      // between calls from the main code.
      case 8: Line(indent, "reload(" + std::to_string(c_.Pick(4)) + ");"); break;
      case 9: Line(indent, "_s += string(" + Local() + ");"); break;
      case 10: Line(indent, "if (_d == " + std::to_string(c_.Pick(4)) + ") exit;"); break;
      default: {
        const Function& g = fns_[c_.Pick(unsigned(fns_.size()))];
        if (g.is_void) Line(indent, Call(g, "_d - 1") + ";");
        else if (g.is_string) Line(indent, "_s = " + Call(g, "_d - 1") + ";");
        else Line(indent, (c_.Flip() ? "_x = " : "_y = ") + Call(g, "_d - 1") + ";");
      }
    }
  }

  Choices& c_;
  std::vector<Function>& fns_;
  std::string out_;
  std::vector<std::string> locals_;
  int labels_ = 0;
};

// What a run records: each record call's depth and arguments, and how the thread ended (reports are silent in release mode).
std::string g_log;
constexpr uint32_t kRecord = 0xF3679C34;  // debug_print's name, called as record
constexpr uint32_t kReload = 0x08CB5C29;  // a call without a name of its own, called as reload
// Kept for the whole run, because Reload loads from these images again while the script is
// running.
std::vector<uint8_t> g_images[2];         // main, lib

// Logs the frame index, then the arguments: record(3, 7) called at frame 2 adds "r2:3,7,". A call
// made at the wrong depth therefore shows even when its values agree.
void Record(int argc) {
  g_log += "r" + std::to_string(vk::CurrentThread()->frame_index) + ":";
  for (int k = 0; k < argc; ++k) {
    if (vk::ArgType(k) == vk::kTypeString) g_log += std::string(vk::ArgText(k)) + ",";
    else g_log += std::to_string(vk::ArgInt(k)) + ",";
  }
  g_log += "\n";
  vk::ReturnInt(0);
}
// reload(0) reloads the library, reload(1) the main file (frames in its old
// code then stop), reload(2) loads nothing, reload(3) fails to reload the
// library from a cut image (its record leaves the list, so calls into it
// find their cached targets gone and then no function at all).
void Reload(int argc) {
  int which = vk::ArgInt(0);
  if (which == 0) vk::LoadModuleFromMemory("lib", g_images[1].data(), g_images[1].size());
  if (which == 1) vk::LoadModuleFromMemory("main", g_images[0].data(), g_images[0].size());
  if (which == 3) vk::LoadModuleFromMemory("lib", g_images[1].data(), g_images[1].size() / 2);
  vk::ReturnInt(0);
}

void Setup() {
  vk::SetSandboxMode(true);
  // Scripts grow strings in loops; one past the length limit then gives an empty string instead of
  // ending the process.
  vk::SetStringLimitHandler([](const char*, size_t) {});
  vk::SetRunMode(vk::RunMode::Release);
  vk::RegisterCoreCalls();
  vk::RegisterSystemCall(kRecord, Record);
  vk::RegisterSystemCall(kReload, Reload);
}

// One way of running: the modules loaded afresh, the main code run twice (the
// second time over the call caches the first wrote into the code).
std::string RunOnce(bool fused, int64_t budget) {
  g_log.clear();
  // Set before the modules are loaded, so that one setting holds for both loading and running.
  vk::SetFusion(fused);
  // Threads go before the modules, because their frames hold pointers into module code.
  vk::FreeAllThreads();
  vk::FreeAllEvents();
  vk::FreeModules();
  vk::TableClear(vk::GlobalTable());
  vk::LoadModuleFromMemory("lib", g_images[1].data(), g_images[1].size());
  vk::ScriptModule* m = vk::LoadModuleFromMemory("main", g_images[0].data(), g_images[0].size());
  if (!m) __builtin_trap();
  vk::ScriptThread* t = vk::CreateThread(0);
  vk::SetCurrentThread(t);
  vk::SetInstructionBudget(budget);
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass gets an empty stack and a cleared state, while globals, modules and their
    // call caches stay as the first pass left them.
    vk::ClearThreadStack(t);
    t->state = 0;
    // Looked up again by name for each pass, since reload(1) may have replaced the module and left
    // m pointing at the old one.
    m = vk::ModuleList();
    while (m && std::strcmp(m->name, "MAIN.VKO") != 0) m = m->next;
    // Without main code the pass adds no "end" line, which still counts as a difference if another
    // way of running had one.
    if (!m || !m->code_block) break;
    t->frames[0].code = m->code_block + m->entry;
    int rounds = 0;
    int r;
    // A run that yields is resumed where it stopped, at most 1000000 times. Past that, the yield
    // result itself goes into the log.
    do {
      r = vk::RunThread(t);
    } while (r == vk::kRunYield && ++rounds < 1000000);
    const vk::CallFrame& f = t->frames[t->frame_index];
    g_log += "end " + std::to_string(r) + " state " + std::to_string(t->state) + " frame " +
             std::to_string(t->frame_index) + " sp " + std::to_string(f.sp);
    // An empty stack has no top to read. For types other than int only the type is logged, as
    // addresses would differ between runs.
    if (f.sp > 0) {
      const vk::ScriptValue& top = t->stack[f.sp - 1];
      g_log += " top " + std::to_string(top.type) + ":" + (top.type == vk::kTypeInt ? std::to_string(top.i) : "");
    }
    g_log += "\n";
  }
  vk::SetInstructionBudget(0);
  vk::SetFusion(true);
  vk::FreeAllThreads();
  vk::FreeModules();
  vk::TableClear(vk::GlobalTable());
  return g_log;
}

}  // namespace

// Lays out the functions, writes both sources, compiles them and compares the logs of three runs.
// The bodies use up bytes before the main code does, so a short input gives a plain main part.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size > 4096) return 0;
  Choices c(data, size);
  std::vector<Function> fns;
  int n = 1 + int(c.Pick(5));
  for (int k = 0; k < n; ++k) {
    Function fn;
    fn.in_lib = c.Pick(3) == 0;
    // The number counts across both files, so names stay unique: a library function picked second
    // is $g1 even if no $g0 exists.
    fn.name = (fn.in_lib ? "$g" : "$f") + std::to_string(k);
    fn.params = int(c.Pick(4));
    // Of six values one gives void, one string and the other four int.
    unsigned kind = c.Pick(6);
    fn.is_void = kind == 0;
    fn.is_string = kind == 1;
    fns.push_back(fn);
  }
  // Both files declare all functions, so a body can call one that comes later or lies in the other
  // file.
  std::string decl = "int @calls;\n";
  for (const Function& fn : fns) {
    decl += fn.is_void ? "void " : fn.is_string ? "string " : "int ";
    decl += fn.name + "(int _d";
    for (int k = 0; k < fn.params; ++k) decl += ", int _p" + std::to_string(k);
    decl += ");\n";
  }
  Writer w(c, fns);
  std::string main_src = decl, lib_src = decl;
  for (const Function& fn : fns) (fn.in_lib ? lib_src : main_src) += w.Function_(fn);
  main_src += w.Main(true);
  // record and reload are system calls under other names.
  auto rename = [](std::string s) {
    // The bracket in each pattern limits the match to calls, and the search goes on behind the
    // inserted text. The digits in sys_08cb5c29 are kReload's value, under which Setup registers
    // Reload.
    for (auto [from, to] : {std::pair<const char*, const char*>{"record(", "debug_print("}, {"reload(", "sys_08cb5c29("}})
      for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::strlen(to)) s.replace(at, std::strlen(from), to);
    return s;
  };
  main_src = rename(main_src);
  lib_src = rename(lib_src);
  const char* names[2] = {"main.vks", "lib.vks"};
  const std::string* texts[2] = {&main_src, &lib_src};
  for (int k = 0; k < 2; ++k) {
    vk::vkc::Diagnostics diag;
    diag.to_stderr = false;
    vk::vkc::ObjectFile obj;
    // If either file is refused nothing runs. An image already stored for main does no harm, since
    // a later input must compile both files before RunOnce is reached.
    if (!vk::vkc::CompileText(names[k], *texts[k], &diag, &obj)) {
      // The writer means to make only sound scripts; VK_FUZZ_SHOW_REFUSED shows those it did not.
      if (std::getenv("VK_FUZZ_SHOW_REFUSED")) std::fprintf(stderr, "%s\n----\n%s\n", texts[k]->c_str(), diag.text().c_str());
      return 0;
    }
    g_images[k] = vk::WriteObjectFile(obj);
  }
  std::string fused = RunOnce(true, 0);
  std::string plain = RunOnce(false, 0);
  // The budget lies between 7 and 67, so runs are cut at differing places: a size of 100 gives 7 +
  // 39 = 46.
  std::string counted = RunOnce(true, 7 + (size % 61));
  if (fused != plain || fused != counted || std::getenv("VK_FUZZ_SHOW_ALL")) {
    std::fprintf(stderr, "---- main\n%s---- lib\n%s---- fused\n%s---- plain\n%s---- counted\n%s", main_src.c_str(),
                 lib_src.c_str(), fused.c_str(), plain.c_str(), counted.c_str());
    // Tested again because VK_FUZZ_SHOW_ALL also prints runs that agree, and those must not trap.
    if (fused != plain || fused != counted) __builtin_trap();
  }
  return 0;
}
