// The parser: script source to the syntax tree (declarations, functions, statements, expressions, story text lines).
#include <algorithm>
#include <cstring>

#include "tools/vkc/vkc.h"

namespace vk::vkc {
namespace {

// Reads one script source by recursive descent and builds its FileAst. ParseFile makes a Parser,
// whose ParseAll loop calls ParseTop for one item after another; statements call the expression
// methods, which climb from assignment down to single values. The methods share one token of
// lookahead, the lexer's position and the panic_ flag. A syntax error sets panic_, which silences
// further messages until a statement loop drops the broken statement and calls Recover. Story text
// is read as raw bytes, with the lexer moved in and out for the values embedded in it.
const char* const kKeywords[] = {"int",  "float",   "string", "void",    "const", "if",       "else",   "while", "do",
                                 "for",  "switch",  "case",   "default", "break", "continue", "return", "goto",  "on",
                                 "exit", "include", "import", "hash",    "true",  "false",    "enum"};

// The comparison is exact, so "If" is not a keyword. Words with a meaning in one place only, such
// as "arguments", "decide" or "off", are not in the table and stay usable as names.
bool IsKeyword(const std::string& s) {
  for (const char* k : kKeywords)
    if (s == k) return true;
  return false;
}

// A higher number binds tighter. As in C, "&" (5) is below "==" (6), so "a & b == c" means "a & (b
// == c)". The -1 for other tokens is below every min_prec that ParseBinary gets, which ends its
// loop.
int BinaryPrecedence(const Token& t) {
  if (t.kind != Tok::Punct) return -1;
  static const struct {
    const char* op;
    int prec;
  } table[] = {{"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7},  {"<=", 7},
               {">", 7},  {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
  for (auto& e : table)
    if (t.text == e.op) return e.prec;
  return -1;
}

// Assignment operators are kept out of the precedence table because they group from the right;
// ParseAssign handles them on its own.
bool IsAssignOp(const Token& t) {
  if (t.kind != Tok::Punct) return false;
  static const char* const ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};
  for (const char* o : ops)
    if (t.text == o) return true;
  return false;
}

// Methods that return a node give null after an error they have reported, and many callers store
// that null unchecked. This works because the enclosing statement loop sees the higher error count
// or panic_ and drops the whole statement, so a new failure path must go through Error before it
// returns null.
class Parser {
 public:
  Parser(SourceFile* file, Diagnostics* diag) : lex_(file, diag), diag_(diag), file_(file) {}

  std::unique_ptr<FileAst> ParseAll() {
    auto ast = std::make_unique<FileAst>();
    ast->file = file_;
    while (Peek().kind != Tok::End) {
      size_t start = Peek().start;
      size_t items = ast->items.size();
      // The count is compared as well as panic_ because a nested block may already have recovered
      // and cleared the flag. The higher count still shows that something inside this item was
      // broken.
      int before = diag_->error_count();
      ParseTop(*ast);
      // A statement with a syntax error anywhere inside is dropped (its parts may be missing).
      if (diag_->error_count() > before || panic_) {
        // Only the entry in items goes; ast->stmts still owns the node. A function has a null stmt
        // and stays, without the body statements that ParseBlock dropped.
        if (ast->items.size() > items && ast->items.back().stmt) ast->items.pop_back();
        if (panic_) Recover();
      }
      if (Peek().kind != Tok::End && Peek().start == start) Next();  // always make progress
    }
    return ast;
  }

 private:
  // ---- tokens
  const Token& Peek() {
    if (!have_) {
      tok_ = lex_.Next();
      have_ = true;
    }
    return tok_;
  }
  // Consuming only clears have_; the lexer does not move on to the following token.
  // lex_.position() is therefore just past the consumed token, which ParseTextLine relies on.
  Token Next() {
    Peek();
    have_ = false;
    last_ = tok_;
    return tok_;
  }
  // The token after the current one, without consuming either.
  Token PeekSecond() {
    Peek();
    // The Peek above makes sure the lexer stands after the current token, so the token read here
    // really is the second one. tok_ is left alone, and references to it stay good.
    size_t save = lex_.position();
    Token t = lex_.Next();
    lex_.Seek(save);
    return t;
  }
  bool Accept(const char* p) {
    if (Peek().Is(p)) {
      Next();
      return true;
    }
    return false;
  }
  bool AcceptWord(const char* w) {
    if (Peek().IsWord(w)) {
      Next();
      return true;
    }
    return false;
  }
  // On failure nothing is consumed, so the caller may go on or stop. Many callers ignore the
  // result and leave the clean-up to the statement loop.
  bool Expect(const char* p, const char* what = nullptr) {
    if (Accept(p)) return true;
    std::string message = std::string("expected '") + p + "'" + (what ? std::string(" ") + what : "") + ", found " +
                          Describe(Peek());
    // A ';' left off at the end of a line: the place is that line's end, not the next statement.
    const Token& next = Peek();
    if (std::strcmp(p, ";") == 0 && last_.pos.file && last_.pos.file == next.pos.file && next.kind != Tok::End &&
        next.pos.file->LineOf(next.start) > next.pos.file->LineOf(last_.end)) {
      Error(Pos{last_.pos.file, last_.end}, message + " on line " + std::to_string(next.pos.file->LineOf(next.start)));
      return false;
    }
    Error(next.pos, message);
    return false;
  }
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Tok::End:
        return "the end of the file";
      case Tok::Ident:
        return "'" + t.text + "'";
      case Tok::Var:
      case Tok::Func:
        return "'" + t.FullName() + "'";
      case Tok::Int:
      case Tok::Float:
        return "a number";
      case Tok::String:
        return "a string";
      case Tok::Punct:
        return "'" + t.text + "'";
      default:
        return "'" + t.text + "'";
    }
  }
  // After a syntax error the rest of the statement is skipped without further messages.
  void Error(Pos pos, const std::string& m) {
    // The first message of a broken statement wins. The parser may carry on after it, and what
    // follows from the first mistake stays silent.
    if (panic_) return;
    panic_ = true;
    diag_->Error(pos, m);
  }

  // Skips to the end of the broken statement: past the next ';' or up to a '}' of this level.
  void Recover() {
    panic_ = false;
    // Errors about a well-formed statement, such as a fourth array dimension, set panic_ too,
    // although the ';' is then read normally. Skipping on from there would swallow the next,
    // correct statement.
    if (last_.Is(";") || last_.Is("}")) return;  // the broken statement already ended
    int depth = 0;
    size_t from = Peek().start;
    while (Peek().kind != Tok::End) {
      const Token& t = Peek();
      // A new line that plainly starts a statement ends the skipping too.
      if (depth == 0 && t.start >= from && lex_.AtLineStart(t.start) &&
          (t.Is(">") || t.kind == Tok::Other || AtType() || t.IsWord("if") || t.IsWord("while") || t.IsWord("for") ||
           t.IsWord("return") || t.IsWord("switch") || t.IsWord("do") || t.IsWord("const")))
        return;
      if (Peek().Is("{")) ++depth;
      // At depth 0 this brace closes the enclosing block and is left for ParseBlock or ParseSwitch
      // to consume. A brace that brings depth from 1 back to 0 ends a block opened while skipping,
      // and the broken statement with it.
      if (Peek().Is("}")) {
        if (depth == 0) return;
        --depth;
        Next();
        if (depth == 0) return;
        continue;
      }
      // A ';' inside skipped braces belongs to an inner statement, so it does not end the
      // skipping.
      if (Peek().Is(";") && depth == 0) {
        Next();
        return;
      }
      Next();
    }
  }

  // ---- types
  bool AtType() {
    const Token& t = Peek();
    return t.IsWord("int") || t.IsWord("float") || t.IsWord("string") || t.IsWord("void");
  }
  // Must be called with AtType() true, since any other word would come out as Ty::Void. It accepts
  // only the empty brackets of "int[]"; sizes follow the variable's name and are read by
  // ParseDeclaration.
  Ty ParseType() {
    Token t = Next();
    Ty ty = t.text == "int" ? Ty::Int : t.text == "float" ? Ty::Float : t.text == "string" ? Ty::Str : Ty::Void;
    if (Peek().Is("[")) {
      Next();
      Expect("]", "(an array type is written int[])");
      if (ty == Ty::Void)
        Error(t.pos, "there are no void arrays");
      else
        ty = ArrayOf(ty);
    }
    return ty;
  }

  // ---- top level
  void ParseTop(FileAst& ast) {
    const Token& t = Peek();
    if (t.IsWord("include") || t.IsWord("import")) {
      Token kw = Next();
      Token path = Next();
      if (path.kind != Tok::String) {
        Error(path.pos, "expected a file name in quotes after " + kw.text);
        return;
      }
      Expect(";");
      // The file is recorded even when the ';' was missing, as the failed Expect only reports the
      // error.
      ast.uses.push_back({kw.text == "include", path.text, kw.pos});
      return;
    }
    // "arguments" is special only at file level and directly before "(", which the second Next
    // consumes. In other places it is an ordinary name.
    if (t.IsWord("arguments") && PeekSecond().Is("(")) {
      Token kw = Next();
      Next();
      if (ast.has_arguments) Error(kw.pos, "the main code's arguments are declared once");
      ast.has_arguments = true;
      ast.arguments_pos = kw.pos;
      // A second declaration is reported and then replaces the first list instead of adding to it.
      ast.arguments.clear();
      if (!ParseParams(ast.arguments)) return;
      Expect(")");
      Expect(";");
      return;
    }
    if (AtType() && PeekFunctionAfterType()) {
      auto f = ParseFunction();
      if (f) {
        // items keeps functions and statements in source order through plain pointers, while funcs
        // and stmts own the nodes. The pointer must be taken before the move; it stays valid
        // afterwards because moving a unique_ptr does not move its node.
        ast.items.push_back({f.get(), nullptr});
        ast.funcs.push_back(std::move(f));
      }
      return;
    }
    StmtP s = ParseStatement(/*top=*/true);
    if (s) {
      ast.items.push_back({nullptr, s.get()});
      ast.stmts.push_back(std::move(s));
    }
  }

  // Tells "int $f(...)" from "int @x" without consuming anything. For "int[] $f" it steps over "["
  // and "]" and looks at the third token after the type, then puts the lexer back.
  bool PeekFunctionAfterType() {
    Peek();
    size_t save = lex_.position();
    Token a = lex_.Next();
    if (a.Is("[")) {
      lex_.Next();
      a = lex_.Next();
    }
    lex_.Seek(save);
    return a.kind == Tok::Func;
  }

  // Typed parameters up to the closing parenthesis (not consumed).
  bool ParseParams(std::vector<Param>& params) {
    if (!Peek().Is(")")) {
      do {
        // "(void)" means an empty list, as in C. A void followed by something else goes on to
        // ParseType and is reported as a void parameter.
        if (Peek().IsWord("void") && PeekSecond().Is(")")) {
          Next();
          break;
        }
        if (!AtType()) {
          Error(Peek().pos, "expected a parameter type (int, float, string, int[], ...), found " + Describe(Peek()));
          return false;
        }
        Param p;
        Pos tp = Peek().pos;
        p.ty = ParseType();
        // Parsing goes on after this error so that the parameter's name is consumed too.
        if (p.ty == Ty::Void) Error(tp, "a parameter cannot be void");
        p.name = Next();
        if (p.name.kind != Tok::Var || p.name.prefix != '_') {
          Error(p.name.pos, "a parameter is a local variable and its name starts with _ (for example _count)");
          return false;
        }
        params.push_back(std::move(p));
      } while (Accept(","));
    }
    return true;
  }

  // Null means the header was broken. Errors inside the body are dealt with statement by statement
  // in ParseBlock, so the function itself is still returned. A function that is only declared
  // keeps a null body.
  std::unique_ptr<FuncDecl> ParseFunction() {
    auto f = std::make_unique<FuncDecl>();
    f->pos = Peek().pos;
    f->ret = ParseType();
    f->name = Next();
    if (f->name.kind != Tok::Func) {
      Error(f->name.pos, "expected a function name ($name)");
      return nullptr;
    }
    if (!Expect("(")) return nullptr;
    if (!ParseParams(f->params)) return nullptr;
    if (!Expect(")")) return nullptr;
    if (Accept(";")) return f;  // a declaration of a function defined elsewhere
    if (!Peek().Is("{")) {
      Error(Peek().pos, "expected '{' to start the body of " + f->name.FullName() + " or ';' to declare it");
      return nullptr;
    }
    f->body = ParseBlock();
    return f;
  }

  // ---- statements
  StmtP Make(SK k, Pos pos) {
    auto s = std::make_unique<Stmt>();
    s->kind = k;
    s->pos = pos;
    return s;
  }

  // The caller has already seen the '{'. Each broken statement is dropped and skipped here, so one
  // mistake does not hide those in later statements of the same block.
  StmtP ParseBlock() {
    auto b = Make(SK::Block, Peek().pos);
    Expect("{");
    while (!Peek().Is("}") && Peek().kind != Tok::End) {
      size_t start = Peek().start;
      int before = diag_->error_count();
      StmtP s = ParseStatement(false);
      if (diag_->error_count() > before || panic_) {
        s.reset();
        if (panic_) Recover();
      }
      if (s) b->list.push_back(std::move(s));
      // If neither the statement nor Recover consumed a token, one is dropped here; without this
      // the loop could stand still forever.
      if (Peek().start == start && !Peek().Is("}") && Peek().kind != Tok::End) Next();
    }
    // The loop stops only at '}' or at the end of the file, so a failure here means the file ran
    // out. The message points at the opening brace, which is more use than the last line.
    if (!Accept("}")) Error(b->pos, "this block is not closed (missing '}')");
    return b;
  }

  StmtP ParseStatement(bool top) {
    // The guard lowers depth_ again on every return path. ParseStatement, ParseAssign and
    // ParseUnary share this one counter, so nested blocks use up the same allowance as nested
    // parentheses.
    DepthGuard guard(depth_);
    if (depth_ > kMaxDepth) {
      Error(Peek().pos, "statements are nested too deeply");
      return nullptr;
    }
    const Token& t = Peek();
    // Copied because t follows tok_ and would show a later token once the statement has been read.
    Pos pos = t.pos;
    if (t.Is("{")) return ParseBlock();
    if (t.Is(";")) {
      Next();
      return Make(SK::Empty, pos);
    }
    // Story text: a line starting with '>' or with a character no code can start with.
    if ((t.Is(">") || t.kind == Tok::Other) && lex_.AtLineStart(t.start)) return ParseTextLine();
    // Such a character starts story text only at the beginning of a line; further along it is an
    // error.
    if (t.kind == Tok::Other) {
      Error(pos, "unexpected character '" + t.text + "'");
      Next();
      return nullptr;
    }
    if (AtType()) {
      if (PeekFunctionAfterType()) {
        Error(pos, "functions are defined at file level, not inside other code");
        // The misplaced function is parsed and thrown away, so its header and body are consumed
        // instead of being read as further statements.
        ParseFunction();
        return nullptr;
      }
      return ParseDeclaration();
    }
    if (t.kind == Tok::Ident) {
      // Another copy that has to outlive the lookahead: w still decides between Break and Continue
      // after Expect has read on.
      const std::string w = t.text;
      if (w == "const") return ParseConst();
      if (w == "enum") return ParseEnum();
      if (w == "if") {
        Next();
        auto s = Make(SK::If, pos);
        Expect("(");
        s->e = ParseExpr();
        Expect(")");
        s->body = ParseSub();
        // The innermost open "if" looks for the word first, so in "if (a) if (b) x; else y;" the
        // else belongs to "if (b)".
        if (AcceptWord("else")) s->els = ParseSub();
        return s;
      }
      if (w == "while") {
        Next();
        auto s = Make(SK::While, pos);
        Expect("(");
        s->e = ParseExpr();
        Expect(")");
        s->body = ParseSub();
        return s;
      }
      if (w == "do") {
        Next();
        auto s = Make(SK::DoWhile, pos);
        s->body = ParseSub();
        if (!AcceptWord("while")) Error(Peek().pos, "expected 'while' after the body of 'do'");
        Expect("(");
        s->e = ParseExpr();
        Expect(")");
        Expect(";");
        return s;
      }
      if (w == "for") return ParseFor();
      if (w == "switch") return ParseSwitch();
      // ParseSwitch takes its labels itself, so this is reached when a label stands outside a
      // switch or deeper inside one, for example in a nested block.
      if (w == "case" || w == "default") {
        Error(pos, "'" + w + "' belongs directly inside a switch");
        Next();
        return nullptr;
      }
      if (w == "break" || w == "continue") {
        Next();
        Expect(";");
        return Make(w == "break" ? SK::Break : SK::Continue, pos);
      }
      if (w == "return") {
        Next();
        auto s = Make(SK::Return, pos);
        // A bare "return;" leaves e null.
        if (!Peek().Is(";")) s->e = ParseExpr();
        Expect(";");
        return s;
      }
      if (w == "goto") {
        Next();
        auto s = Make(SK::Goto, pos);
        s->label = ParseLabelName();
        Expect(";");
        return s;
      }
      // Without the ';' the word falls through to the expression parser, which rejects it as a
      // keyword.
      if (w == "exit" && PeekSecond().Is(";")) {
        Next();
        Next();
        return Make(SK::Exit, pos);
      }
      if (w == "on") return ParseOn();
      if (w == "else") {
        Error(pos, "'else' without 'if'");
        Next();
        return nullptr;
      }
      if (w == "include" || w == "import") {
        Error(pos, w + " lines belong at file level");
        Next();
        return nullptr;
      }
      // The ':' must follow the name directly, so "a ? b : c" is not mistaken for a label. A label
      // takes no ';', and the statement after it becomes a separate entry in the list.
      if (!IsKeyword(w) && PeekSecond().Is(":")) {
        Next();
        Next();
        auto s = Make(SK::Label, pos);
        s->label = w;
        return s;
      }
    }
    (void)top;
    auto s = Make(SK::Expr, pos);
    s->e = ParseExpr();
    // The error is already reported, so looking for the ';' would add nothing.
    if (!s->e) return nullptr;
    Expect(";", "after the statement");
    return s;
  }

  // A statement used as a body: a declaration there would be useless.
  StmtP ParseSub() {
    StmtP s = ParseStatement(false);
    if (s && (s->kind == SK::VarDecl || s->kind == SK::Label))
      Error(s->pos, "a declaration or label cannot be the whole body; put it in { }");
    // The caller thus gets a body node even after an error and needs no null check.
    if (!s) s = Make(SK::Empty, Peek().pos);
    return s;
  }

  std::string ParseLabelName() {
    Token l = Next();
    if (l.kind != Tok::Ident || IsKeyword(l.text)) {
      Error(l.pos, "expected a label name");
      return {};
    }
    return l.text;
  }

  // Returns a single VarDecl for one name and a block of them for several. The type is applied to
  // each name afresh: in "int @a[3], @b;" @a becomes an array and @b stays an int.
  StmtP ParseDeclaration() {
    Pos pos = Peek().pos;
    Ty ty = ParseType();
    if (ty == Ty::Void) {
      Error(pos, "a variable cannot be void");
      return nullptr;
    }
    // Several names in one declaration become a block of declarations.
    auto group = Make(SK::Block, pos);
    do {
      auto s = Make(SK::VarDecl, Peek().pos);
      s->ty = ty;
      s->name = Next();
      if (s->name.kind != Tok::Var) {
        Error(s->name.pos, "expected a variable name with its scope mark (#eternal, @global, %thread, _local)");
        return nullptr;
      }
      // "int @m[2][3]" collects the dims 2 and 3, but ArrayOf is applied once, so the number of
      // dimensions lives in dims and not in the type.
      while (Accept("[")) {
        s->dims.push_back(ParseExpr());
        Expect("]");
      }
      if (!s->dims.empty()) {
        if (IsArray(ty))
          Error(s->pos, "write either int[] or a size, not both");
        else
          s->ty = ArrayOf(ty);
        if (s->dims.size() > 3) Error(s->pos, "arrays have at most three dimensions");
      }
      // ParseExpr stops at a comma, which leaves it to separate the next name.
      if (Accept("=")) s->e = ParseExpr();
      group->list.push_back(std::move(s));
    } while (Accept(","));
    Expect(";", "after the declaration");
    if (group->list.size() == 1) return std::move(group->list[0]);
    group->label = "decl";  // a declaration group opens no scope
    return group;
  }

  // The type is optional, and unlike a variable declaration this takes one name with a required
  // value.
  StmtP ParseConst() {
    Pos pos = Next().pos;
    auto s = Make(SK::ConstDecl, pos);
    if (AtType()) s->ty = ParseType();
    s->name = Next();
    if (s->name.kind != Tok::Ident || IsKeyword(s->name.text)) {
      Error(s->name.pos, "expected a constant name (letters, digits and _, no scope mark)");
      return nullptr;
    }
    Expect("=");
    s->e = ParseExpr();
    Expect(";");
    return s;
  }

  // enum { A, B = 10, C };  integer constants counting up from 0 or from the last given value.
  StmtP ParseEnum() {
    Pos pos = Next().pos;
    auto group = Make(SK::Block, pos);
    group->label = "decl";
    if (!Expect("{", "after enum")) return nullptr;
    // Empty until the first constant has been read, which is how the start of the count is
    // recognised.
    std::string prev;
    // Testing for '}' before each name lets an empty enum and a trailing comma through.
    while (!Peek().Is("}")) {
      auto c = Make(SK::ConstDecl, Peek().pos);
      c->ty = Ty::Int;
      c->name = Next();
      if (c->name.kind != Tok::Ident || IsKeyword(c->name.text)) {
        Error(c->name.pos, "expected a constant name (letters, digits and _, no scope mark)");
        return nullptr;
      }
      if (Accept("=")) {
        c->e = ParseExpr();
        if (!c->e) return nullptr;
      } else if (prev.empty()) {
        c->e = MakeE(EK::IntLit, c->name.pos);
      } else {
        // the previous constant plus one
        auto sum = MakeE(EK::Binary, c->name.pos);
        sum->op = "+";
        auto before = MakeE(EK::Name, c->name.pos);
        // The value is built as a tree, not calculated: in "B = 10, C" the constant C becomes "B +
        // 1", that is 11. This also works when B is given by an expression. The token is copied
        // from C and only its text changed, so messages point at C.
        before->tok = c->name;
        before->tok.text = prev;
        auto one = MakeE(EK::IntLit, c->name.pos);
        one->ival = 1;
        sum->a.push_back(std::move(before));
        sum->a.push_back(std::move(one));
        c->e = std::move(sum);
      }
      prev = c->name.text;
      group->list.push_back(std::move(c));
      if (!Accept(",")) break;
    }
    Expect("}", "to close the enum");
    Expect(";", "after the enum");
    return group;
  }

  // The three parts may be left out: "for (;;)" leaves init, e and e3 null. The first ';' is
  // consumed in exactly one of three places, by ParseDeclaration, after the expression, or by the
  // Next below.
  StmtP ParseFor() {
    Pos pos = Next().pos;
    auto s = Make(SK::For, pos);
    Expect("(");
    if (!Peek().Is(";")) {
      if (AtType()) {
        s->init = ParseDeclaration();  // takes the ';'
      } else {
        s->init = Make(SK::Expr, Peek().pos);
        s->init->e = ParseExpr();
        Expect(";");
      }
    } else {
      Next();
    }
    if (!Peek().Is(";")) s->e = ParseExpr();
    Expect(";");
    if (!Peek().Is(")")) s->e3 = ParseExpr();
    Expect(")");
    s->body = ParseSub();
    return s;
  }

  // The body is one flat list in which Case nodes stand between the statements. "case 1: $f();
  // break;" adds three entries: Case, Expr and Break.
  StmtP ParseSwitch() {
    Pos pos = Next().pos;
    auto s = Make(SK::Switch, pos);
    Expect("(");
    s->e = ParseExpr();
    Expect(")");
    if (!Expect("{", "to open the cases of the switch")) return s;
    while (!Peek().Is("}") && Peek().kind != Tok::End) {
      size_t start = Peek().start;
      int before = diag_->error_count();
      // Labels are caught before ParseStatement sees them, since it would report them as
      // misplaced.
      StmtP st = Peek().IsWord("case") || Peek().IsWord("default") ? ParseCaseLabel() : ParseStatement(false);
      if (diag_->error_count() > before || panic_) {
        st.reset();
        if (panic_) Recover();
      }
      if (st) s->list.push_back(std::move(st));
      if (Peek().start == start && !Peek().Is("}")) Next();
    }
    Expect("}");
    return s;
  }

  // One label can hold several items: "case 1, 3..5, > 10:" gives a Value, a Range from 3 to 5 and
  // a Greater.
  StmtP ParseCaseLabel() {
    Token kw = Next();
    auto c = Make(SK::Case, kw.pos);
    if (kw.text == "default") {
      c->cases.push_back({CaseItem::Default, nullptr, nullptr, kw.pos});
      Expect(":");
      return c;
    }
    do {
      CaseItem item{CaseItem::Value, nullptr, nullptr, Peek().pos};
      if (Accept("<"))
        item.kind = CaseItem::Less;
      else if (Accept("<="))
        item.kind = CaseItem::LessEq;
      else if (Accept(">"))
        item.kind = CaseItem::Greater;
      else if (Accept(">="))
        item.kind = CaseItem::GreaterEq;
      item.lo = ParseBinary(8);  // above the comparisons, so "case < 5" reads naturally
      // Only a plain value can open a range. After "< 3" a ".." is left over, and the Expect for
      // ':' below reports it.
      if (item.kind == CaseItem::Value && Accept("..")) {
        item.kind = CaseItem::Range;
        item.hi = ParseBinary(8);
      }
      if (!item.lo) return nullptr;
      c->cases.push_back(std::move(item));
    } while (Accept(","));
    Expect(":", "after the case values");
    return c;
  }

  StmtP ParseOn() {
    Pos pos = Next().pos;
    Token what = Next();
    // Completes the given statement with its target. The event word must already be consumed, as
    // it is named in the message.
    auto goto_label = [&](StmtP s) -> StmtP {
      if (!AcceptWord("goto")) {
        Error(Peek().pos, "expected 'goto LABEL' after 'on " + what.text + "'");
        return nullptr;
      }
      s->label = ParseLabelName();
      Expect(";");
      return s;
    };
    if (what.IsWord("decide") || what.IsWord("cancel") || what.IsWord("third") || what.IsWord("input")) {
      // "off" is tried before "goto", because "on input off;" has no label and becomes a different
      // kind of statement.
      if (what.text == "input" && AcceptWord("off")) {
        Expect(";");
        return Make(SK::InputOff, pos);
      }
      auto s = Make(SK::OnInput, pos);
      // The event is stored as a number: decide 0, cancel 1, third 2, input 3. Code that reads
      // which depends on this order.
      s->which = what.text == "decide" ? 0 : what.text == "cancel" ? 1 : what.text == "third" ? 2 : 3;
      return goto_label(std::move(s));
    }
    if (what.IsWord("exit")) return goto_label(Make(SK::OnExit, pos));
    if (what.IsWord("return")) return goto_label(Make(SK::OnReturn, pos));
    Error(what.pos, "expected decide, cancel, third, input, exit or return after 'on'");
    return nullptr;
  }

  // ---- story text
  StmtP ParseTextLine() {
    Token first = Peek();
    have_ = false;  // the lexer stands after the first token; the line is read raw from its start
    const std::string& t = file_->text;
    size_t p = first.start;
    if (first.Is(">")) {
      ++p;
      // Just one space after '>' is dropped, so ">  Hi" with two spaces gives " Hi".
      if (p < t.size() && t[p] == ' ') ++p;
    }
    auto s = Make(SK::Text, first.pos);
    size_t end = t.find('\n', p);
    if (end == std::string::npos) end = t.size();
    while (end > p && (t[end - 1] == '\r' || t[end - 1] == ' ' || t[end - 1] == '\t')) --end;
    std::string run;
    Pos run_pos{file_, p};
    // Ends the current stretch of plain text and converts it with the position where it began. It
    // has to run before a command or value is added, or the text would land behind it.
    auto flush = [&] {
      if (run.empty()) return;
      TextPart part{TextPart::Text, ToCp932(run, run_pos, diag_), {}, run_pos};
      s->text.push_back(std::move(part));
      run.clear();
    };
    while (p < end) {
      char c = t[p];
      // A backslash that is the last character of the trimmed line has nothing to escape and is
      // kept as text.
      if (c == '\\' && p + 1 < end) {
        char e = t[p + 1];
        Pos epos{file_, p};
        // These escapes put the character itself into the run, so the text is not split into two
        // parts.
        if (e == '\\' || e == '{' || e == '}' || e == '>') {
          if (run.empty()) run_pos = epos;
          run += e;
          p += 2;
          continue;
        }
        flush();
        p += 2;
        if (strchr("npwrz", e)) {
          s->text.push_back({TextPart::Control, std::string(1, e), {}, epos});
        } else if (strchr("clostxgfd", e)) {
          if (p >= end || t[p] != '(') {
            Error(epos, std::string("\\") + e + " needs its values in parentheses, for example \\" + e + "(...)");
            return s;
          }
          lex_.Seek(p + 1);
          // The lookahead token belongs to the old position and must be discarded after each Seek.
          have_ = false;
          std::vector<ExprP> args;
          if (!Peek().Is(")")) {
            do args.push_back(ParseExpr());
            while (Accept(","));
          }
          if (!Expect(")")) return s;
          // Expect consumed the ')' without reading further, so this is the first raw byte after
          // it. A Peek before this line would move the lexer past part of the text.
          p = lex_.position();
          // The lexer does not stop at this line's end, so the values could have run on into the
          // next line.
          if (p > end) {
            Error(epos, "the values of a text command must stay on its line");
            return s;
          }
          if (e == 'd') {
            if (args.size() != 1) Error(epos, "\\d takes one value");
            s->text.push_back({TextPart::Value, "d", std::move(args), epos});
          } else {
            s->text.push_back({TextPart::Control, std::string(1, e), std::move(args), epos});
          }
        } else if (e == 'v') {
          // \v("name") or \v("name", 1): a voice, the digit being its loop flag
          lex_.Seek(p);
          have_ = false;
          if (!Expect("(")) return s;
          Token name = Next();
          if (name.kind != Tok::String) {
            Error(name.pos, "\\v takes the voice's name in quotes");
            return s;
          }
          int loop = 0;
          if (Accept(",")) {
            Token l = Next();
            if (l.kind != Tok::Int || l.ival < 0 || l.ival > 9)
              Error(l.pos, "the loop flag of \\v is a digit");
            else
              loop = int(l.ival);
          }
          if (!Expect(")")) return s;
          p = lex_.position();
          // The flag and the name are packed into one string: \v("door", 1) becomes "v1door". The
          // flag must be a single digit, so that the name starts at the third character.
          s->text.push_back({TextPart::Control, "v" + std::to_string(loop) + name.text, {}, epos});
        } else {
          // p is already past the unknown command, so the loop moves on; panic_ makes the caller
          // drop the line.
          Error(epos, std::string("unknown text command \\") + e +
                          " (known: \\n \\p \\w \\r \\z \\c \\f \\l \\o \\s \\t \\x \\g \\v \\d)");
        }
        continue;
      }
      if (c == '{') {
        flush();
        Pos epos{file_, p};
        lex_.Seek(p + 1);
        have_ = false;
        std::vector<ExprP> args;
        args.push_back(ParseExpr());
        if (!Expect("}", "to close the value in the text")) return s;
        p = lex_.position();
        // "{x}" and "\d(x)" produce the same kind of part.
        s->text.push_back({TextPart::Value, "d", std::move(args), epos});
        continue;
      }
      if (run.empty()) run_pos = Pos{file_, p};
      run += c;
      ++p;
    }
    flush();
    // p lies beyond end when a \v or a braced value ran over the line's end. Going back to end
    // would then read those tokens a second time.
    lex_.Seek(std::max(end, p));
    have_ = false;
    return s;
  }

  // ---- expressions
  // Parentheses, blocks and operator chains have limits, so that no input can exhaust the stack.
  static constexpr int kMaxDepth = 200;    // nesting of parentheses, unary operators and statements
  static constexpr int kMaxHeight = 1000;  // height of an expression tree (long operator chains)

  // Records the height of a finished node; a tree that is too high is an error.
  ExprP Done(ExprP e) {
    if (!e) return e;
    int d = 0;
    for (auto& c : e->a)
      if (c) d = std::max(d, c->depth);
    e->depth = d + 1;
    // The recursion limit does not see a chain such as "a + b + c", because ParseBinary builds it
    // in a loop. Each operator still puts the tree so far one level deeper, and later passes that
    // recurse over it would feel that.
    if (e->depth > kMaxHeight) {
      Error(e->pos, "this expression is nested too deeply (split it into several statements)");
      return nullptr;
    }
    return e;
  }

  // Holds a reference to the counter, so the level is released when the scope ends, early returns
  // included.
  struct DepthGuard {
    int& d;
    explicit DepthGuard(int& depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
  };

  ExprP MakeE(EK k, Pos pos) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->pos = pos;
    return e;
  }

  ExprP ParseExpr() { return ParseAssign(); }

  // The right side calls this method again, so "a = b = c" means "a = (b = c)".
  ExprP ParseAssign() {
    // Each pair of parentheses costs two levels, one here and one in ParseUnary. A file-level
    // statement is level 1, so n pairs reach 3 + 2n: 98 pairs give 199 and fit, while the 99th
    // pair goes over 200.
    DepthGuard guard(depth_);
    if (depth_ > kMaxDepth) {
      Error(Peek().pos, "this expression is nested too deeply (split it into several statements)");
      return nullptr;
    }
    ExprP lhs = ParseCond();
    if (!lhs) return nullptr;
    if (IsAssignOp(Peek())) {
      Token o = Next();
      if (lhs->kind != EK::Var && lhs->kind != EK::Index)
        Error(o.pos, "the left side of '" + o.text + "' must be a variable or an array element");
      auto e = MakeE(EK::Assign, o.pos);
      e->op = o.text;
      ExprP rhs = ParseAssign();
      if (!rhs) return nullptr;
      e->a.push_back(std::move(lhs));
      e->a.push_back(std::move(rhs));
      return Done(std::move(e));
    }
    return lhs;
  }

  ExprP ParseCond() {
    ExprP c = ParseBinary(1);
    if (!c) return nullptr;
    if (Peek().Is("?")) {
      Token q = Next();
      auto e = MakeE(EK::Cond, q.pos);
      ExprP a = ParseAssign();
      if (!Expect(":", "in ?:")) return nullptr;
      // Calling ParseCond for the last part makes "a ? b : c ? d : e" group from the right. It
      // stops before "=", so in "a ? b : c = d" the whole conditional becomes the left side and
      // ParseAssign rejects it.
      ExprP b = ParseCond();
      if (!a || !b) return nullptr;
      e->a.push_back(std::move(c));
      e->a.push_back(std::move(a));
      e->a.push_back(std::move(b));
      return Done(std::move(e));
    }
    return c;
  }

  // "%name" right after an operand is the remainder operator followed by a name.
  void SplitPercent() {
    const Token& t = Peek();
    if (t.kind == Tok::Var && t.prefix == '%') {
      // "@n %size" arrives as @n and the single variable token %size. tok_ is rewritten in place
      // as the operator and the lexer goes back to just behind the '%', so that "size" comes next
      // as a plain name. have_ stays true, as the operator is still to be consumed.
      lex_.Seek(t.start + 1);
      tok_.kind = Tok::Punct;
      tok_.text = "%";
      tok_.end = t.start + 1;
    }
  }

  // Reads operators of at least min_prec. With "1 + 2 * 3 - 4", the "+" (9) asks for a right side
  // of level 10, which takes "2 * 3" and stops at "-" (9). The loop then subtracts 4 from that
  // sum.
  ExprP ParseBinary(int min_prec) {
    ExprP lhs = ParseUnary();
    if (!lhs) return nullptr;
    for (;;) {
      // Must come after an operand and before the operator is looked up. In "@a % %b" the second
      // %b is read by ParseUnary and stays a variable.
      SplitPercent();
      int prec = BinaryPrecedence(Peek());
      if (prec < min_prec) return lhs;
      Token o = Next();
      // The +1 makes equal operators group from the left: "a - b - c" is "(a - b) - c".
      ExprP rhs = ParseBinary(prec + 1);
      if (!rhs) return nullptr;
      auto e = MakeE(EK::Binary, o.pos);
      e->op = o.text;
      e->a.push_back(std::move(lhs));
      e->a.push_back(std::move(rhs));
      lhs = Done(std::move(e));
      if (!lhs) return nullptr;
    }
  }

  // A sign applies to the operand with its indices, before binary operators: "-@a[1] * 2" is
  // "(-@a[1]) * 2". A negative number is a Unary node over a positive literal.
  ExprP ParseUnary() {
    DepthGuard guard(depth_);
    if (depth_ > kMaxDepth) {
      Error(Peek().pos, "this expression is nested too deeply (split it into several statements)");
      return nullptr;
    }
    const Token& t = Peek();
    if (t.Is("-") || t.Is("+") || t.Is("!") || t.Is("~")) {
      Token o = Next();
      ExprP x = ParseUnary();
      if (!x) return nullptr;
      auto e = MakeE(EK::Unary, o.pos);
      e->op = o.text;
      e->a.push_back(std::move(x));
      return Done(std::move(e));
    }
    if (t.Is("++") || t.Is("--")) {
      Token o = Next();
      ExprP x = ParseUnary();
      if (!x) return nullptr;
      if (x->kind != EK::Var && x->kind != EK::Index)
        Error(o.pos, "'" + o.text + "' needs a variable or an array element");
      auto e = MakeE(EK::IncDec, o.pos);
      e->op = o.text;
      e->a.push_back(std::move(x));
      return Done(std::move(e));
    }
    return ParsePostfix();
  }

  ExprP ParsePostfix() {
    ExprP x = ParsePrimary();
    if (!x) return nullptr;
    while (Peek().Is("[")) {
      Token b = Next();
      if (x->kind != EK::Var && x->kind != EK::Index) {
        Error(b.pos, "only array variables can be indexed");
        return nullptr;
      }
      // The first index wraps the variable in an Index node and later ones are added to the same
      // node. "@m[1][2]" is one node with the children @m, 1 and 2.
      if (x->kind == EK::Var) {
        auto e = MakeE(EK::Index, x->pos);
        e->a.push_back(std::move(x));
        x = std::move(e);
      }
      ExprP i = ParseExpr();
      if (!i) return nullptr;
      x->a.push_back(std::move(i));
      x = Done(std::move(x));
      if (!x) return nullptr;
      Expect("]");
      // Child 0 is the array itself, so three indices make four children.
      if (x->a.size() > 4) Error(b.pos, "arrays have at most three indices");
    }
    // After the first round x is an IncDec node, so "@x++ ++" is reported in the second.
    while (Peek().Is("++") || Peek().Is("--")) {
      Token o = Next();
      if (x->kind != EK::Var && x->kind != EK::Index)
        Error(o.pos, "'" + o.text + "' needs a variable or an array element");
      auto e = MakeE(EK::IncDec, o.pos);
      e->op = o.text;
      e->post = true;
      e->a.push_back(std::move(x));
      x = Done(std::move(e));
      if (!x) return nullptr;
    }
    return x;
  }

  // Callers have checked for the "(" already. The arguments are added to call->a in order, and the
  // caller checks their number where it matters. A comma before ")" is an error, because a value
  // must follow it.
  bool ParseArgs(Expr* call) {
    Expect("(");
    if (!Peek().Is(")")) {
      do {
        ExprP a = ParseExpr();
        if (!a) return false;
        call->a.push_back(std::move(a));
      } while (Accept(","));
    }
    return Expect(")", "to close the argument list");
  }

  ExprP ParsePrimary() {
    // The token is consumed before it is judged, so a failure here still moves past the offending
    // token.
    Token t = Next();
    switch (t.kind) {
      case Tok::Int: {
        auto e = MakeE(EK::IntLit, t.pos);
        e->ival = t.ival;
        return e;
      }
      case Tok::Float: {
        auto e = MakeE(EK::FloatLit, t.pos);
        e->fval = t.fval;
        return e;
      }
      case Tok::String: {
        auto e = MakeE(EK::StrLit, t.pos);
        e->sval = t.text;
        while (Peek().kind == Tok::String) e->sval += Next().text;  // "a" "b" is "ab"
        return e;
      }
      case Tok::Var: {
        auto e = MakeE(EK::Var, t.pos);
        e->tok = t;
        return e;
      }
      case Tok::Func: {
        if (Peek().Is("(")) {
          auto e = MakeE(EK::Call, t.pos);
          e->tok = t;
          if (!ParseArgs(e.get())) return nullptr;
          return Done(std::move(e));
        }
        // A function name without "(" stands for the function itself and is not a call.
        auto e = MakeE(EK::FuncRef, t.pos);
        e->tok = t;
        return e;
      }
      case Tok::Ident: {
        // Without "(" the type word drops to the keyword check below and is refused.
        if ((t.text == "int" || t.text == "float" || t.text == "string") && Peek().Is("(")) {
          auto e = MakeE(EK::Cast, t.pos);
          e->op = t.text;
          if (!ParseArgs(e.get())) return nullptr;
          if (e->a.size() != 1) Error(t.pos, t.text + "(...) converts exactly one value");
          return Done(std::move(e));
        }
        if (t.text == "hash" && Peek().Is("(")) {
          auto e = MakeE(EK::Hash, t.pos);
          if (!ParseArgs(e.get())) return nullptr;
          if (e->a.size() != 1) Error(t.pos, "hash(...) takes one text");
          return Done(std::move(e));
        }
        if (t.text == "true" || t.text == "false") {
          auto e = MakeE(EK::IntLit, t.pos);
          e->ival = t.text == "true";
          return e;
        }
        // Must stay behind the cast, hash, true and false cases, which are keywords with a meaning
        // in expressions.
        if (IsKeyword(t.text)) {
          Error(t.pos, "'" + t.text + "' cannot be used in an expression");
          return nullptr;
        }
        if (Peek().Is("(")) {
          // A bare name before "(" is a system call, while script functions carry the $ mark and
          // come as Tok::Func. Whether the name exists is not checked here.
          auto e = MakeE(EK::SysCall, t.pos);
          e->tok = t;
          if (!ParseArgs(e.get())) return nullptr;
          return Done(std::move(e));
        }
        auto e = MakeE(EK::Name, t.pos);
        e->tok = t;
        return e;
      }
      case Tok::Punct:
        // Parentheses leave no node behind, so "(@x) = 1" looks the same as "@x = 1" to
        // ParseAssign.
        if (t.text == "(") {
          ExprP e = ParseExpr();
          if (!Expect(")")) return nullptr;
          return e;
        }
        break;
      default:
        break;
    }
    Error(t.pos, "expected a value, found " + Describe(t));
    return nullptr;
  }

  // Normally stands just after tok_. Code that moves it with Seek must put it back, clear have_,
  // or adjust tok_ to match.
  Lexer lex_;
  Diagnostics* diag_;
  SourceFile* file_;
  // The current token while have_ is true; after that it still holds the token just consumed.
  Token tok_;
  // The token consumed last. Expect uses its end to place a missing ';', and Recover uses it to
  // see whether the statement is already over.
  Token last_;
  int depth_ = 0;
  bool have_ = false;
  // Set by Error and cleared only by Recover.
  bool panic_ = false;
};

}  // namespace

// Returns a tree even when there were errors, with broken statements left out, so callers must
// look at diag to learn whether parsing succeeded. The tree and its positions point to file, which
// has to outlive them.
std::unique_ptr<FileAst> ParseFile(SourceFile* file, Diagnostics* diag) {
  Parser p(file, diag);
  return p.ParseAll();
}

}  // namespace vk::vkc
