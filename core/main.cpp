// Entry point of the engine executable.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("velkan 0.1.0\n");
      return 0;
    }
  std::fprintf(stderr, "velkan: start-up is not built yet\n");
  return 255;
}
