/*
 * Holds the table of the probe's commands, finds them by name and provides what they share:
 * reading standard input whole and printing a usage line. It also implements the json command,
 * which picks an entry by type name and lets that entry read the input.
 */
#include "commands.h"

#include <cstdio>
#include <iostream>
#include <iterator>

#include "changeset_command.h"
#include "engine_commands.h"
#include "model_commands.h"
#include "oplog_command.h"
#include "pack_command.h"
#include "probe.h"
#include "segment_command.h"
#include "store_command.h"

namespace norle::probe {

namespace {

// run_json and run_changeset dereference the result of find_command for their own names, so a name
// changed here must change there too.
constexpr Command kCommands[] = {
    {"json", "<Type> <text|buffered|value>", &run_json},
    {"changeset", "", &run_changeset},
    {"hash", "<Segment|FileState>", &run_hash},
    {"state", "", &run_state},
    {"path", "<text>", &run_path},
    {"workstream-name", "<text>", &run_workstream_name},
    {"pack", "<write|read> <F|M|S>", &run_pack},
    {"segment", "<path-in-repo> [previous-state-file]", &run_segment},
    {"diff", "", &run_diff},
    {"apply", "", &run_apply},
    {"carry", "", &run_carry},
    {"change-request-id", "", &run_change_request_id},
    {"oplog", "<verify|append> <checkout>", &run_oplog},
    {"store", "verify <checkout>", &run_store},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const Command& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

std::string read_stdin() {
  return std::string{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
}

int usage_error(const Command& command) {
  // A string_view need not end in a NUL, so its length is passed as the precision.
  std::fprintf(stderr, "usage: norle-probe %.*s %.*s\n", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

int run_json(Args args) {
  const Command& self = *find_command("json");
  Path path;
  // Null for a wrong number of arguments as well as for an unknown type, so args is indexed only
  // when it has two words.
  const Entry* type = args.size() == 2 ? find_entry(args[0]) : nullptr;
  if (type == nullptr || !parse_path(args[1], path)) {
    usage_error(self);
    std::fputs("types:", stderr);
    for (const Entry& e : entries())
      std::fprintf(stderr, " %.*s", static_cast<int>(e.name.size()), e.name.data());
    std::fputs("\n", stderr);
    return 2;
  }
  // Standard input is read only once the arguments are accepted, so a bad command line does not
  // wait for input.
  const Report report = type->read(path, read_stdin());
  std::fwrite(report.text.data(), 1, report.text.size(), stdout);
  return report.ok ? 0 : 1;
}

}  // namespace norle::probe
