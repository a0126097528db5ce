// norle-probe <command> <arguments>: test tool over the model and the JSON
// mechanism; the commands are listed in commands.cpp.
//
//   norle-probe json <Type> <text|buffered|value>
//     Reads one JSON document from standard input as <Type> on that reading
//     path. Prints "ok", the diagnostic text and the compact and pretty JSON
//     written back (exit status 0), or "error" and the error text (exit
//     status 1).
//
// A bad command line exits with status 2.
#include <cstdio>
#include <string_view>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  using namespace norle::probe;
  const Command* command = argc >= 2 ? find_command(argv[1]) : nullptr;
  if (command == nullptr) {
    for (const Command& c : commands()) {
      std::fprintf(stderr, "usage: norle-probe %.*s %.*s\n", static_cast<int>(c.name.size()),
                   c.name.data(), static_cast<int>(c.usage.size()), c.usage.data());
    }
    return 2;
  }
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  return command->run(args);
}
