// Name resolution, type checking, constant folding and code generation from the syntax tree to object code.
#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>
#include <set>

#include "core/syscall.h"
#include "core/text.h"
#include "tools/vkc/emitter.h"
#include "tools/vkc/vkc.h"

namespace vk::vkc {
namespace {

// Results of system calls that are not integers. Every other call gives an integer.
struct CallResult {
  const char* name;
  Ty ty;
};
// A call that gives a float, a text or an array must have a row here: CallResultType falls back to
// int without a message, and the checks and conversions around the call would then work with the
// wrong type.
const CallResult kCallResults[] = {
    {"rand_float", Ty::Float},
    {"sin", Ty::Float},
    {"cos", Ty::Float},
    {"tan", Ty::Float},
    {"array_create_int", Ty::IntArr},
    {"array_create_float", Ty::FloatArr},
    {"array_create_string", Ty::StrArr},
    {"array_default_int", Ty::IntArr},
    {"array_default_float", Ty::FloatArr},
    {"array_default_string", Ty::StrArr},
    {"array_copy_int", Ty::IntArr},
    {"array_copy_float", Ty::FloatArr},
    {"array_copy_string", Ty::StrArr},
    {"string_mid", Ty::Str},
    {"string_left", Ty::Str},
    {"string_right", Ty::Str},
    {"int_to_str", Ty::Str},
    {"string_lower", Ty::Str},
    {"string_upper", Ty::Str},
    {"csv_field", Ty::Str},
    {"textfile_read_str", Ty::Str},
    {"textfile_read_line", Ty::Str},
    {"reg_read_str", Ty::Str},
    {"enter_string", Ty::Str},
    {"first_line_get", Ty::Str},
    {"voice_mark_voice", Ty::Str},
    {"voice_mark_voices", Ty::Str},
    {"drop_file_get", Ty::Str},
    {"slot_title", Ty::Str},
    {"slot_date", Ty::Str},
    {"font_select_dialog", Ty::Str},
    {"font_name_get", Ty::Str},
    {"voice_get_fn", Ty::Str},
    {"sound_get_fn", Ty::Str},
    {"voice_ch_get_fn", Ty::Str},
    {"sound_ch_get_fn", Ty::Str},
    {"save_title_get", Ty::Str},
    {"date_time_get", Ty::Str},
};
// Calls whose first argument is a float (the handler reads float bits).
const char* const kFloatFirstArg[] = {"sin", "cos", "tan", "clock_speed_set", "set_view_zoom"};
// Calls whose first argument is a function and whose further arguments are that function's parameters.
const char* const kFunctionCalls[] = {"thread_create", "thread_create_child", "function_jump"};

Ty CallResultType(const std::string& name) {
  for (const auto& r : kCallResults)
    if (name == r.name) return r.ty;
  return Ty::Int;
}
// The lists are plain arrays without an end mark, so n must be the exact length; the callers take
// it from std::size.
bool InList(const std::string& name, const char* const* list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (name == list[i]) return true;
  return false;
}

// "an int", "a float", ... for messages.
std::string A(Ty t) {
  std::string n = TypeName(t);
  return (n[0] == 'i' ? "an " : "a ") + n;
}

// Edit distance of two short names (for "did you mean" hints), capped to keep it cheap.
int Distance(const std::string& a, const std::string& b) {
  // The cost grows with the product of both lengths, so long names skip the work and get 99, a
  // distance well above the limit Closest sets for names of ordinary length.
  if (a.size() > 64 || b.size() > 64) return 99;
  // Only one row of the distance table is kept. Before a cell is replaced, row[j] is the value
  // from above, row[j - 1] the one to the left and diag the one diagonally above. Letters compare
  // without case, so Sin and son are 1 apart.
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diag = row[0];
    row[0] = int(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (tolower(a[i - 1]) == tolower(b[j - 1]) ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The closest of the candidates when it is close enough to be a slip of the keyboard.
template <typename Names>
std::string Closest(const std::string& name, const Names& candidates) {
  std::string best;
  // The limit is exclusive and grows with the name: a name of 9 characters starts at 4 and accepts
  // up to 3 edits, one of 3 characters starts at 2 and accepts 1. Among equally close candidates
  // the first one stays.
  int best_d = std::max(1, int(name.size()) / 3) + 1;
  for (const std::string& c : candidates) {
    int d = Distance(name, c);
    if (d < best_d) best_d = d, best = c;
  }
  return best;
}

// An empty best means that nothing was close enough, and the hint vanishes from the message.
std::string DidYouMean(const std::string& best) { return best.empty() ? "" : " (did you mean " + best + "?)"; }

// Keeps the low 32 bits, which gives constants the wraparound of 32-bit integers: 2147483648
// becomes -2147483648. Going through unsigned types avoids signed overflow.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// An entry of a block scope, either a variable or a constant. slot and ty matter for a variable, c
// for a constant. Slots from 0 upwards are declared locals; parameters have slots from -2
// downwards.
struct LocalSym {
  bool is_const = false;
  int slot = 0;
  Ty ty = Ty::Int;
  ConstInfo c;
};

// A goto may come before its label, so the entry is made by whichever is met first. A label that
// is used but not bound when the function ends is an error, reported at the position in used.
struct LabelInfo {
  Label label;
  bool bound = false;
  Pos used;
  bool is_used = false;
};

// The jump targets of break and continue. Entries are stacked while a body is generated, so the
// last one belongs to the innermost loop or switch.
struct Loop {
  Label brk, cont;  // cont invalid for a switch
};

// The state of one function (or of a file's main code) while it is generated.
struct FnCtx {
  // For the main code ret stays Void and is_entry lifts the checks on return values. foreign marks
  // code from an included file, which gets no line marks.
  Ty ret = Ty::Void;
  bool is_entry = false;
  bool foreign = false;
  // The type of each declared local, indexed by slot. It only grows: a slot is not given to
  // another variable when its block ends, so the final size is what AppendFunction announces in
  // the prologue.
  std::vector<Ty> local_types;
  // Innermost scope last. The keys are names without their prefix, so a local variable and a local
  // constant of the same name cannot share a block.
  std::vector<std::map<std::string, LocalSym>> scopes;
  std::map<std::string, LabelInfo> labels;
  std::vector<Loop> loops;
  // The line of the last mark emitted, or -1 when the next statement needs a mark in any case.
  int last_line = -1;
};

class Gen {
 public:
  Gen(Symbols& sym, Diagnostics* diag) : sym_(sym), diag_(diag) {}

  // ---- declarations
  void DeclareVar(const Token& name, Ty ty) {
    // Locals belong to a block of one function; GenDecl enters them in the scope when their
    // statement is generated.
    if (name.prefix == '_') return;
    std::string full = name.FullName();
    auto it = sym_.vars.find(full);
    // Several files may declare the same variable. That is accepted as long as the types agree,
    // and the first declaration keeps its place in the table.
    if (it != sym_.vars.end()) {
      if (it->second.ty != ty)
        Error(name.pos, full + " is declared as " + TypeName(it->second.ty) + " elsewhere (" + Where(it->second.pos) +
                            "), not as " + TypeName(ty));
      return;
    }
    sym_.vars[full] = VarInfo{ty, full, name.pos};
  }

  // Enters a prototype or a definition. Declarations of one name may repeat but must agree in
  // result and parameter types, and only one of them may have a body. After a mismatch the
  // signature entered first stays in force.
  void DeclareFunc(const FuncDecl& f) {
    std::string full = f.name.FullName();
    FuncInfo info;
    info.ret = f.ret;
    for (const Param& p : f.params) info.params.push_back(p.ty);
    info.full_name = full;
    info.hash = NameHash(full);
    info.pos = f.pos;
    info.defined = f.body != nullptr;
    auto it = sym_.funcs.find(full);
    if (it == sym_.funcs.end()) {
      sym_.funcs[full] = info;
      return;
    }
    FuncInfo& old = it->second;
    if (old.ret != info.ret || old.params != info.params)
      Error(f.pos, full + " does not match its other declaration (" + Where(old.pos) + ")");
    else if (old.defined && info.defined && !(old.pos.file == f.pos.file && old.pos.offset == f.pos.offset))
      Error(f.pos, full + " is already defined (" + Where(old.pos) + ")");
    // Later messages should point at the definition rather than at a prototype.
    if (info.defined) {
      old.defined = true;
      old.pos = f.pos;
    }
  }

  // Checks and folds the value of s and enters the constant in into, which is the file-wide table
  // or, for a local constant, a temporary map. On an error nothing is entered, and the caller can
  // tell from the missing name.
  void DeclareConst(const Stmt& s, std::map<std::string, ConstInfo>& into) {
    Expr* e = s.e.get();
    if (!e) return;
    Check(*e);
    // The type Error means that a message has already been given; staying silent here avoids a
    // second one for the same mistake. The whole generator follows this rule.
    if (e->ty == Ty::Error) return;
    if (!e->is_const) {
      Error(e->pos, "the value of a constant must be known when compiling (numbers, texts and other constants)");
      return;
    }
    // A declaration without a type carries Ty::Error and takes the type of its value.
    Ty ty = s.ty == Ty::Error ? e->ty : s.ty;
    if (!Convertible(e->ty, ty) || IsArray(ty) || ty == Ty::Void) {
      Error(e->pos, std::string("cannot make ") + A(ty) + " constant from " + A(e->ty));
      return;
    }
    ConstInfo c{ty, e->ival, e->fval, e->sval, s.name.pos};
    // The field that matches the declared type must be filled, since EmitConst reads only that
    // one. An int constant made from 2.9 holds 2, one made from -2.9 holds -2.
    if (ty == Ty::Float && e->ty == Ty::Int) c.fval = float(int32_t(e->ival));
    if (ty == Ty::Int && e->ty == Ty::Float) c.ival = int32_t(std::trunc(e->fval));
    if (into.count(s.name.text)) {
      Error(s.name.pos, "constant " + s.name.text + " is already defined (" + Where(into[s.name.text].pos) + ")");
      return;
    }
    if (FindSystemCallByName(s.name.text))
      Warning(s.name.pos, "constant " + s.name.text + " has the name of a system call");
    into[s.name.text] = c;
  }

  // A block labelled decl is one statement that declares several names, so its parts are entered
  // as well. Other blocks are not searched; GenDecl declares the variables inside them when it
  // reaches them.
  void DeclareTopStmt(const Stmt& s) {
    if (s.kind == SK::VarDecl)
      DeclareVar(s.name, s.ty);
    else if (s.kind == SK::ConstDecl)
      DeclareConst(s, sym_.consts);
    else if (s.kind == SK::Block && s.label == "decl")
      for (auto& d : s.list) DeclareTopStmt(*d);
  }

  // ---- object generation
  bool Generate(FileAst& ast, const std::vector<FileAst*>& included, ObjectFile* out) {
    // Success is judged by the errors added during this call, so errors reported earlier do not
    // make it fail.
    int before = diag_->error_count();
    std::vector<std::pair<FileAst*, bool>> files;
    for (FileAst* f : included) files.push_back({f, true});
    files.push_back({&ast, false});

    // The file's main code: top-level statements of included files first, then its own.
    ByteEmitter entry_body;
    FnCtx entry;
    entry.is_entry = true;
    entry.scopes.emplace_back();
    // The generating methods write through em_ and look names up through fn_, so both must be
    // switched together before a new function begins.
    em_ = &entry_body;
    fn_ = &entry;
    // The main code's own arguments (what file_call and file_jump hand over) lie below its base like parameters.
    std::vector<Ty> entry_params;
    for (size_t i = 0; i < ast.arguments.size(); ++i) {
      const Param& p = ast.arguments[i];
      if (entry.scopes[0].count(p.name.text)) Error(p.name.pos, "argument " + p.name.FullName() + " appears twice");
      LocalSym l;
      // Arguments are pushed from last to first, so the first lies nearest the base: the slots are
      // -2, -3, -4 and so on.
      l.slot = -2 - int(i);
      l.ty = p.ty;
      entry.scopes[0][p.name.text] = l;
      entry_params.push_back(p.ty);
    }
    for (FileAst* f : included)
      if (f->has_arguments) Warning(f->arguments_pos, "the arguments of an included file's main code are not used");
    for (auto& [file, foreign] : files) {
      entry.foreign = foreign;
      // The functions among the items are passed over here and generated in the second round
      // below.
      for (TopItem& item : file->items)
        if (item.stmt) GenStmt(*item.stmt, /*top=*/true);
    }
    entry.foreign = false;
    // Added without a test for a final return, so that the main code cannot run on into the first
    // function behind it.
    em_->Plain(op::kReturn);
    FinishLabels();
    std::vector<uint8_t> code;
    AppendFunction(code, entry, entry_body, entry_params);
    // The main code is appended first and so starts at offset 0; the offsets of the functions
    // depend on that order too.
    out->entry = 0;

    for (auto& [file, foreign] : files) {
      // Functions with a body in an included file are generated into this object too; prototypes
      // give no code.
      for (TopItem& item : file->items) {
        if (!item.func || !item.func->body) continue;
        FuncDecl& f = *item.func;
        ByteEmitter body;
        FnCtx ctx;
        ctx.ret = f.ret;
        ctx.foreign = foreign;
        // Scope 0 holds the parameters. The body is a block and opens a scope of its own, so a
        // local in it may hide a parameter.
        ctx.scopes.emplace_back();
        em_ = &body;
        fn_ = &ctx;
        std::vector<Ty> params;
        for (size_t i = 0; i < f.params.size(); ++i) {
          const Param& p = f.params[i];
          if (p.name.group_given) Error(p.name.pos, "a local variable has no group");
          if (ctx.scopes[0].count(p.name.text)) Error(p.name.pos, "parameter " + p.name.FullName() + " appears twice");
          LocalSym l;
          l.slot = -2 - int(i);  // the first parameter lies just below the argument count
          l.ty = p.ty;
          ctx.scopes[0][p.name.text] = l;
          params.push_back(p.ty);
        }
        GenStmt(*f.body, false);
        // Falling off the end returns a default value: 0, 0.0, an empty text or a default array,
        // depending on the declared type.
        if (!EndsWithReturn(*f.body)) {
          if (f.ret != Ty::Void) PushDefault(f.ret);
          em_->Plain(op::kReturn);
        }
        FinishLabels();
        if (code.size() > 0x7FFFFFFF) break;
        // The offset must be taken before AppendFunction makes code longer, because it has to
        // point at the prologue and not at the body.
        out->functions.push_back({NameHash(f.name.FullName()), uint32_t(code.size())});
        AppendFunction(code, ctx, body, params);
      }
    }
    out->code = std::move(code);
    out->line_count = uint32_t(ast.file->line_starts.size() + 1);
    return diag_->error_count() == before;
  }

 private:
  // ---- helpers
  void Error(Pos pos, const std::string& m) { diag_->Error(pos, m); }
  void Warning(Pos pos, const std::string& m) { diag_->Warning(pos, m); }
  static std::string Where(Pos p) {
    if (!p.file) return "built in";
    return p.file->path + ":" + std::to_string(p.file->LineOf(p.offset));
  }

  // Numbers convert into each other; texts and arrays go only to their own type. Convert relies on
  // this and has just the two number cases.
  static bool Convertible(Ty from, Ty to) {
    if (from == to) return true;
    return IsNumber(from) && IsNumber(to);
  }

  // Finishes the jumps of a body and appends prologue and body to code. A type is stored as one
  // byte holding its Ty value. An empty list gets no instruction, so a function without parameters
  // and locals starts directly with its body. Nothing in the body is adjusted after the copy,
  // although its place depends on the length of the prologue.
  void AppendFunction(std::vector<uint8_t>& code, const FnCtx& ctx, ByteEmitter& body, const std::vector<Ty>& params) {
    if (!body.Finish()) Error(Pos{}, "internal: a jump target was never placed");
    ByteEmitter pro;
    if (!params.empty()) {
      std::string types;
      for (Ty t : params) types += char(t);
      pro.Counted(op::kParams, types);
    }
    if (!ctx.local_types.empty()) {
      std::string types;
      for (Ty t : ctx.local_types) types += char(t);
      pro.Counted(op::kLocals, types);
    }
    code.insert(code.end(), pro.code().begin(), pro.code().end());
    code.insert(code.end(), body.code().begin(), body.code().end());
  }

  // Must run while fn_ is still the function in question. It reports in the user's terms what
  // AppendFunction could only call an internal error.
  void FinishLabels() {
    for (auto& [name, l] : fn_->labels)
      if (l.is_used && !l.bound) Error(l.used, "label " + name + " is not defined in this function");
  }

  // Looks only at the last statement, through nested blocks. An if whose branches both return, or
  // a label at the end, counts as not returning; the extra return is then at most unreachable, and
  // for a label it is the code that the label needs behind it.
  static bool EndsWithReturn(const Stmt& s) {
    if (s.kind == SK::Return) return true;
    if (s.kind == SK::Block && !s.list.empty()) return EndsWithReturn(*s.list.back());
    return false;
  }

  // For labels between statements. Labels inside an expression are bound through em_ directly,
  // because the line does not change there.
  void BindLabel(Label l) {
    em_->Bind(l);
    fn_->last_line = -1;  // code may arrive here from another line
  }

  // Marks the code that follows with its source line, leaving out repeated marks unless always is
  // set, as it is for story text. Included files get none, since a mark holds a line number but no
  // file.
  void LineOf(const Stmt& s, bool always) {
    if (fn_->foreign || !s.pos.file) return;
    int line = s.pos.file->LineOf(s.pos.offset);
    if (line > 32767) return;  // the operand is 16 bits; later lines carry no position
    if (!always && line == fn_->last_line) return;
    em_->Line(int16_t(line));
    fn_->last_line = line;
  }

  const LocalSym* FindLocal(const std::string& name) {
    // While files are being declared there is no function, and constant expressions then see only
    // the file-wide constants.
    if (!fn_) return nullptr;
    // From the innermost scope outwards, so that an inner declaration hides an outer one.
    for (auto it = fn_->scopes.rbegin(); it != fn_->scopes.rend(); ++it) {
      auto f = it->find(name);
      if (f != it->end()) return &f->second;
    }
    return nullptr;
  }

  // ---- checking and folding
  void SetConst(Expr& e, Ty ty, int64_t i, double f, std::string s = {}) {
    e.ty = ty;
    e.is_const = true;
    e.ival = Wrap(i);
    e.fval = float(f);
    e.sval = std::move(s);
  }

  static double NumValue(const Expr& e) { return e.ty == Ty::Float ? e.fval : double(int32_t(e.ival)); }

  // True when evaluating e has no side effect and makes no call. EmitBinary uses it to evaluate
  // both sides of && and ||, EmitAssign to evaluate indices twice, and EmitDiscard to warn of a
  // statement without effect.
  static bool Pure(const Expr& e) {
    switch (e.kind) {
      case EK::Call:
      case EK::SysCall:
      case EK::Assign:
      case EK::IncDec:
        return false;
      case EK::Cast:
        // These conversions are done by system calls when the program runs.
        if (e.op == "string" || (e.op == "int" && !e.a.empty() && e.a[0]->ty == Ty::Str)) return false;
        break;
      default:
        break;
    }
    for (auto& c : e.a)
      if (!Pure(*c)) return false;
    return true;
  }

  // Finds the type of e, folds it when its value is known and stores what emission needs in the
  // node: ty, constant values, scope, slot, hash and function. The result is kept, so a second
  // call costs nothing and repeats no message. Names are resolved by the first call, which must
  // therefore happen while the scopes of the expression are open.
  Ty Check(Expr& e) {
    if (e.checked) return e.ty;
    e.checked = true;
    // Stays in place on each path that breaks out after a message, and tells the enclosing
    // expression to keep silent.
    e.ty = Ty::Error;
    switch (e.kind) {
      case EK::IntLit:
        SetConst(e, Ty::Int, e.ival, 0);
        break;
      case EK::FloatLit:
        SetConst(e, Ty::Float, 0, e.fval);
        break;
      case EK::StrLit:
        SetConst(e, Ty::Str, 0, 0, e.sval);
        if (e.sval.size() > 32000) Error(e.pos, "text is too long (at most 32000 bytes)");
        break;
      case EK::Hash: {
        Ty t = Check(*e.a[0]);
        if (t == Ty::Error) break;
        if (t != Ty::Str || !e.a[0]->is_const) {
          Error(e.pos, "hash(...) takes a text known when compiling");
          break;
        }
        SetConst(e, Ty::Int, NameHash(e.a[0]->sval), 0);
        break;
      }
      case EK::Name: {
        const std::string& n = e.tok.text;
        // A local variable found under this name does not count; the search then goes on with the
        // file-wide constants.
        const LocalSym* l = FindLocal(n);
        const ConstInfo* c = nullptr;
        if (l && l->is_const) c = &l->c;
        if (!c) {
          auto it = sym_.consts.find(n);
          if (it != sym_.consts.end()) c = &it->second;
        }
        if (c) {
          SetConst(e, c->ty, c->ival, c->fval, c->sval);
          break;
        }
        if (FindSystemCallByName(n))
          Error(e.pos, "system call " + n + " is called with parentheses: " + n + "(...)");
        else
          Error(e.pos, "unknown name " + n + " (variables start with # @ % or _, functions with $)");
        break;
      }
      case EK::Var:
        CheckVar(e);
        break;
      case EK::Index: {
        Expr& v = *e.a[0];
        Ty t = Check(v);
        for (size_t i = 1; i < e.a.size(); ++i) {
          Ty it = Check(*e.a[i]);
          // A float index is allowed; PushIndices converts it to int.
          if (it != Ty::Error && !IsNumber(it)) Error(e.a[i]->pos, std::string("an index is a number, not ") + A(it));
        }
        if (t == Ty::Error) break;
        if (!IsArray(t)) {
          Error(e.pos, v.tok.FullName() + " is " + A(t) + ", not an array");
          break;
        }
        e.ty = ElementOf(t);
        break;
      }
      case EK::FuncRef: {
        const FuncInfo* f = FindFunc(e);
        // A function used as a value is the int constant of its name hash, which is also what the
        // thread calls receive as their first argument.
        if (f) SetConst(e, Ty::Int, f->hash, 0);
        break;
      }
      case EK::Call: {
        const FuncInfo* f = FindFunc(e);
        // The arguments are checked even when the function is unknown, so that mistakes inside
        // them are reported in the same run.
        for (auto& a : e.a) Check(*a);
        if (!f) break;
        // Points into the symbol table, which must keep the entry until the call has been emitted.
        e.func = f;
        CheckArgs(e, f, 0, e.tok.FullName());
        e.ty = f->ret;
        break;
      }
      case EK::SysCall: {
        const SystemCallInfo* sc = FindSystemCallByName(e.tok.text);
        for (auto& a : e.a) {
          Ty t = Check(*a);
          if (t == Ty::Void) Error(a->pos, "this function gives no value to pass");
        }
        if (!sc) {
          std::string m = "unknown system call " + e.tok.text;
          // A known function written without its $ is a likelier slip than a misspelt system call,
          // so it is looked for first.
          if (sym_.funcs.count("$" + e.tok.text + "@GLOBAL")) {
            m += " (did you mean the function $" + e.tok.text + "?)";
          } else {
            int n = 0;
            const SystemCallInfo* list = SystemCallList(&n);
            std::vector<std::string> names;
            for (int i = 0; i < n; ++i) names.push_back(list[i].name);
            m += DidYouMean(Closest(e.tok.text, names));
          }
          Error(e.pos, m);
          break;
        }
        e.hash = sc->hash;
        e.ty = CallResultType(e.tok.text);
        // Only the least number of arguments is known here; more are accepted up to the limit
        // below.
        if (int fewest = SystemCallMinArgs(sc->hash); int(e.a.size()) < fewest)
          Error(e.pos, e.tok.text + " needs " + (fewest == 1 ? std::string("an argument") :
                       std::to_string(fewest) + " arguments") + ", given " + std::to_string(e.a.size()));
        if (InList(e.tok.text, kFloatFirstArg, std::size(kFloatFirstArg)) && !e.a.empty() && !IsNumber(e.a[0]->ty) &&
            e.a[0]->ty != Ty::Error)
          Error(e.a[0]->pos, e.tok.text + " takes a number");
        if (InList(e.tok.text, kFunctionCalls, std::size(kFunctionCalls))) {
          if (e.a.empty()) {
            Error(e.pos, e.tok.text + " needs the function to run, for example " + e.tok.text + "($worker)");
          } else if (e.a[0]->kind == EK::FuncRef && e.a[0]->ty != Ty::Error) {
            // The first argument is the function itself, so the remaining ones are held against
            // its parameters. When the function comes from a calculated int there is nothing to
            // compare with, and the arguments go unchecked.
            const FuncInfo* f = FindFunc(*e.a[0]);
            if (f) CheckArgs(e, f, 1, f->full_name);
          }
        }
        // The count is emitted as a signed 16-bit operand.
        if (e.a.size() > 32767) Error(e.pos, "too many arguments");
        break;
      }
      case EK::Cast: {
        Ty t = Check(*e.a[0]);
        if (t == Ty::Error) break;
        Expr& x = *e.a[0];
        if (e.op == "int") {
          if (t == Ty::Str) {
            if (x.is_const)
              SetConst(e, Ty::Int, atoi(x.sval.c_str()), 0);
            else
              e.ty = Ty::Int;
          } else if (IsNumber(t)) {
            if (x.is_const)
              SetConst(e, Ty::Int, t == Ty::Float ? int64_t(std::trunc(x.fval)) : x.ival, 0);
            else
              e.ty = Ty::Int;
          } else {
            Error(e.pos, std::string("cannot convert ") + A(t) + " to int");
          }
        } else if (e.op == "float") {
          if (!IsNumber(t))
            Error(e.pos, std::string("cannot convert ") + A(t) + " to float");
          else if (x.is_const)
            SetConst(e, Ty::Float, 0, NumValue(x));
          else
            e.ty = Ty::Float;
        } else {
          if (t == Ty::Str) {
            if (x.is_const)
              SetConst(e, Ty::Str, 0, 0, x.sval);
            else
              e.ty = Ty::Str;
          } else if (t == Ty::Int) {
            if (x.is_const)
              SetConst(e, Ty::Str, 0, 0, std::to_string(int32_t(x.ival)));
            else
              e.ty = Ty::Str;
          } else {
            Error(e.pos, std::string("cannot convert ") + A(t) + " to string (int to string is string(n))");
          }
        }
        break;
      }
      case EK::Unary:
        CheckUnary(e);
        break;
      case EK::Binary:
        CheckBinary(e);
        break;
      case EK::Assign:
        CheckAssign(e);
        break;
      case EK::IncDec: {
        Ty t = Check(*e.a[0]);
        if (t == Ty::Error) break;
        if (!IsNumber(t)) {
          Error(e.pos, std::string("'") + e.op + "' needs a number, not " + A(t));
          break;
        }
        if (e.a[0]->kind == EK::Var && e.a[0]->is_const) break;
        e.ty = t;
        break;
      }
      case EK::Cond: {
        Ty c = Check(*e.a[0]);
        Ty a = Check(*e.a[1]);
        Ty b = Check(*e.a[2]);
        if (c == Ty::Error || a == Ty::Error || b == Ty::Error) break;
        if (c == Ty::Void) {
          Error(e.a[0]->pos, "this function gives no value to test");
          break;
        }
        if (a == b)
          e.ty = a;
        else if (IsNumber(a) && IsNumber(b))
          e.ty = Ty::Float;
        else {
          Error(e.pos,
                std::string("the two values of ?: have different types (") + TypeName(a) + " and " + TypeName(b) + ")");
          break;
        }
        if (e.ty == Ty::Void) {
          Error(e.pos, "?: needs values");
          e.ty = Ty::Error;
          break;
        }
        if (e.a[0]->is_const && e.a[1]->is_const && e.a[2]->is_const) {
          Expr& pick = Truth(*e.a[0]) ? *e.a[1] : *e.a[2];
          if (e.ty == Ty::Float)
            SetConst(e, Ty::Float, 0, NumValue(pick));
          else
            SetConst(e, e.ty, pick.ival, pick.fval, pick.sval);
        }
        break;
      }
    }
    return e.ty;
  }

  // Numbers are true when they are not zero, texts when they are not empty. Only meaningful for an
  // expression that has been folded.
  static bool Truth(const Expr& c) {
    if (c.ty == Ty::Float) return c.fval != 0;
    if (c.ty == Ty::Str) return !c.sval.empty();
    return int32_t(c.ival) != 0;
  }

  const FuncInfo* FindFunc(Expr& e) {
    std::string full = e.tok.FullName();
    auto it = sym_.funcs.find(full);
    if (it == sym_.funcs.end()) {
      std::vector<std::string> names;
      for (auto& [n, f] : sym_.funcs) names.push_back(n);
      std::string best = Closest(full, names);
      if (!best.empty())
        Error(e.pos, "unknown function " + full + DidYouMean(best));
      else
        Error(e.pos, "unknown function " + full + " (define it, or declare it when it is in another file: int " + full +
                         "(...);)");
      return nullptr;
    }
    return &it->second;
  }

  // Compares the arguments from index first onwards with the parameters of f. For
  // thread_create($w, 1, 2) first is 1, so two values are compared and the message calls e.a[1]
  // argument 1. e must have at least first arguments, otherwise the subtraction wraps.
  void CheckArgs(Expr& e, const FuncInfo* f, size_t first, const std::string& name) {
    size_t n = e.a.size() - first;
    if (n != f->params.size()) {
      Error(e.pos, name + " takes " + std::to_string(f->params.size()) + " argument" +
                       (f->params.size() == 1 ? "" : "s") + ", not " + std::to_string(n));
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      Ty t = e.a[first + i]->ty;
      if (t != Ty::Error && !Convertible(t, f->params[i]))
        Error(e.a[first + i]->pos,
              "argument " + std::to_string(i + 1) + " of " + name + " is " + A(f->params[i]) + ", not " + A(t));
    }
  }

  Ty CheckVar(Expr& e) {
    e.checked = true;
    e.ty = Ty::Error;
    const Token& t = e.tok;
    if (t.prefix == '_') {
      if (t.group_given) Error(e.pos, "a local variable has no group");
      const LocalSym* l = FindLocal(t.text);
      // Locals and constants share the scope maps, and a constant cannot be read or written as a
      // variable.
      if (!l || l->is_const) {
        std::vector<std::string> names;
        for (auto& scope : fn_ ? fn_->scopes : std::vector<std::map<std::string, LocalSym>>{})
          for (auto& [n, l] : scope)
            if (!l.is_const) names.push_back("_" + n);
        std::string best = Closest(t.FullName(), names);
        Error(e.pos, "undeclared local variable " + t.FullName() +
                         (best.empty() ? " (declare it: int " + t.FullName() + ";)" : DidYouMean(best)));
        return Ty::Error;
      }
      e.scope = kLocal;
      e.local = l->slot;
      e.ty = l->ty;
      e.hash = 0;  // locals are reached by index; their hash is not used
      return e.ty;
    }
    std::string full = t.FullName();
    auto it = sym_.vars.find(full);
    if (it == sym_.vars.end()) {
      std::vector<std::string> names;
      std::string other_group;  // the same name in another group is the likeliest slip
      std::string bare = std::string(1, t.prefix) + t.text;
      for (auto& [n, v] : sym_.vars) {
        names.push_back(n);
        // The last @ separates the group, since the first one may be the prefix. For @x@GLOBAL it
        // lies at 2, which equals the length of the bare name @x, so the name matches and only the
        // group differs.
        if (n.compare(0, n.rfind('@'), bare) == 0 && n.rfind('@') == bare.size()) other_group = n;
      }
      std::string best = other_group.empty() ? Closest(full, names) : other_group;
      if (!best.empty())
        Error(e.pos, "undeclared variable " + full + DidYouMean(best));
      else
        Error(e.pos, "undeclared variable " + full + " (declare it with its type, for example: int " +
                         std::string(1, t.prefix) + t.text + (t.group_given ? "@" + t.group : "") + ";)");
      return Ty::Error;
    }
    // The prefix decides the scope: # is eternal, @ global, and the remaining one thread. These
    // variables are reached by the hash of the full name with its group.
    e.scope = t.prefix == '#' ? kEternal : t.prefix == '@' ? kGlobal : kThread;
    e.ty = it->second.ty;
    e.hash = NameHash(full);
    return e.ty;
  }

  void CheckUnary(Expr& e) {
    Ty t = Check(*e.a[0]);
    if (t == Ty::Error) return;
    Expr& x = *e.a[0];
    const std::string& o = e.op;
    if (o == "+" || o == "-") {
      if (!IsNumber(t)) {
        Error(e.pos, std::string("'") + o + "' needs a number, not " + A(t));
        return;
      }
      e.ty = t;
      if (x.is_const) {
        if (o == "+")
          SetConst(e, t, x.ival, x.fval);
        else if (t == Ty::Float)
          SetConst(e, t, 0, -x.fval);
        else
          SetConst(e, t, -int64_t(int32_t(x.ival)), 0);
      }
    } else if (o == "!") {
      if (IsArray(t) || t == Ty::Void) {
        Error(e.pos, std::string("'!' needs a number or a text, not ") + A(t));
        return;
      }
      e.ty = Ty::Int;
      if (x.is_const) SetConst(e, Ty::Int, !Truth(x), 0);
    } else {
      if (t != Ty::Int) {
        Error(e.pos, std::string("'~' needs an int, not ") + A(t));
        return;
      }
      e.ty = Ty::Int;
      if (x.is_const) SetConst(e, Ty::Int, ~int32_t(x.ival), 0);
    }
  }

  static bool IsCompare(const std::string& o) {
    return o == "<" || o == "<=" || o == ">" || o == ">=" || o == "==" || o == "!=";
  }

  // The type both operands of a comparison are brought to.
  static Ty CompareType(Ty a, Ty b) {
    // A text compares only with a text, and an array only with one of the same type. An int beside
    // a float is compared as float.
    if (a == Ty::Str && b == Ty::Str) return Ty::Str;
    if (IsNumber(a) && IsNumber(b)) return a == Ty::Float || b == Ty::Float ? Ty::Float : Ty::Int;
    if (IsArray(a) && a == b) return a;
    return Ty::Error;
  }

  // Sets the type of a binary operation and folds it when both sides are constant. The folded
  // results must agree with what the engine calculates, or an expression would change its value
  // when one of its constants is replaced by a variable.
  void CheckBinary(Expr& e) {
    Ty a = Check(*e.a[0]);
    Ty b = Check(*e.a[1]);
    if (a == Ty::Error || b == Ty::Error) return;
    Expr& l = *e.a[0];
    Expr& r = *e.a[1];
    const std::string& o = e.op;
    auto bad = [&] { Error(e.pos, std::string("'") + o + "' cannot combine " + A(a) + " and " + A(b)); };
    if (a == Ty::Void || b == Ty::Void) {
      Error(e.pos, "this function gives no value to use");
      return;
    }
    bool consts = l.is_const && r.is_const;
    if (o == "&&" || o == "||") {
      if (IsArray(a) || IsArray(b)) return bad();
      e.ty = Ty::Int;
      // With 0 && f() the result is 0 and no code is made for f(), just as the jump would skip it.
      // When the left side leaves the result open, a constant right side gives it: 1 && 5 folds to
      // 1.
      if (l.is_const) {
        bool lt = Truth(l);
        // a constant left side decides alone when it settles the result
        if (o == "&&" && !lt) SetConst(e, Ty::Int, 0, 0);
        if (o == "||" && lt) SetConst(e, Ty::Int, 1, 0);
        if (!e.is_const && r.is_const) SetConst(e, Ty::Int, Truth(r), 0);
      }
      return;
    }
    if (IsCompare(o)) {
      Ty ct = CompareType(a, b);
      if (ct == Ty::Error || (IsArray(ct) && o != "==" && o != "!=")) return bad();
      e.ty = Ty::Int;
      if (consts) {
        int c;
        if (ct == Ty::Str)
          c = CompareTextNoCase(l.sval, r.sval);
        else if (ct == Ty::Float) {
          // Both sides are narrowed to float before the comparison: 16777217 == 16777216.0 folds
          // to 1, because float cannot hold the odd number.
          double x = float(NumValue(l)), y = float(NumValue(r));
          c = x < y ? -1 : x > y ? 1 : 0;
        } else {
          int32_t x = int32_t(l.ival), y = int32_t(r.ival);
          c = x < y ? -1 : x > y ? 1 : 0;
        }
        bool v = o == "<"    ? c < 0
                 : o == "<=" ? c <= 0
                 : o == ">"  ? c > 0
                 : o == ">=" ? c >= 0
                 : o == "==" ? c == 0
                             : c != 0;
        SetConst(e, Ty::Int, v, 0);
      }
      return;
    }
    if (o == "+" && a == Ty::Str && b == Ty::Str) {
      e.ty = Ty::Str;
      if (consts) SetConst(e, Ty::Str, 0, 0, l.sval + r.sval);
      return;
    }
    if (o == "+" || o == "-" || o == "*" || o == "/") {
      if (!IsNumber(a) || !IsNumber(b)) {
        if ((a == Ty::Str) != (b == Ty::Str) && o == "+")
          Error(e.pos, "'+' joins two texts; convert the number first with string(...)");
        else
          bad();
        return;
      }
      e.ty = a == Ty::Float || b == Ty::Float ? Ty::Float : Ty::Int;
      if (!consts) return;
      if (e.ty == Ty::Float) {
        // The operands are floats, the arithmetic is done in double and SetConst rounds the result
        // once. 1.0 / 0.0 becomes 1 / 0.00001, about 100000.
        double x = float(NumValue(l)), y = float(NumValue(r)), v;
        if (o == "+")
          v = x + y;
        else if (o == "-")
          v = x - y;
        else if (o == "*")
          v = x * y;
        else
          v = x / (y == 0 ? 0.00001 : y);  // the engine divides by 0.00001 instead of 0.0
        SetConst(e, Ty::Float, 0, v);
      } else {
        // Sums and differences of two ints fit in 64 bits and are wrapped by SetConst; a product
        // is wrapped here through unsigned arithmetic. By the rule for a zero divisor, 7 / 0 gives
        // 70000.
        int64_t x = int32_t(l.ival), y = int32_t(r.ival), v;
        if (o == "+")
          v = x + y;
        else if (o == "-")
          v = x - y;
        else if (o == "*")
          v = int64_t(int32_t(uint32_t(x) * uint32_t(y)));
        else if (y == 0)
          v = int64_t(int32_t(uint32_t(x) * 10000u));  // the engine's result for a zero divisor
        else if (x == INT32_MIN && y == -1)
          v = x;
        else
          v = x / y;
        SetConst(e, Ty::Int, v, 0);
      }
      return;
    }
    // %, &, |, ^, <<, >>: integers only
    if (a != Ty::Int || b != Ty::Int) return bad();
    e.ty = Ty::Int;
    if (!consts) return;
    // The lowest int modulo -1 is taken out because the division behind it overflows in C++. Shift
    // counts use their low 5 bits, so 1 << 33 gives 2, and >> keeps the sign, so -8 >> 1 gives -4.
    int32_t x = int32_t(l.ival), y = int32_t(r.ival);
    int64_t v = 0;
    if (o == "%")
      v = y == 0 || (x == INT32_MIN && y == -1) ? 0 : x % y;
    else if (o == "&")
      v = x & y;
    else if (o == "|")
      v = x | y;
    else if (o == "^")
      v = x ^ y;
    else if (o == "<<")
      v = int32_t(uint32_t(x) << (y & 31));
    else if (o == ">>")
      v = x >> (y & 31);
    SetConst(e, Ty::Int, v, 0);
  }

  void CheckAssign(Expr& e) {
    Expr& l = *e.a[0];
    Ty lt = l.kind == EK::Var || l.kind == EK::Index ? Check(l) : Ty::Error;
    Ty rt = Check(*e.a[1]);
    if (lt == Ty::Error || rt == Ty::Error) return;
    if (rt == Ty::Void) {
      Error(e.a[1]->pos, "this function gives no value to assign");
      return;
    }
    const std::string& o = e.op;
    if (o == "=") {
      if (!Convertible(rt, lt)) {
        Error(e.pos, std::string("cannot assign ") + A(rt) + " to " + A(lt));
        return;
      }
    } else {
      bool ok = false;
      // The right side is brought to the type on the left before the operation, so an int variable
      // += 2.9 adds 2.
      if (lt == Ty::Int)
        ok = IsNumber(rt);
      else if (lt == Ty::Float)
        ok = IsNumber(rt) && (o == "+=" || o == "-=" || o == "*=" || o == "/=");
      else if (lt == Ty::Str)
        ok = rt == Ty::Str && o == "+=";
      if (!ok) {
        Error(e.pos, std::string("'") + o + "' cannot combine " + A(lt) + " and " + A(rt));
        return;
      }
    }
    e.ty = lt;
  }

  // ---- emission
  void PushInt(int32_t v) { em_->Int32(op::kPushInt, v); }
  void PushFloat(float f) {
    // The operand is the bit pattern of the float, copied and not converted: 1.0 is stored as
    // 0x3F800000.
    uint32_t bits;
    memcpy(&bits, &f, 4);
    em_->Int32(op::kPushFloat, int32_t(bits));
  }
  void PushString(const std::string& s) {
    std::string b = s;
    b.push_back('\0');  // the stored length counts the terminating NUL
    em_->Counted(op::kPushString, b);
  }
  // Pushes the value a function returns when it ends without a return. Arrays have no push
  // instruction of their own here and come from a system call without arguments.
  void PushDefault(Ty t) {
    if (t == Ty::Float)
      PushFloat(0);
    else if (t == Ty::Str)
      PushString("");
    else if (IsArray(t))
      Sys(t == Ty::IntArr     ? "array_default_int"
          : t == Ty::FloatArr ? "array_default_float"
                              : "array_default_string",
          0, true);
    else
      PushInt(0);
  }
  // For system calls the generator makes itself. keep chooses between the form that leaves the
  // result on the stack and the one that drops it.
  void Sys(const char* name, int argc, bool keep) {
    const SystemCallInfo* sc = FindSystemCallByName(name);
    em_->System(keep ? op::kSys : op::kSysDiscard, sc ? sc->hash : 0, int16_t(argc));
  }

  // Converts the value on top of the stack, so it must follow directly after that value has been
  // pushed. Pairs other than int and float need no code.
  void Convert(Ty from, Ty to) {
    if (from == Ty::Int && to == Ty::Float)
      em_->Plain(op::kToFloat);
    else if (from == Ty::Float && to == Ty::Int)
      em_->Plain(op::kToInt);
  }

  // Pushes a constant as the type that is wanted, so no conversion instruction is needed: 3 as
  // float is pushed as 3.0 and 2.9 as int is pushed as 2.
  void EmitConst(const Expr& e, Ty as) {
    if (as == Ty::Float)
      PushFloat(float(NumValue(e)));
    else if (as == Ty::Int)
      PushInt(e.ty == Ty::Float ? int32_t(std::trunc(e.fval)) : int32_t(e.ival));
    else
      PushString(e.sval);
  }

  // The usual way to push an operand: it leaves the value of e, already converted to to, on the
  // stack. The caller must have made sure that the types are convertible, since Convert passes
  // over other pairs without a message.
  void EmitAs(Expr& e, Ty to) {
    Check(e);
    if (e.is_const && (IsNumber(to) || to == Ty::Str)) {
      EmitConst(e, to);
      return;
    }
    Emit(e);
    Convert(e.ty, to);
  }

  // For an element, v is the array variable, which gives the scope, while type is the type of the
  // element.
  uint16_t Flags(const Expr& v, Ty type, int inc = kPlain, int unary = kNoUnary, int indices = 0) {
    return VarFlags(v.scope, int(type), inc, unary, indices);
  }
  // The slot of a local, negative for a parameter. Other variables are found by their hash and get
  // 0. GenDecl stops at 32000 locals, so their slots fit the 16 bits.
  int16_t Hint(const Expr& v) { return int16_t(v.scope == kLocal ? v.local : 0); }

  void PushIndices(Expr& idx) {
    // Index 0 of idx.a is the array itself. The indices are pushed from left to right, so the last
    // one lies on top.
    for (size_t i = 1; i < idx.a.size(); ++i) EmitAs(*idx.a[i], Ty::Int);
  }

  // Reads a variable or an element. inc and unary let the one instruction also count up or down,
  // or negate the value, which saves a separate instruction.
  void Load(Expr& v, int inc, int unary) {
    if (v.kind == EK::Var) {
      em_->Variable(op::kLoad, Flags(v, v.ty, inc, unary), v.hash, Hint(v));
    } else {
      Expr& arr = *v.a[0];
      PushIndices(v);
      em_->Variable(op::kLoadElem, Flags(arr, v.ty, inc, unary, int(v.a.size() - 1)), arr.hash, Hint(arr));
    }
  }

  // Leaves the value of e (of type e.ty) on the stack.
  void Emit(Expr& e) {
    Check(e);
    if (e.ty == Ty::Error) return;
    if (e.is_const) {
      EmitConst(e, e.ty);
      return;
    }
    switch (e.kind) {
      case EK::Var:
      case EK::Index:
        Load(e, kPlain, kNoUnary);
        break;
      case EK::Call:
        EmitCall(e, true);
        break;
      case EK::SysCall:
        EmitSysCall(e, true);
        break;
      case EK::Cast: {
        Expr& x = *e.a[0];
        if (e.op == "int" && x.ty == Ty::Str) {
          Emit(x);
          Sys("string_to_int", 1, true);
        } else if (e.op == "string" && x.ty == Ty::Int) {
          Emit(x);
          Sys("int_to_str", 1, true);
        } else {
          EmitAs(x, e.ty);
        }
        break;
      }
      case EK::Unary:
        EmitUnary(e);
        break;
      case EK::Binary:
        EmitBinary(e, true);
        break;
      case EK::Assign:
        EmitAssign(e, true);
        break;
      case EK::IncDec:
        Load(*e.a[0], IncModeOf(e), kNoUnary);
        break;
      case EK::Cond: {
        Label other = em_->NewLabel(), end = em_->NewLabel();
        EmitCond(*e.a[0], other, false);
        EmitAs(*e.a[1], e.ty);
        // Skips the second value, so that exactly one value is on the stack where the two ways
        // meet.
        em_->Jump(op::kJump, end);
        em_->Bind(other);
        EmitAs(*e.a[2], e.ty);
        em_->Bind(end);
        break;
      }
      default:
        break;
    }
  }

  static int IncModeOf(const Expr& e) {
    bool inc = e.op == "++";
    if (e.post) return inc ? kPostInc : kPostDec;
    return inc ? kPreInc : kPreDec;
  }

  void EmitUnary(Expr& e) {
    Expr& x = *e.a[0];
    const std::string& o = e.op;
    // For an int variable or element the operator is put in the flags of the load instruction
    // instead of following it.
    bool var = (x.kind == EK::Var || x.kind == EK::Index) && x.ty == Ty::Int;
    if (o == "+") {
      Emit(x);
    } else if (o == "-") {
      if (var) return Load(x, kPlain, kNegate);
      Emit(x);
      em_->Plain(x.ty == Ty::Float ? op::kNegF : op::kNegI);
    } else if (o == "!") {
      if (var) return Load(x, kPlain, kLogicalNot);
      Emit(x);
      if (x.ty == Ty::Int) {
        em_->Plain(op::kNot);
      } else if (x.ty == Ty::Float) {
        // There is no logical not for floats and texts, so the value is compared with 0.0 or the
        // empty text, which gives 1 exactly when it counts as false.
        PushFloat(0);
        em_->Plain(op::kEqF);
      } else {
        PushString("");
        em_->Plain(op::kEqS);
      }
    } else {
      if (var) return Load(x, kPlain, kBitwiseNot);
      Emit(x);
      em_->Plain(op::kBitNot);
    }
  }

  // Comparisons push 1 or 0; the forms that push -1 for true are negated when the value itself is used.
  void EmitCompare(Expr& e, bool normalize) {
    Expr& l = *e.a[0];
    Expr& r = *e.a[1];
    Ty ct = CompareType(l.ty, r.ty);
    EmitAs(l, ct);
    EmitAs(r, ct);
    const std::string& o = e.op;
    // The instructions of one comparison lie next to each other in the order int, float, text, so
    // k is added to the int form. Array comparisons have a row of their own, and the array types
    // are numbered from 3.
    int k = ct == Ty::Int ? 0 : ct == Ty::Float ? 1 : ct == Ty::Str ? 2 : 3;
    uint16_t code;
    bool minus_one = false;
    if (k == 3) {
      code = uint16_t((o == "==" ? op::kEqA : op::kNeA) + (int(ct) - 3));
    } else if (o == "<=") {
      code = uint16_t(op::kLeI + k);
    } else if (o == "<") {
      code = uint16_t(op::kLtI + k);
      // The float form of < and the int and float forms of >= give -1 for true. For >= that means
      // k is 0 or 1.
      minus_one = k == 1;
    } else if (o == ">=") {
      code = uint16_t(op::kGeI + k);
      minus_one = k <= 1;
    } else if (o == ">") {
      code = uint16_t(op::kGtI + k);
    } else if (o == "==") {
      code = uint16_t(op::kEqI + k);
    } else {
      code = uint16_t(op::kNeI + k);
    }
    em_->Plain(code);
    if (normalize && minus_one) em_->Plain(op::kNegI);
  }

  void EmitBinary(Expr& e, bool normalize) {
    Expr& l = *e.a[0];
    Expr& r = *e.a[1];
    const std::string& o = e.op;
    if (IsCompare(o)) return EmitCompare(e, normalize);
    if (o == "&&" || o == "||") {
      // When the right side is pure, nobody can tell whether it ran, so both sides are evaluated
      // and joined without jumps. It is limited to ints.
      if (l.ty == Ty::Int && r.ty == Ty::Int && Pure(r)) {
        Emit(l);
        Emit(r);
        em_->Plain(o == "&&" ? op::kLogAnd : op::kLogOr);
        return;
      }
      Label done = em_->NewLabel(), end = em_->NewLabel();
      bool is_and = o == "&&";
      // Both sides jump to done as soon as one settles the result. For && that is a false side, so
      // falling through pushes 1 and done pushes 0; for || it is a true side and the two values
      // are swapped.
      EmitCond(l, done, !is_and);
      EmitCond(r, done, !is_and);
      PushInt(is_and ? 1 : 0);
      em_->Jump(op::kJump, end);
      em_->Bind(done);
      PushInt(is_and ? 0 : 1);
      em_->Bind(end);
      return;
    }
    if (e.ty == Ty::Str) {
      Emit(l);
      Emit(r);
      em_->Plain(op::kCat);
      return;
    }
    // The left value is converted before the right one is pushed, because Convert can only reach
    // the top of the stack.
    EmitAs(l, e.ty);
    EmitAs(r, e.ty);
    bool f = e.ty == Ty::Float;
    uint16_t code = 0;
    if (o == "+")
      code = f ? op::kAddF : op::kAddI;
    else if (o == "-")
      code = f ? op::kSubF : op::kSubI;
    else if (o == "*")
      code = f ? op::kMulF : op::kMulI;
    else if (o == "/")
      code = f ? op::kDivF : op::kDivI;
    else if (o == "%")
      code = op::kModI;
    else if (o == "&")
      code = op::kAnd;
    else if (o == "|")
      code = op::kOr;
    else if (o == "^")
      code = op::kXor;
    else if (o == "<<")
      code = op::kShl;
    else if (o == ">>")
      code = op::kShr;
    em_->Plain(code);
  }

  // Jumps to target when the truth of e equals jump_if; falls through otherwise.
  void EmitCond(Expr& e, Label target, bool jump_if) {
    Check(e);
    if (e.ty == Ty::Error) return;
    if (e.ty == Ty::Void) {
      Error(e.pos, "this function gives no value to test");
      return;
    }
    if (e.is_const) {
      // A constant condition gives either a plain jump or no code at all.
      if (Truth(e) == jump_if) em_->Jump(op::kJump, target);
      return;
    }
    // Instead of calculating the negation the sense of the jump is turned round. Other types go
    // through Emit, which does the comparison with 0.0 or the empty text.
    if (e.kind == EK::Unary && e.op == "!" && e.a[0]->ty == Ty::Int) return EmitCond(*e.a[0], target, !jump_if);
    if (e.kind == EK::Binary && (e.op == "&&" || e.op == "||")) {
      bool is_and = e.op == "&&";
      if (is_and != jump_if) {
        // && that jumps when false, || that jumps when true: each side alone decides
        EmitCond(*e.a[0], target, jump_if);
        EmitCond(*e.a[1], target, jump_if);
      } else {
        // For a && b that jumps when true: a false a leaves through skip without looking at b, and
        // only b can jump to target. a || b that jumps when false works the same way with the
        // senses swapped.
        Label skip = em_->NewLabel();
        EmitCond(*e.a[0], skip, !jump_if);
        EmitCond(*e.a[1], target, jump_if);
        em_->Bind(skip);
      }
      return;
    }
    if (e.kind == EK::Binary && IsCompare(e.op))
      EmitCompare(e, false);
    else
      Emit(e);
    em_->Jump(jump_if ? op::kJumpTrue : op::kJumpFalse, target);
  }

  void EmitCall(Expr& e, bool keep) {
    const FuncInfo* f = e.func;
    if (!f || f->params.size() != e.a.size()) return;  // the mismatch has been reported
    // Pushed from last to first, which puts the first argument on top, where the slots of the
    // parameters expect it.
    for (size_t i = e.a.size(); i-- > 0;) EmitAs(*e.a[i], f->params[i]);
    em_->Call(keep ? op::kCall : op::kCallDiscard, f->hash, int16_t(e.a.size()));
  }

  void EmitSysCall(Expr& e, bool keep) {
    const FuncInfo* target = nullptr;
    if (InList(e.tok.text, kFunctionCalls, std::size(kFunctionCalls)) && !e.a.empty() && e.a[0]->kind == EK::FuncRef) {
      auto it = sym_.funcs.find(e.a[0]->tok.FullName());
      // Arguments are converted to the parameter types of the function to be started only when
      // their number matches; index i belongs to parameter i - 1, since the function itself is
      // argument 0.
      if (it != sym_.funcs.end() && it->second.params.size() == e.a.size() - 1) target = &it->second;
    }
    bool float_first = InList(e.tok.text, kFloatFirstArg, std::size(kFloatFirstArg));
    // The first argument ends up on top.
    for (size_t i = e.a.size(); i-- > 0;) {
      Expr& a = *e.a[i];
      if (target && i > 0)
        EmitAs(a, target->params[i - 1]);
      else if (float_first && i == 0)
        EmitAs(a, Ty::Float);
      else
        Emit(a);
    }
    em_->System(keep ? op::kSys : op::kSysDiscard, e.hash, int16_t(e.a.size()));
  }

  // Compound assignment operators: the variable and the array-element instruction for
  // integer and float operands (the bit and remainder operators are integer only).
  struct CompoundOps {
    const char* text;
    uint16_t var_i, var_f, elem_i, elem_f;
  };
  static constexpr CompoundOps kCompoundOps[] = {
      {"*=", op::kMulAssignI, op::kMulAssignF, op::kElemMulI, op::kElemMulF},
      {"/=", op::kDivAssignI, op::kDivAssignF, op::kElemDivI, op::kElemDivF},
      {"+=", op::kAddAssignI, op::kAddAssignF, op::kElemAddI, op::kElemAddF},
      {"-=", op::kSubAssignI, op::kSubAssignF, op::kElemSubI, op::kElemSubF},
      {"%=", op::kModAssign, op::kModAssign, op::kElemMod, op::kElemMod},
      {"<<=", op::kShlAssign, op::kShlAssign, op::kElemShl, op::kElemShl},
      {">>=", op::kShrAssign, op::kShrAssign, op::kElemShr, op::kElemShr},
      {"&=", op::kAndAssign, op::kAndAssign, op::kElemAnd, op::kElemAnd},
      {"^=", op::kXorAssign, op::kXorAssign, op::kElemXor, op::kElemXor},
      {"|=", op::kOrAssign, op::kOrAssign, op::kElemOr, op::kElemOr},
  };

  static const CompoundOps& FindCompound(const std::string& o) {
    for (const CompoundOps& c : kCompoundOps)
      if (o == c.text) return c;
    // An operator that is not found falls back to the last row, so callers must pass one of the
    // operators in the table.
    return kCompoundOps[std::size(kCompoundOps) - 1];
  }

  static uint16_t VarCompound(const std::string& o, Ty t) {
    // Texts have only +=, which CheckAssign has made sure of, so the operator need not be looked
    // at.
    if (t == Ty::Str) return op::kCatAssign;
    const CompoundOps& c = FindCompound(o);
    return t == Ty::Float ? c.var_f : c.var_i;
  }

  static uint16_t ElemCompound(const std::string& o, Ty t) {
    if (t == Ty::Str) return op::kElemCat;
    const CompoundOps& c = FindCompound(o);
    return t == Ty::Float ? c.elem_f : c.elem_i;
  }

  void EmitAssign(Expr& e, bool keep) {
    Check(e);
    if (e.ty == Ty::Error) return;
    Expr& l = *e.a[0];
    Expr& r = *e.a[1];
    const std::string& o = e.op;
    // Added to an opcode, it selects the form that leaves no value on the stack. The plain
    // assignments have one opcode per type in the order of Ty, hence the sum with int(t).
    uint16_t pop = keep ? 0 : op::kPopForm;
    if (l.kind == EK::Var) {
      Ty t = l.ty;
      if (o == "=") {
        EmitAs(r, t);
        em_->Variable(uint16_t(op::kAssign + int(t) + pop), Flags(l, t), l.hash, Hint(l));
      } else {
        EmitAs(r, t);
        em_->Variable(uint16_t(VarCompound(o, t) + pop), Flags(l, t), l.hash, Hint(l));
      }
      return;
    }
    // An array element: the value goes first, the indices above it.
    Expr& arr = *l.a[0];
    Ty t = l.ty;
    int n = int(l.a.size() - 1);
    uint16_t flags = Flags(arr, t, kPlain, kNoUnary, n);
    bool pure_indices = true;
    for (size_t i = 1; i < l.a.size(); ++i) pure_indices = pure_indices && Pure(*l.a[i]);
    if (o == "=") {
      EmitAs(r, t);
      PushIndices(l);
      em_->Variable(uint16_t(op::kElemAssign + int(t) + pop), flags, arr.hash, Hint(arr));
      return;
    }
    if (t == Ty::Float && o == "*=" && r.ty == Ty::Float) {
      // The element multiply reads its operand as an integer; a float factor is applied by load, multiply, store.
      if (!pure_indices) {
        Error(e.pos, "a float element *= float needs indices without calls or assignments; use a local for the index");
        return;
      }
      // The indices are pushed twice, once for the load and once for the store, so a call or an
      // increment in them would run twice and might even reach two different elements.
      Load(l, kPlain, kNoUnary);
      EmitAs(r, Ty::Float);
      em_->Plain(op::kMulF);
      PushIndices(l);
      em_->Variable(uint16_t(op::kElemAssign + int(t) + pop), flags, arr.hash, Hint(arr));
      return;
    }
    // Only the integer *= and the text += leave the element's new value as their own value.
    bool keeps_result = (t == Ty::Int && o == "*=") || t == Ty::Str;
    bool reload = keep && !keeps_result;
    if (reload && !pure_indices) {
      Error(e.pos, "the value of '" + o + "' on an array element needs indices without calls or assignments");
      return;
    }
    // A float element times an int hands over the int as it is; the other operators want the
    // operand in the type of the element.
    EmitAs(r, t == Ty::Float && o == "*=" ? Ty::Int : t);
    PushIndices(l);
    // When the value has to be read again, the form that leaves nothing is used first, and the
    // load then pushes the element's new value.
    em_->Variable(uint16_t(ElemCompound(o, t) + (keep && !reload ? 0 : op::kPopForm)), flags, arr.hash, Hint(arr));
    if (reload) Load(l, kPlain, kNoUnary);
  }

  // An expression used as a statement: its value is not kept.
  void EmitDiscard(Expr& e) {
    Check(e);
    // A call whose function is known is still emitted, even when its type is Error.
    if (e.ty == Ty::Error && !(e.kind == EK::Call && e.func)) return;
    switch (e.kind) {
      case EK::Assign:
        EmitAssign(e, false);
        return;
      case EK::Call:
        EmitCall(e, false);
        return;
      case EK::SysCall:
        EmitSysCall(e, false);
        return;
      case EK::IncDec:
        // The old value is not needed, so x++ as a statement uses the same form as ++x, and the
        // one value it leaves is popped.
        Load(*e.a[0], e.op == "++" ? kPreInc : kPreDec, kNoUnary);
        em_->Plain(op::kPop);
        return;
      default:
        if (Pure(e)) Warning(e.pos, "this statement has no effect");
        Emit(e);
        em_->Plain(op::kPop);
    }
  }

  // ---- statements
  void PushScope() { fn_->scopes.emplace_back(); }
  void PopScope() { fn_->scopes.pop_back(); }

  void GenStmt(Stmt& s, bool top) {
    switch (s.kind) {
      case SK::Block: {
        // A decl block must not open a scope, or the names it declares would be gone after the
        // statement. Only through such blocks does top stay true; in other blocks GenDecl has to
        // declare the variables itself.
        bool scoped = s.label != "decl";
        if (scoped) PushScope();
        for (auto& c : s.list) GenStmt(*c, top && !scoped);
        if (scoped) PopScope();
        return;
      }
      case SK::Empty:
        return;
      case SK::Label: {
        LabelInfo& l = GetLabel(s.label);
        if (l.bound) {
          Error(s.pos, "label " + s.label + " is defined twice in this function");
          return;
        }
        // Set after the test for a second definition, since a label may be bound only once.
        l.bound = true;
        BindLabel(l.label);
        return;
      }
      case SK::Case:
        Error(s.pos, "'case' belongs directly inside a switch");
        return;
      case SK::ConstDecl:
        if (top) return;  // declared with the file
        DeclareConstLocal(s);
        return;
      default:
        break;
    }
    // Statements that need an expression never arrive without one; a missing one is skipped quietly.
    if (!s.e && (s.kind == SK::Expr || s.kind == SK::If || s.kind == SK::While || s.kind == SK::DoWhile ||
                 s.kind == SK::Switch))
      return;
    if ((s.kind == SK::If || s.kind == SK::While || s.kind == SK::DoWhile || s.kind == SK::For) && !s.body) return;
    // A declaration that makes no code gets no line mark.
    if (s.kind != SK::VarDecl || s.e || !s.dims.empty()) LineOf(s, s.kind == SK::Text);
    switch (s.kind) {
      case SK::Expr:
        EmitDiscard(*s.e);
        break;
      case SK::VarDecl:
        GenDecl(s, top);
        break;
      case SK::If: {
        Label other = em_->NewLabel();
        EmitCond(*s.e, other, false);
        GenBody(*s.body);
        if (s.els) {
          Label end = em_->NewLabel();
          em_->Jump(op::kJump, end);
          BindLabel(other);
          // Both branches start on a line that must be marked again, since they are reached by a
          // jump; BindLabel takes care of that.
          GenBody(*s.els);
          BindLabel(end);
        } else {
          BindLabel(other);
        }
        break;
      }
      case SK::While:
      case SK::DoWhile: {
        // The test sits after the body: one conditional jump per round. A while loop enters at
        // its test, a do-while loop at its body.
        Label body = em_->NewLabel(), test = em_->NewLabel(), end = em_->NewLabel();
        if (s.kind == SK::While) em_->Jump(op::kJump, test);
        BindLabel(body);
        // continue goes to the test and not to the body, so the condition is evaluated before the
        // next round in both kinds of loop.
        fn_->loops.push_back({end, test});
        GenBody(*s.body);
        fn_->loops.pop_back();
        BindLabel(test);
        EmitCond(*s.e, body, true);
        BindLabel(end);
        break;
      }
      case SK::For: {
        // A variable declared in the head belongs to this scope, so it can be used in the
        // condition, the step and the body but not after the loop.
        PushScope();
        if (s.init) GenStmt(*s.init, false);
        Label body = em_->NewLabel(), step = em_->NewLabel(), test = em_->NewLabel(), end = em_->NewLabel();
        em_->Jump(op::kJump, test);
        BindLabel(body);
        // continue goes to the step, which would otherwise be skipped. The step is generated after
        // the body but before the test.
        fn_->loops.push_back({end, step});
        GenBody(*s.body);
        fn_->loops.pop_back();
        BindLabel(step);
        if (s.e3) EmitDiscard(*s.e3);
        BindLabel(test);
        if (s.e)
          EmitCond(*s.e, body, true);
        else
          em_->Jump(op::kJump, body);
        BindLabel(end);
        PopScope();
        break;
      }
      case SK::Switch:
        GenSwitch(s);
        break;
      case SK::Break:
        if (fn_->loops.empty())
          Error(s.pos, "'break' outside a loop or switch");
        else
          em_->Jump(op::kJump, fn_->loops.back().brk);
        break;
      case SK::Continue: {
        bool found = false;
        // A switch has no valid cont, so a continue inside it reaches the loop around it. That
        // needs no tidying of the stack, because the value of the switch has been dropped before a
        // case body runs.
        for (auto it = fn_->loops.rbegin(); it != fn_->loops.rend(); ++it)
          if (it->cont.valid()) {
            em_->Jump(op::kJump, it->cont);
            found = true;
            break;
          }
        if (!found) Error(s.pos, "'continue' outside a loop");
        break;
      }
      case SK::Return:
        // The main code may return nothing or a value of its own type; no declared type exists to
        // convert it to.
        if (fn_->is_entry) {
          if (s.e) {
            Check(*s.e);
            if (s.e->ty == Ty::Void)
              Error(s.e->pos, "this function gives no value to return");
            else
              Emit(*s.e);
          }
        } else if (fn_->ret == Ty::Void) {
          if (s.e) Error(s.e->pos, "a void function returns no value");
        } else if (!s.e) {
          Error(s.pos, std::string("this function returns ") + A(fn_->ret) + "; give the value");
        } else {
          Ty t = Check(*s.e);
          if (t != Ty::Error && !Convertible(t, fn_->ret))
            Error(s.e->pos, std::string("this function returns ") + A(fn_->ret) + ", not " + A(t));
          else
            EmitAs(*s.e, fn_->ret);
        }
        em_->Plain(op::kReturn);
        break;
      case SK::Goto:
        em_->Jump(op::kJump, UseLabel(s));
        break;
      case SK::OnInput: {
        static const uint16_t codes[] = {op::kOnDecide, op::kOnCancel, op::kOnThird, op::kOnInput};
        WarnBackward(s);
        // s.which is the index into codes and must lie between 0 and 3.
        em_->Jump(codes[s.which], UseLabel(s));
        break;
      }
      case SK::InputOff:
        em_->Plain(op::kInputOff);
        break;
      case SK::OnExit:
        WarnBackward(s);
        em_->Jump(op::kOnExit, UseLabel(s));
        break;
      case SK::Exit:
        em_->Plain(op::kExit);
        break;
      case SK::OnReturn:
        em_->Jump(op::kOnReturn, UseLabel(s));
        break;
      case SK::Text:
        GenText(s);
        break;
      default:
        break;
    }
  }

  // The scope keeps a declaration that is the whole body, without braces, from being visible after
  // the statement.
  void GenBody(Stmt& s) {
    PushScope();
    GenStmt(s, false);
    PopScope();
  }

  LabelInfo& GetLabel(const std::string& name) {
    LabelInfo& l = fn_->labels[name];
    // The first mention of a name, as a target or as a definition, creates the label, which lets a
    // jump go forward to a label not yet seen.
    if (!l.label.valid()) l.label = em_->NewLabel();
    return l;
  }

  // The engine takes a handler or exit target only when it lies ahead of the code that waits.
  void WarnBackward(const Stmt& s) {
    // Only a label that is already bound lies behind; one not yet met is expected further on, and
    // FinishLabels reports it if it does not come.
    auto it = fn_->labels.find(s.label);
    if (it != fn_->labels.end() && it->second.bound)
      Warning(s.pos, "label " + s.label + " lies before this statement; the engine only jumps forward to it");
  }

  Label UseLabel(const Stmt& s) {
    LabelInfo& l = GetLabel(s.label);
    if (!l.is_used) {
      // Keeps the position of the first use, which is where an undefined label is reported.
      l.is_used = true;
      l.used = s.pos;
    }
    return l.label;
  }

  void DeclareConstLocal(Stmt& s) {
    // Folded into an empty map, so a local constant may have the name of a file-wide one and hide
    // it. Whether the name is free in this block is tested afterwards.
    std::map<std::string, ConstInfo> tmp;
    DeclareConst(s, tmp);
    auto it = tmp.find(s.name.text);
    if (it == tmp.end()) return;
    auto& scope = fn_->scopes.back();
    if (scope.count(s.name.text)) {
      Error(s.pos, s.name.text + " is already declared here");
      return;
    }
    LocalSym l;
    l.is_const = true;
    l.c = it->second;
    scope[s.name.text] = l;
  }

  // Gives a local its slot, or enters another variable that the declaration pass did not reach,
  // and then emits the array or the initial value. A declaration without either makes no code, so
  // inside a loop nothing resets the variable in each round.
  void GenDecl(Stmt& s, bool top) {
    const Token& n = s.name;
    // The assignment works on an expression node, so one is made up for the declared name and
    // resolved by Check like a variable in the source.
    Expr target;
    target.kind = EK::Var;
    target.pos = n.pos;
    target.tok = n;
    if (n.prefix == '_') {
      if (n.group_given) Error(n.pos, "a local variable has no group");
      auto& scope = fn_->scopes.back();
      if (scope.count(n.text)) {
        Error(n.pos, n.FullName() + " is already declared in this block");
        return;
      }
      if (fn_->local_types.size() >= 32000) {
        Error(n.pos, "too many local variables");
        return;
      }
      LocalSym l;
      l.slot = int(fn_->local_types.size());
      l.ty = s.ty;
      fn_->local_types.push_back(s.ty);
      // Entered before the initial value is checked, so in int _x = _x + 1 both names mean the new
      // variable.
      scope[n.text] = l;
    } else if (!top) {
      DeclareVar(n, s.ty);
    }
    if (s.dims.empty() && !s.e) return;
    if (n.prefix == '#')
      Warning(n.pos, n.FullName() +
                         " is set again every time this code runs; an eternal variable keeps its value "
                         "across runs without a value in its declaration");
    Check(target);
    if (target.ty == Ty::Error) return;
    if (!s.dims.empty()) {
      // A sized array is made where it is declared.
      for (size_t i = s.dims.size(); i-- > 0;) {
        Ty t = Check(*s.dims[i]);
        if (t != Ty::Error && t != Ty::Int) Error(s.dims[i]->pos, "an array size is an int");
        // Only a constant size can be tested here; a calculated one is left to the running
        // program.
        if (s.dims[i]->is_const && int32_t(s.dims[i]->ival) < 1) Error(s.dims[i]->pos, "an array size is at least 1");
      }
      // the first size is the first argument, so it is pushed last
      for (size_t i = s.dims.size(); i-- > 0;) EmitAs(*s.dims[i], Ty::Int);
      Ty et = ElementOf(s.ty);
      Sys(et == Ty::Int     ? "array_create_int"
          : et == Ty::Float ? "array_create_float"
                            : "array_create_string",
          int(s.dims.size()), true);
      // Stores the new array and leaves nothing on the stack. For int _a[3][4] the code pushes 4,
      // then 3, and calls array_create_int with 2 arguments.
      em_->Variable(uint16_t(op::kAssign + int(s.ty) + op::kPopForm), Flags(target, s.ty), target.hash, Hint(target));
      if (s.e) Error(s.e->pos, "a sized array takes no initial value");
      return;
    }
    Ty t = Check(*s.e);
    if (t == Ty::Error) return;
    if (t == Ty::Void || !Convertible(t, s.ty)) {
      Error(s.e->pos, std::string("cannot initialise ") + A(s.ty) + " with " + A(t));
      return;
    }
    EmitAs(*s.e, s.ty);
    em_->Variable(uint16_t(op::kAssign + int(s.ty) + op::kPopForm), Flags(target, s.ty), target.hash, Hint(target));
  }

  // The case values are collected first, then the bodies are generated in source order so that one
  // runs on into the next. Selection is either a jump table in front of the bodies or a chain of
  // tests behind them.
  void GenSwitch(Stmt& s) {
    Ty st = Check(*s.e);
    if (st == Ty::Error) return;
    if (st != Ty::Int && st != Ty::Float && st != Ty::Str) {
      Error(s.e->pos, std::string("switch takes an int, a float or a text, not ") + A(st));
      return;
    }
    struct CaseRef {
      CaseItem* item;
      Label label;
    };
    std::vector<CaseRef> items;
    Label def;
    bool has_default = false;
    std::set<int64_t> seen;
    bool all_single_ints = st == Ty::Int;
    std::map<int32_t, Label> by_value;
    std::map<Stmt*, Label> labels;
    for (auto& st_ptr : s.list) {
      if (st_ptr->kind != SK::Case) continue;
      // One case statement may list several values; they share this label.
      Label l = em_->NewLabel();
      labels[st_ptr.get()] = l;
      for (CaseItem& c : st_ptr->cases) {
        if (c.kind == CaseItem::Default) {
          if (has_default) Error(c.pos, "a switch has one default");
          has_default = true;
          def = l;
          continue;
        }
        bool ok = CheckCaseValue(*c.lo, st);
        if (c.hi) ok = CheckCaseValue(*c.hi, st) && ok;
        if (!ok) continue;
        if (c.kind != CaseItem::Value && st == Ty::Str) {
          Error(c.pos, "text cases compare for equality only");
          continue;
        }
        if (c.kind != CaseItem::Value) all_single_ints = false;
        if (c.kind == CaseItem::Value && st == Ty::Int) {
          int32_t v = int32_t(c.lo->ival);
          // Only single int values are checked for repeats. In a chain of tests the first match in
          // source order wins, which settles overlapping ranges.
          if (!seen.insert(v).second) Error(c.pos, "case " + std::to_string(v) + " appears twice");
          by_value.emplace(v, l);
        }
        items.push_back({&c, l});
      }
    }
    Label end = em_->NewLabel();
    Label dispatch = em_->NewLabel();
    Label fallback = has_default ? def : end;
    bool dense = false;
    int64_t lo = 0, span = 0;
    if (all_single_ints && by_value.size() >= 4) {
      lo = by_value.begin()->first;
      // Calculated in 64 bits, since the distance between the lowest and the highest int does not
      // fit in 32.
      span = int64_t(by_value.rbegin()->first) - lo + 1;
      // A table is used only while about half of it or more is filled. The cases 1, 2, 3 and 10
      // span 10 values, and 4 * 2 + 2 is 10, so they get a table; with 11 in place of 10 the span
      // is 11 and tests are used.
      dense = span <= 1024 && span <= int64_t(by_value.size()) * 2 + 2;
    }
    Emit(*s.e);
    if (dense) {
      // A computed jump: one entry per value from the lowest case, the last entry for everything else.
      if (lo != 0) {
        // Moves the lowest case to entry 0, so the table need not start at the value 0.
        PushInt(int32_t(lo));
        em_->Plain(op::kSubI);
      }
      std::vector<Label> table;
      for (int64_t k = 0; k < span; ++k) {
        auto it = by_value.find(int32_t(lo + k));
        // A gap between the cases goes to default, or past the switch when there is none.
        table.push_back(it == by_value.end() ? fallback : it->second);
      }
      table.push_back(fallback);
      em_->Table(table);
    } else {
      em_->Jump(op::kSwitch, dispatch);
    }
    // The empty second label marks this entry as a switch for continue, while break finds end like
    // in a loop.
    fn_->loops.push_back({end, Label{}});
    PushScope();
    for (auto& st_ptr : s.list) {
      // The case only marks a place in the code; the body of the case before it runs on past it
      // unless it ends in a break.
      if (st_ptr->kind == SK::Case)
        BindLabel(labels[st_ptr.get()]);
      else
        GenStmt(*st_ptr, false);
    }
    PopScope();
    fn_->loops.pop_back();
    // Keeps the last body from running into the tests, or leads straight on when there are none.
    em_->Jump(op::kJump, end);
    if (!dense) {
      // Each test leaves its case value on the stack; both ways out drop it.
      BindLabel(dispatch);
      for (CaseRef& c : items) {
        Label fail = em_->NewLabel();
        CaseItem& it = *c.item;
        EmitAs(*it.lo, st);
        switch (it.kind) {
          case CaseItem::Value:
            em_->Jump(op::kCaseNe, fail);
            break;
          case CaseItem::Range:
            em_->Jump(op::kCaseNotGe, fail);
            // The lower bound is dropped before the upper one is pushed. A failure of either test
            // thus reaches fail with one case value on the stack, which the single pop there
            // removes.
            em_->Plain(op::kPop);
            EmitAs(*it.hi, st);
            em_->Jump(op::kCaseNotLe, fail);
            break;
          case CaseItem::Less:
            em_->Jump(op::kCaseNotLt, fail);
            break;
          case CaseItem::LessEq:
            em_->Jump(op::kCaseNotLe, fail);
            break;
          case CaseItem::Greater:
            em_->Jump(op::kCaseNotGt, fail);
            break;
          case CaseItem::GreaterEq:
            em_->Jump(op::kCaseNotGe, fail);
            break;
          default:
            break;
        }
        em_->Plain(op::kPop);
        em_->Jump(op::kJump, c.label);
        em_->Bind(fail);
        em_->Plain(op::kPop);
      }
      // Comes after all tests, so default is chosen only when no case matches, wherever it stands
      // in the source. Without one the code runs on to end.
      if (has_default) em_->Jump(op::kJump, def);
    }
    BindLabel(end);
  }

  bool CheckCaseValue(Expr& v, Ty st) {
    Ty t = Check(v);
    if (t == Ty::Error) return false;
    if (!v.is_const) {
      Error(v.pos, "a case value must be known when compiling");
      return false;
    }
    // In a float switch an int case is fine, since the tests push it as a float. The reverse is
    // refused below, because truncating 2.5 would make it match 2.
    if (st == Ty::Str ? t != Ty::Str : !IsNumber(t)) {
      Error(v.pos, std::string("a case of ") + A(st) + " switch cannot be " + A(t));
      return false;
    }
    if (st == Ty::Int && t == Ty::Float) {
      Error(v.pos, "a case of an int switch is an int");
      return false;
    }
    return true;
  }

  // ---- story text
  void GenText(Stmt& s) {
    bool pending = false;
    size_t pending_len = 0;
    // Lays out the text gathered so far. It does nothing when none is pending, so it may be called
    // at any boundary.
    auto proc = [&] {
      if (pending) em_->Plain(op::kTextProc);
      pending = false;
      pending_len = 0;
    };
    auto ctrl = [&](const std::string& cmd) {
      std::string b = cmd;
      b.push_back('\0');
      em_->Counted(op::kTextCtrl, b);
    };
    for (TextPart& p : s.text) {
      if (p.kind == TextPart::Text) {
        // The pending message holds at most 1023 bytes: longer text is laid out in pieces.
        const std::string& t = p.bytes;
        size_t i = 0;
        while (i < t.size()) {
          // Pieces end at 1000 bytes of pending text, below the limit of 1023. A text of 2500
          // single-byte characters with nothing pending goes out as 1000, 1000 and 500 bytes.
          size_t room = 1000 - std::min<size_t>(pending_len, 1000);
          // A two-byte character does not fit in a single byte of room, and the inner loop would
          // then take nothing and make no progress.
          if (room < 2) {
            proc();
            room = 1000;
          }
          size_t j = i;
          while (j < t.size()) {
            size_t n = CharLength(t, j);
            // Stops before a character that does not fit whole, so a multibyte character is not
            // split between two pieces.
            if (j - i + n > room) break;
            j += n;
          }
          std::string b = t.substr(i, j - i);
          b.push_back('\0');
          em_->Counted(op::kText, b);
          pending = true;
          pending_len += j - i;
          i = j;
        }
      } else if (p.kind == TextPart::Value) {
        if (p.args.size() != 1) continue;
        Ty t = Check(*p.args[0]);
        if (t == Ty::Error) continue;
        if (t != Ty::Int && t != Ty::Float && t != Ty::Str) {
          Error(p.pos, std::string("text can show an int, a float or a text, not ") + A(t));
          continue;
        }
        // The length of the shown value is not known here, so it is counted as 24 bytes, and text
        // already longer than 900 is laid out first.
        if (pending_len > 900) proc();
        // The value must be on the stack before the control d that shows it.
        Emit(*p.args[0]);
        ctrl("d");
        pending = true;
        pending_len += 24;
      } else {
        // Text in front of a command is laid out before the command is carried out, so a change
        // such as this applies only to what follows.
        proc();
        GenControl(p, ctrl);
      }
    }
    proc();
  }

  template <typename F>
  void GenControl(TextPart& p, F& ctrl) {
    // p.bytes must not be empty. Its first byte is the command letter.
    char c = p.bytes[0];
    // The values each command takes, in the order they are pushed.
    const char* sig = "";
    switch (c) {
      case 'c':
        sig = "ii";
        break;
      case 'f':
        sig = "iiisi";
        break;
      case 'g':
        sig = "iiiiii";
        break;
      case 'l':
      case 'o':
        sig = "ii";
        break;
      case 's':
      case 't':
        sig = "i";
        break;
      case 'x':
        sig = "s";
        break;
      default:
        sig = "";
        break;
    }
    // A command without listed values is passed on with all its bytes, while the ones with values
    // send just their letter and find the values on the stack.
    if (c == 'v' || !*sig) {
      ctrl(p.bytes);
      return;
    }
    size_t want = strlen(sig);
    if (p.args.size() != want) {
      Error(p.pos, std::string("\\") + c + " takes " + std::to_string(want) + " value" + (want == 1 ? "" : "s") +
                       ", not " + std::to_string(p.args.size()));
      return;
    }
    // All values are checked before any is pushed, so that several mistakes are reported at once
    // and no half-filled command is emitted.
    bool ok = true;
    for (size_t i = 0; i < want; ++i) {
      Ty t = Check(*p.args[i]);
      if (t == Ty::Error) {
        ok = false;
        continue;
      }
      Ty need = sig[i] == 's' ? Ty::Str : Ty::Int;
      if (!Convertible(t, need)) {
        Error(p.args[i]->pos,
              std::string("value ") + std::to_string(i + 1) + " of \\" + c + " is " + A(need) + ", not " + A(t));
        ok = false;
      }
    }
    if (!ok) return;
    // Pushed from first to last, unlike the arguments of calls, so the last value lies on top.
    for (size_t i = 0; i < want; ++i) EmitAs(*p.args[i], sig[i] == 's' ? Ty::Str : Ty::Int);
    ctrl(std::string(1, c));
  }

  Symbols& sym_;
  Diagnostics* diag_;
  // Both point at objects of the function being generated, local to Generate. During the
  // declaration pass they stay null, so code used there must not emit.
  Emitter* em_ = nullptr;
  FnCtx* fn_ = nullptr;
};

}  // namespace

// Must have run for a file and for those it includes or refers to before GenerateObject, which
// looks names up in the same symbols. Functions and file variables may therefore be used above
// their declaration. Constants are folded in order during this pass, so one must stand after those
// its value is built from.
void DeclareFile(FileAst& ast, Symbols& symbols, Diagnostics* diag) {
  Gen g(symbols, diag);
  for (TopItem& item : ast.items) {
    if (item.func) g.DeclareFunc(*item.func);
    if (item.stmt) g.DeclareTopStmt(*item.stmt);
  }
}

bool GenerateObject(FileAst& ast, const std::vector<FileAst*>& included, Symbols& symbols, Diagnostics* diag,
                    ObjectFile* out) {
  // A new generator each time; what the two passes share is kept in symbols and in the checked
  // syntax tree.
  Gen g(symbols, diag);
  return g.Generate(ast, included, out);
}

}  // namespace vk::vkc
