// vkasm: assembles script assembly into a .vko script object file, or disassembles one (-d).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/assembler.h"
#include "core/durable_file.h"

namespace {

// A folder opens like a file but reads as nothing, so it is refused before it could pass for an empty source.
bool ReadFile(const char* path, std::string* out) {
  struct stat st;
  if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  // An empty file inserts no characters, which sets the fail bit of s but leaves its text empty,
  // so the call still succeeds with an empty result.
  s << f.rdbuf();
  *out = s.str();
  return true;
}

// Gives the exit code for misuse; main replaces it with 0 when help was asked for.
int Usage() {
  std::fprintf(stderr,
               "usage: vkasm [-o OUT.vko] FILE.vkasm   assemble (default output: FILE.vko)\n"
               "       vkasm -d FILE.vko [-o OUT]      disassemble (default: standard output)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool disassemble = false;
  const char* in = nullptr;
  const char* out = nullptr;
  // Switches and the input name may come in any order, but only one input is taken. A -o without a
  // value fails the second test and ends as an unknown switch with the usage text.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-d")) disassemble = true;
    else if (!std::strcmp(argv[i], "-o") && i + 1 < argc) out = argv[++i];
    else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) return Usage(), 0;
    else if (argv[i][0] == '-') return Usage();
    else if (!in) in = argv[i];
    else return Usage();
  }
  if (!in) return Usage();
  std::string data;
  if (!ReadFile(in, &data)) {
    std::fprintf(stderr, "vkasm: cannot read %s: %s\n", in, vk::UnreadableReason(in).c_str());
    return 1;
  }
  if (disassemble) {
    vk::ObjectFile obj;
    std::string error;
    if (!vk::ReadObjectFile(reinterpret_cast<const uint8_t*>(data.data()), data.size(), obj, &error)) {
      std::fprintf(stderr, "vkasm: %s: not a script object file (%s)\n", in, error.c_str());
      return 1;
    }
    std::string text = vk::Disassemble(obj);
    if (!out) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    std::string why;
    if (!vk::WriteFileAtomically(out, text.data(), text.size(), &why)) {
      std::fprintf(stderr, "vkasm: cannot write %s (%s)\n", out, why.c_str());
      return 1;
    }
    return 0;
  }
  std::vector<uint8_t> image;
  std::string error;
  if (!vk::AssembleImage(data, &image, &error)) {
    std::fprintf(stderr, "%s: %s\n", in, error.c_str());
    return 1;
  }
  std::string target = out ? out : std::string(in);
  // Only a dot after the last slash starts an extension: a/start.vkasm becomes a/start.vko, while
  // in dir.v2/start the dot at 3 lies before the slash at 6, so nothing is cut and the result is
  // dir.v2/start.vko.
  if (!out) {
    size_t dot = target.find_last_of('.');
    size_t slash = target.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) target.resize(dot);
    target += ".vko";
  }
  // The target is written only after assembly has succeeded, so a source with errors does not
  // touch an existing object file.
  std::string why;
  if (!vk::WriteFileAtomically(target, image, &why)) {
    std::fprintf(stderr, "vkasm: cannot write %s (%s)\n", target.c_str(), why.c_str());
    return 1;
  }
  return 0;
}
