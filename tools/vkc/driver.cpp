// The compile of a project: loading sources, following include and import lines, writing the object files.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "core/assembler.h"
#include "core/durable_file.h"
#include "core/text.h"
#include "tools/vkc/vkc.h"

namespace vk::vkc {
namespace {

std::string DirOf(const std::string& path) {
  size_t s = path.find_last_of('/');
  return s == std::string::npos ? std::string() : path.substr(0, s);
}

std::string BaseOf(const std::string& path) {
  size_t s = path.find_last_of('/');
  std::string b = s == std::string::npos ? path : path.substr(s + 1);
  size_t d = b.find_last_of('.');
  return d == std::string::npos || d == 0 ? b : b.substr(0, d);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty() || (!name.empty() && name[0] == '/')) return name;
  return dir + "/" + name;
}

// Reads a regular file of sensible size (a device or a directory named by an include is not a source).
bool ReadFile(const std::string& path, std::string* text) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 20)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return !in.bad();
}

// The path with each folder and file name matched without regard to case where the exact one is
// missing (game sources come from systems where names ignore case); the path itself when none fits.
std::string FindIgnoringCase(const std::string& path) {
  std::string out = !path.empty() && path[0] == '/' ? "/" : "";
  size_t pos = out.size();
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    std::string exact = out.empty() || out == "/" ? out + part : out + "/" + part;
    struct stat st;
    if (part == "." || part == ".." || stat(exact.c_str(), &st) == 0) {
      out = exact;
      continue;
    }
    DIR* d = opendir(out.empty() ? "." : out.c_str());
    if (!d) return path;
    std::string match;
    while (dirent* e = readdir(d))
      if (strcasecmp(e->d_name, part.c_str()) == 0) {
        match = e->d_name;
        break;
      }
    closedir(d);
    if (match.empty()) return path;
    out = out.empty() || out == "/" ? out + match : out + "/" + match;
  }
  return out;
}

class Project {
 public:
  Project(const CompileOptions& o, Diagnostics* d, const SourceMap* m) : opt_(o), diag_(d), memory_(m) {}

  // Loads and parses a file once; null (after a message) when it cannot be read.
  FileAst* Load(const std::string& given, const std::string& from_dir, Pos from) {
    // Sources written on Windows separate folders with backslashes.
    std::string name = given;
    for (char& ch : name)
      if (ch == '\\') ch = '/';
    if (name.empty()) {
      diag_->Error(from, "an empty file name");
      return nullptr;
    }
    std::vector<std::string> candidates;
    candidates.push_back(Join(from_dir, name));
    for (const std::string& d : opt_.include_dirs) candidates.push_back(Join(d, name));
    if (from_dir.empty() || name[0] == '/') candidates.push_back(name);
    for (const std::string& c : candidates) {
      auto it = by_path_.find(c);
      if (it != by_path_.end()) return it->second;
      std::string text;
      bool found = false;
      if (memory_) {
        auto m = memory_->find(c);
        if (m != memory_->end()) {
          text = m->second;
          found = true;
        }
      }
      std::string path = c;
      if (!found && !memory_) {  // in-memory projects never read the disk
        found = ReadFile(c, &text);
        if (!found && (path = FindIgnoringCase(c)) != c) found = ReadFile(path, &text);
      }
      if (!found) continue;
      auto file = std::make_unique<SourceFile>();
      file->path = path;
      file->text = std::move(text);
      file->IndexLines();
      auto ast = ParseFile(file.get(), diag_);
      FileAst* raw = ast.get();
      files_.push_back(std::move(file));
      asts_.push_back(std::move(ast));
      by_path_[c] = raw;
      by_path_[path] = raw;
      return raw;
    }
    if (!missing_.insert(candidates[0]).second) return nullptr;  // said once
    if (from.file)
      diag_->Error(from, "cannot find the file " + given);
    else
      diag_->Error(Pos{}, "cannot read " + given + (memory_ ? "" : ": " + UnreadableReason(candidates[0])));
    return nullptr;
  }

  // The shared disassembly with the project's names written where it shows hashes; it assembles
  // to the same bytes, since the assembler hashes those names back.
  std::string Listing(const ObjectFile& obj, const SourceFile& src) {
    std::map<uint32_t, std::string> names;
    for (auto& [n, f] : symbols_.funcs) names[f.hash] = n;
    for (auto& [n, v] : symbols_.vars) names[NameHash(n)] = n;
    std::string text = Disassemble(obj), out;
    for (size_t i = 0; i < text.size();) {
      size_t p = text.find("[0x", i);
      if (p == std::string::npos || p + 12 > text.size() || text[p + 11] != ']') {
        out += text.substr(i, p == std::string::npos ? std::string::npos : p + 1 - i);
        if (p == std::string::npos) break;
        i = p + 1;
        continue;
      }
      uint32_t h = uint32_t(strtoul(text.substr(p + 3, 8).c_str(), nullptr, 16));
      auto it = names.find(h);
      // a variable's scope mark stands before the bracket; a function's name brings its own $
      size_t keep = p;
      std::string name;
      if (it != names.end()) {
        name = it->second;
        if (p > i && (text[p - 1] == '#' || text[p - 1] == '@' || text[p - 1] == '%')) keep = p - 1;
      }
      out += text.substr(i, keep - i);
      out += it != names.end() ? name : text.substr(p, 12);
      i = p + 12;
    }
    // Each line instruction gets its source line as a comment.
    std::istringstream in(out);
    std::string line, annotated;
    while (std::getline(in, line)) {
      size_t l = line.find_first_not_of(' ');
      if (l != std::string::npos && line.compare(l, 5, "line ") == 0) {
        int n = atoi(line.c_str() + l + 5);
        std::string code = src.LineText(n);
        size_t b = code.find_first_not_of(" \t");
        if (b != std::string::npos) line += "  ; " + code.substr(b);
      }
      annotated += line + "\n";
    }
    return annotated;
  }

  // The files whose code a file takes in: its includes and theirs, each once.
  void IncludeClosure(FileAst* f, std::vector<FileAst*>& out, std::set<FileAst*>& seen) {
    for (auto& use : f->uses) {
      if (!use.include) continue;
      FileAst* g = Load(use.path, DirOf(f->file->path), use.pos);
      if (!g || seen.count(g)) continue;
      seen.insert(g);
      IncludeClosure(g, out, seen);  // an included file's own includes come first
      g->file->foreign = true;
      out.push_back(g);
    }
  }

  // Declares a file and everything it includes or imports, each once.
  void DeclareAll(FileAst* f) {
    if (!declared_.insert(f).second) return;
    for (auto& use : f->uses) {
      FileAst* g = Load(use.path, DirOf(f->file->path), use.pos);
      if (g) DeclareAll(g);
    }
    DeclareFile(*f, symbols_, diag_);
  }

  bool Run(std::vector<CompiledFile>* results) {
    std::vector<FileAst*> inputs;
    for (const std::string& in : opt_.inputs) {
      FileAst* f = Load(in, "", Pos{});
      if (f) inputs.push_back(f);
    }
    if (opt_.output.size() > 4 && opt_.output.compare(opt_.output.size() - 4, 4, ".vko") == 0 && opt_.inputs.size() > 1)
      diag_->Error(Pos{}, "an output file name needs a single input; give a directory for several");
    // A directory that is not there is named before the sources are compiled, not after, as a failed write.
    const std::string& dest = opt_.output;
    bool names_file = dest.size() > 4 && dest.compare(dest.size() - 4, 4, ".vko") == 0;
    struct stat st;
    if (!opt_.check_only && !dest.empty() && !names_file && (stat(dest.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      diag_->Error(Pos{}, "the output directory " + dest + " does not exist (a single object is named NAME.vko)");
    // Every file of the project sees the declarations of every other.
    for (FileAst* f : inputs) DeclareAll(f);
    // Syntax errors drop only their statements, so the rest is still checked (nothing is written).
    bool ok = diag_->error_count() == 0;
    for (FileAst* f : inputs) {
      std::vector<FileAst*> inc;
      std::set<FileAst*> seen{f};
      IncludeClosure(f, inc, seen);
      f->file->foreign = false;
      CompiledFile out;
      out.source = f->file->path;
      if (!GenerateObject(*f, inc, symbols_, diag_, &out.object)) {
        ok = false;
        continue;
      }
      // The engine calls $init@GLOBAL of the start file once at start-up, before any other file is loaded.
      std::string base = BaseOf(f->file->path);
      for (char& ch : base) ch = char(tolower(uint8_t(ch)));
      if (base == "start") {
        bool has_init = false;
        for (auto& fn : out.object.functions) has_init = has_init || fn.first == NameHash("$init@GLOBAL");
        if (!has_init)
          diag_->Warning(Pos{f->file, 0}, "the start file defines no $init@GLOBAL, which the engine calls at start-up");
      }
      const std::string& o = opt_.output;
      if (o.size() > 4 && o.compare(o.size() - 4, 4, ".vko") == 0)
        out.output = o;
      else if (!o.empty())
        out.output = Join(o, BaseOf(f->file->path) + ".vko");
      else
        out.output = Join(DirOf(f->file->path), BaseOf(f->file->path) + ".vko");
      if (opt_.list) out.listing = Listing(out.object, *f->file);
      if (results) results->push_back(std::move(out));
    }
    return ok && diag_->error_count() == 0;
  }

 private:
  const CompileOptions& opt_;
  Diagnostics* diag_;
  const SourceMap* memory_;
  std::vector<std::unique_ptr<SourceFile>> files_;
  std::vector<std::unique_ptr<FileAst>> asts_;
  std::map<std::string, FileAst*> by_path_;
  std::set<FileAst*> declared_;
  std::set<std::string> missing_;
  Symbols symbols_;
};

}  // namespace

bool Compile(const CompileOptions& options, Diagnostics* diag, std::vector<CompiledFile>* results,
             const SourceMap* memory) {
  Project p(options, diag, memory);
  std::vector<CompiledFile> local;
  if (!p.Run(&local)) return false;
  if (!options.check_only) {
    for (CompiledFile& f : local) {
      f.object.scrambled = options.scramble;
      std::vector<uint8_t> bytes = WriteObjectFile(f.object);
      // An object file is replaced whole or not at all, so that a failed build never leaves half a script.
      std::string why;
      if (!WriteFileAtomically(f.output, bytes, &why)) {
        diag->Error(Pos{}, "cannot write " + f.output + " (" + why + ")");
        return false;
      }
      if (options.list) {
        std::string path = f.output.substr(0, f.output.size() - 4) + ".vkasm";
        if (!WriteFileAtomically(path, f.listing.data(), f.listing.size(), &why)) {
          diag->Error(Pos{}, "cannot write " + path + " (" + why + ")");
          return false;
        }
      }
    }
  }
  if (results) *results = std::move(local);
  return true;
}

bool CompileText(const std::string& name, const std::string& text, Diagnostics* diag, ObjectFile* out,
                 const SourceMap* others) {
  SourceMap mem;
  if (others) mem = *others;
  mem[name] = text;
  CompileOptions o;
  o.inputs = {name};
  o.check_only = true;
  std::vector<CompiledFile> results;
  Project p(o, diag, &mem);
  if (!p.Run(&results) || results.empty()) return false;
  *out = std::move(results[0].object);
  return true;
}

}  // namespace vk::vkc
