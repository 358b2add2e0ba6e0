// vkc: the script compiler's command line (sources in, object files out).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/vkc/vkc.h"

namespace {

// Turns the command line into one CompileOptions and hands it to Compile, which does the real work
// and counts its errors in diag. The arguments are read once, from left to right. --help,
// --version or a wrong option ends the run on the spot, before later arguments are looked at.
const char kHelp[] =
    "usage: vkc [options] FILE.vks...\n"
    "Compiles script sources (UTF-8) into script object files (.vko).\n"
    "All files named together form one project: each sees the functions,\n"
    "variables and constants declared in the others.\n"
    "\n"
    "options:\n"
    "  -o PATH      write the objects into the directory PATH, or, for a single\n"
    "               source, into the file PATH when it ends in .vko\n"
    "               (default: beside each source)\n"
    "  -I DIR       look for include and import files in DIR as well\n"
    "  --check      check the sources only; write nothing\n"
    "  --scramble   write scrambled objects (VelkanObjX1.000) instead of plain ones\n"
    "  --list       also write NAME.vkasm beside each object: its disassembly, with the\n"
    "               names of functions and variables (vkasm assembles it to the same bytes)\n"
    "  --help       show this text\n"
    "  --version    show the compiler's version\n"
    "\n"
    "Messages name the file, line and column, show the line and mark the place.\n"
    "The exit status is 0 when every file compiled, 1 after an error, 2 for a\n"
    "wrong command line. The language is described in docs/language.md.\n";

}  // namespace

int main(int argc, char** argv) {
  vk::vkc::CompileOptions options;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(kHelp, stdout);
      return 0;
    }
    if (!strcmp(a, "--version")) {
      puts("vkc 1.0 (object format VelkanObjV1.000)");
      return 0;
    }
    if (!strcmp(a, "--check")) {
      options.check_only = true;
    } else if (!strcmp(a, "--scramble")) {
      options.scramble = true;
    } else if (!strcmp(a, "--list")) {
      options.list = true;
    } else if (!strcmp(a, "-o") || !strcmp(a, "-I")) {
      // Both options take the next argument whatever it looks like, so "-o --list" names an output
      // called --list. The ++i makes the loop step over that value. A repeated -o replaces the
      // earlier path, while a repeated -I adds another directory.
      if (i + 1 >= argc) {
        fprintf(stderr, "vkc: %s needs a value\n", a);
        return 2;
      }
      (a[1] == 'o' ? options.output : options.include_dirs.emplace_back()) = argv[++i];
    } else if (!strncmp(a, "-I", 2) && a[2]) {
      // "-Iinc" gives "inc"; a bare "-I" was already taken by the branch above.
      options.include_dirs.push_back(a + 2);
    } else if (a[0] == '-' && a[1]) {
      // A lone "-" does not get here, because its a[1] is the terminating zero; it is taken as a
      // source name.
      fprintf(stderr, "vkc: unknown option %s (see vkc --help)\n", a);
      return 2;
    } else {
      options.inputs.push_back(a);
    }
  }
  // "vkc --check" alone ends here too, since options without a source leave inputs empty.
  if (options.inputs.empty()) {
    fputs("vkc: no source files (see vkc --help)\n", stderr);
    return 2;
  }
  vk::vkc::Diagnostics diag;
  std::vector<vk::vkc::CompiledFile> results;
  if (!vk::vkc::Compile(options, &diag, &results)) {
    fprintf(stderr, "vkc: %d error%s\n", diag.error_count(), diag.error_count() == 1 ? "" : "s");
    return 1;
  }
  return 0;
}
