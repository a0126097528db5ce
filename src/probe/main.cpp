// norle-probe json <Type> <text|buffered|value>
//
// Reads one JSON document from standard input as <Type> on that reading
// path. Prints "ok", the diagnostic text and the compact and pretty JSON
// written back (exit status 0), or "error" and the error text (exit status
// 1). A bad command line exits with status 2.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "probe.h"

int main(int argc, char** argv) {
  using namespace norle::probe;
  Path path;
  const Entry* type = argc == 4 ? find_entry(argv[2]) : nullptr;
  if (argc != 4 || std::string_view(argv[1]) != "json" || type == nullptr ||
      !parse_path(argv[3], path)) {
    std::fputs("usage: norle-probe json <Type> <text|buffered|value>\ntypes:", stderr);
    for (const Entry& e : entries()) std::fprintf(stderr, " %.*s", static_cast<int>(e.name.size()), e.name.data());
    std::fputs("\n", stderr);
    return 2;
  }
  std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const Report report = type->read(path, input);
  std::fwrite(report.text.data(), 1, report.text.size(), stdout);
  return report.ok ? 0 : 1;
}
