// vkarc: the game maker's archiver; creates, lists, extracts and checks .arc files.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "resources/archive.h"
#include "resources/mount.h"

namespace {

using namespace vk;

// The usage text: on standard output when asked for with --help, else on standard error as a mistake.
int Usage(FILE* to = stderr) {
  std::fprintf(
      to,
      "usage: vkarc create [-1|-2] OUT.arc FILE...   store files under the hash of their lower-cased names\n"
      "       vkarc list ARC [NAME...] [--names FILE] hash, offset and size of each entry (with matching names)\n"
      "       vkarc extract ARC [NAME...] -o DIR     write the named entries (all, by hash, without names)\n"
      "       vkarc check ARC                        exit 0 when the archive opens, 1 when it is damaged\n");
  // Misuse gives 2, which keeps it apart from the 1 a command returns when its work fails.
  return to == stdout ? 0 : 2;
}

// The name of a file as the engine hashes it: its own name without folders.
std::string BaseOf(const std::string& arg) { return std::filesystem::path(arg).filename().string(); }

// Opens the archive for the list, extract and check commands. An empty table.damage after a
// failure means the file could not be opened; otherwise it holds what is wrong inside the file,
// and the message follows that difference.
bool Load(const std::string& path, ArchiveTable& table) {
  if (ReadArchiveFile(path, table)) return true;
  if (table.damage.empty())
    std::fprintf(stderr, "vkarc: cannot open %s\n", path.c_str());
  else
    std::fprintf(stderr, "vkarc: %s is damaged: %s\n", path.c_str(), table.damage.c_str());
  return false;
}

// args is a copy, so the version switch can be cut off the front; OUT is then args[0] whether or
// not a version was given.
int Create(std::vector<std::string> args) {
  int version = 2;
  if (!args.empty() && (args[0] == "-1" || args[0] == "-2")) {
    version = args[0][1] - '0';
    args.erase(args.begin());
  }
  if (args.size() < 2) return Usage();
  std::string out = args[0];
  std::vector<ArcSource> sources;
  std::map<uint32_t, std::string> names;
  for (size_t i = 1; i < args.size(); ++i) {
    std::ifstream in(args[i], std::ios::binary);
    if (!in || std::filesystem::is_directory(args[i])) {
      std::fprintf(stderr, "vkarc: cannot read %s: %s\n", args[i].c_str(), UnreadableReason(args[i]).c_str());
      return 1;
    }
    std::string base = BaseOf(args[i]);
    uint32_t hash = DiskNameHash(base);
    // Maps each hash to the path first seen with it. Folders are not part of the hash, so a/x.png
    // and b/x.png clash here. The command stops before WriteArchive is called.
    auto [it, fresh] = names.emplace(hash, args[i]);
    if (!fresh) {
      std::fprintf(stderr, "vkarc: %s and %s have the same name hash %08x\n", it->second.c_str(), args[i].c_str(),
                   hash);
      return 1;
    }
    sources.push_back({hash, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::string error = WriteArchive(out, version, std::move(sources));
  if (!error.empty()) {
    std::fprintf(stderr, "vkarc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int List(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  ArchiveTable table;
  if (!Load(args[0], table)) return 1;
  // emplace keeps the first name given for a hash, so a later name with the same hash changes
  // nothing. Names that match no entry are passed over without a message.
  std::map<uint32_t, std::string> names;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--names") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "vkarc: --names needs a file of names\n");
        return Usage();
      }
      std::ifstream list(args[++i]);
      if (!list) {
        std::fprintf(stderr, "vkarc: cannot read %s: %s\n", args[i].c_str(), UnreadableReason(args[i]).c_str());
        return 1;
      }
      // A list saved with CRLF line ends leaves a CR on the line, and that or a trailing space
      // would change the hash.
      for (std::string line; std::getline(list, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) names.emplace(DiskNameHash(BaseOf(line)), BaseOf(line));
      }
      continue;
    }
    names.emplace(DiskNameHash(BaseOf(args[i])), BaseOf(args[i]));
  }
  std::printf("version %d, %zu entries\n", table.version, table.entries.size());
  for (const ArcEntry& e : table.entries) {
    auto it = names.find(e.hash);
    std::printf("%08x %10u %10u%s%s\n", e.hash, e.offset, e.size, it == names.end() ? "" : " ",
                it == names.end() ? "" : it->second.c_str());
  }
  return 0;
}

int Extract(std::vector<std::string> args) {
  std::string dir;
  // The first -o with a value after it is taken out together with that value, wherever it stands,
  // so the archive is args[0] and the names follow it. A lone -o at the very end stays in args,
  // dir stays empty and the usage text is shown.
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == "-o" && i + 1 < args.size()) {
      dir = args[i + 1];
      args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
      break;
    }
  if (args.empty() || dir.empty()) return Usage();
  ArchiveTable table;
  if (!Load(args[0], table)) return 1;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Named entries go out under their names; without names every entry goes out under its hash.
  std::vector<std::pair<const ArcEntry*, std::string>> wanted;
  if (args.size() == 1) {
    // wanted holds pointers into table.entries, so the table must stay unchanged until the loop
    // that writes the files is done.
    for (const ArcEntry& e : table.entries) {
      // Eight hex digits, .bin and the final NUL take 13 of the 16 bytes.
      char name[16];
      std::snprintf(name, sizeof name, "%08x.bin", e.hash);
      wanted.push_back({&e, name});
    }
  }
  // A name that is not found or an entry that fails to extract sets this to 1, but the remaining
  // entries are still tried.
  int status = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string base = BaseOf(args[i]);
    const ArcEntry* e = FindArcEntry(table.entries, DiskNameHash(base));
    if (!e) {
      std::fprintf(stderr, "vkarc: %s is not in %s\n", base.c_str(), args[0].c_str());
      status = 1;
      continue;
    }
    wanted.push_back({e, base});
  }
  for (auto& [e, name] : wanted) {
    // Through the checked writer, so that a failure leaves an older file of the name as it was.
    std::string out_path = (std::filesystem::path(dir) / name).string();
    std::string why;
    if (!ExtractArcEntry(args[0], *e, out_path, &why)) {
      std::fprintf(stderr, "vkarc: %s\n", why.c_str());
      status = 1;
    }
  }
  return status;
}

int Check(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  ArchiveTable table;
  if (!Load(args[0], table)) return 1;
  std::printf("%s: version %d, %zu entries, %llu bytes\n", args[0].c_str(), table.version, table.entries.size(),
              (unsigned long long)table.data_end);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h") return Usage(stdout);
  // The command word is left out, so a command finds its own first argument at args[0].
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "create") return Create(args);
  if (cmd == "list") return List(args);
  if (cmd == "extract") return Extract(args);
  if (cmd == "check") return Check(args);
  return Usage();
}
