// The script compiler's shared pieces: source files, diagnostics, tokens, the syntax tree and the entry points.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bytecode.h"

namespace vk::vkc {

// ---------------------------------------------------------------------------
// Source files and diagnostics

struct SourceFile {
  std::string path;                 // as given or found
  std::string text;                 // UTF-8 source
  std::vector<size_t> line_starts;  // byte offset of each line
  bool foreign = false;             // included code: no line instructions (its lines are another file's)
  void IndexLines();
  int LineOf(size_t offset) const;    // 1-based
  int ColumnOf(size_t offset) const;  // 1-based, in characters
  std::string LineText(int line) const;
};

struct Pos {
  const SourceFile* file = nullptr;
  size_t offset = 0;
};

class Diagnostics {
 public:
  void Error(Pos pos, const std::string& message);
  void Warning(Pos pos, const std::string& message);
  void Note(const std::string& message);  // without a position
  int error_count() const { return errors_; }
  std::string text() const { return out_; }
  bool to_stderr = true;
  int max_errors = 50;

 private:
  void Add(Pos pos, const char* kind, const std::string& message);
  std::string out_;
  int errors_ = 0;
};

// ---------------------------------------------------------------------------
// Types

enum class Ty : uint8_t { Int = 0, Float = 1, Str = 2, IntArr = 3, FloatArr = 4, StrArr = 5, Void = 6, Error = 7 };
inline bool IsArray(Ty t) { return t == Ty::IntArr || t == Ty::FloatArr || t == Ty::StrArr; }
inline bool IsNumber(Ty t) { return t == Ty::Int || t == Ty::Float; }
inline Ty ElementOf(Ty t) { return Ty(int(t) - 3); }
inline Ty ArrayOf(Ty t) { return Ty(int(t) + 3); }
const char* TypeName(Ty t);

// Variable scopes, in the engine's codes.
enum Scope : int { kEternal = 0, kGlobal = 1, kThread = 2, kLocal = 3 };

// ---------------------------------------------------------------------------
// Tokens

enum class Tok : uint8_t {
  End,
  Ident,  // keywords, system calls, constants, labels
  Var,    // #name, @name, %name, _name with an optional @GROUP
  Func,   // $name with an optional @GROUP
  Int,
  Float,
  String,  // CP932 bytes in `text`
  Punct,   // operators and punctuation in `text`
  Other,   // a character that starts nothing (non-ASCII text at a statement start)
};

struct Token {
  Tok kind = Tok::End;
  std::string text;   // identifier / punctuation / string bytes (CP932)
  std::string group;  // Var, Func: the group, "GLOBAL" by default
  bool group_given = false;
  char prefix = 0;  // Var: '#', '@', '%', '_'
  int64_t ival = 0;
  double fval = 0;
  size_t start = 0, end = 0;
  Pos pos;
  bool Is(const char* p) const { return kind == Tok::Punct && text == p; }
  bool IsWord(const char* w) const { return kind == Tok::Ident && text == w; }
  std::string FullName() const;  // "@name@GROUP", "$name@GROUP", "_name"
};

class Lexer {
 public:
  Lexer(const SourceFile* file, Diagnostics* diag) : file_(file), diag_(diag) {}
  Token Next();
  size_t position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }
  const SourceFile* file() const { return file_; }
  bool AtLineStart(size_t offset) const;  // only blanks before offset on its line

 private:
  void SkipBlanks();
  Token LexNumber(size_t start);
  Token LexString(size_t start);
  const SourceFile* file_;
  Diagnostics* diag_;
  size_t pos_ = 0;
};

// UTF-8 to CP932 for literals; reports characters the code page does not have.
std::string ToCp932(const std::string& utf8, Pos pos, Diagnostics* diag);

// ---------------------------------------------------------------------------
// Syntax tree

enum class EK : uint8_t {
  IntLit,
  FloatLit,
  StrLit,
  Var,      // a variable; name in `tok`
  Index,    // a[0] array variable, a[1..] indices
  FuncRef,  // $name as a value: the function's hash
  Call,     // $name(args)
  SysCall,  // name(args)
  Cast,     // int(x), float(x), string(x); `op` is the target type
  Hash,     // hash("text")
  Name,     // a constant's name
  Unary,    // op: '-', '!', '~', '+'
  Binary,   // op: operator text
  Assign,   // op: "=", "+=", ...
  IncDec,   // op: "++"/"--", `post`
  Cond,     // a ? b : c
};

struct FuncInfo;
struct VarInfo;

struct Expr {
  EK kind;
  Pos pos;
  std::string op;
  bool post = false;
  Token tok;  // Var / Func / Name / SysCall name
  int64_t ival = 0;
  double fval = 0;
  std::string sval;  // CP932
  std::vector<std::unique_ptr<Expr>> a;
  int depth = 1;  // height of this tree (bounded by the parser)
  // Filled by the checker.
  Ty ty = Ty::Error;
  bool is_const = false;  // the value is in ival / fval / sval
  bool checked = false;
  const FuncInfo* func = nullptr;
  uint32_t hash = 0;  // system call / function / variable hash
  int scope = 0;
  int local = 0;  // local slot
};
using ExprP = std::unique_ptr<Expr>;

enum class SK : uint8_t {
  Block,
  Expr,
  VarDecl,
  ConstDecl,
  If,
  While,
  DoWhile,
  For,
  Switch,
  Case,
  Break,
  Continue,
  Return,
  Goto,
  Label,
  OnInput,
  InputOff,
  OnExit,
  Exit,
  OnReturn,
  Text,
  Empty,
};

// One piece of a story text line.
struct TextPart {
  enum Kind { Text, Control, Value } kind;
  std::string bytes;        // Text: CP932 text; Control: command text
  std::vector<ExprP> args;  // Control with values; Value: one expression
  Pos pos;
};

// One label of a `case`.
struct CaseItem {
  enum Kind { Value, Range, Less, LessEq, Greater, GreaterEq, Default } kind;
  ExprP lo, hi;
  Pos pos;
};

struct Stmt {
  SK kind;
  Pos pos;
  ExprP e, e2, e3;                          // condition / init value / for-step
  std::unique_ptr<Stmt> body, els, init;    // bodies; for-init
  std::vector<std::unique_ptr<Stmt>> list;  // block statements
  // Declarations
  Ty ty = Ty::Error;
  Token name;
  std::vector<ExprP> dims;
  // Switch cases, goto / handler labels
  std::vector<CaseItem> cases;
  std::string label;
  int which = 0;  // OnInput: 0 decide, 1 cancel, 2 third, 3 all
  std::vector<TextPart> text;
};
using StmtP = std::unique_ptr<Stmt>;

struct Param {
  Ty ty;
  Token name;
};

struct FuncDecl {
  Ty ret = Ty::Void;
  Token name;
  std::vector<Param> params;
  StmtP body;  // null for a declaration
  Pos pos;
};

// A top-level item of a file, in source order.
struct TopItem {
  FuncDecl* func = nullptr;  // owned by FileAst::funcs
  Stmt* stmt = nullptr;      // owned by FileAst::stmts
};

struct FileAst {
  SourceFile* file = nullptr;
  std::vector<std::unique_ptr<FuncDecl>> funcs;
  std::vector<StmtP> stmts;
  std::vector<TopItem> items;
  struct Use {
    bool include;  // include: compiled into this file; import: declarations only
    std::string path;
    Pos pos;
  };
  std::vector<Use> uses;
  std::vector<Param> arguments;  // parameters of the main code (file_call arguments)
  bool has_arguments = false;
  Pos arguments_pos;
};

// Parses one file; `uses` lists its include and import lines.
std::unique_ptr<FileAst> ParseFile(SourceFile* file, Diagnostics* diag);

// ---------------------------------------------------------------------------
// Declarations seen by every file of a project

struct FuncInfo {
  Ty ret = Ty::Void;
  std::vector<Ty> params;
  std::string full_name;
  uint32_t hash = 0;
  Pos pos;
  bool defined = false;
};

struct VarInfo {
  Ty ty;
  std::string full_name;
  Pos pos;
};

struct ConstInfo {
  Ty ty;
  int64_t ival = 0;
  double fval = 0;
  std::string sval;
  Pos pos;
};

struct Symbols {
  std::map<std::string, FuncInfo> funcs;  // by full name
  std::map<std::string, VarInfo> vars;    // by full name (not locals)
  std::map<std::string, ConstInfo> consts;
};

// ---------------------------------------------------------------------------
// Object files

// The object file as the engine reads it (core/bytecode.h).
using ObjectFile = vk::ObjectFile;

// Collects the declarations of a parsed file into the project's symbols.
void DeclareFile(FileAst& ast, Symbols& symbols, Diagnostics* diag);
// Compiles one file (with its included files' items merged in) into an object.
bool GenerateObject(FileAst& ast, const std::vector<FileAst*>& included, Symbols& symbols, Diagnostics* diag,
                    ObjectFile* out);

// The whole compile: files are loaded, their includes and imports followed, every file of the
// project sees the declarations of the others.
struct CompileOptions {
  std::vector<std::string> inputs;
  std::vector<std::string> include_dirs;
  std::string output;  // a directory, or a .vko file for a single input; empty: beside the source
  bool check_only = false;
  bool scramble = false;  // write the scrambled variant of the object format
  bool list = false;      // also write NAME.vkasm, the disassembly with names for hashes
};

struct CompiledFile {
  std::string source;
  std::string output;
  ObjectFile object;
  std::string listing;  // with CompileOptions::list
};

// In-memory sources (path -> text); a compile given them reads nothing from the disk. Used by
// tests, the benchmark and the fuzz target.
using SourceMap = std::map<std::string, std::string>;
bool Compile(const CompileOptions& options, Diagnostics* diag, std::vector<CompiledFile>* results,
             const SourceMap* memory = nullptr);
// Compiles one in-memory source; returns false with the messages in diag.
bool CompileText(const std::string& name, const std::string& text, Diagnostics* diag, ObjectFile* out,
                 const SourceMap* others = nullptr);

}  // namespace vk::vkc
