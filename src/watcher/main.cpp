#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kVersionLine = "norle-watcher 0.6.0";
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::printf("%s\n", kVersionLine);
      return 0;
    }
  }
  std::fprintf(stderr, "%s: the watcher is not built yet\n", kVersionLine);
  return 1;
}
