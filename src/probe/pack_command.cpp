/*
 * Turns JSON into packs and packs into JSON for one command. pack_command checks the arguments,
 * then hands the input to write_pack or read_pack, which choose the model type by its letter. Both
 * end in a small adapter that turns a Result into a CommandOutcome, and a failure at either the
 * parsing or the packing step leaves through refused with its own error.
 */
#include "pack_command.h"

#include <utility>

#include "norle/base/error.h"
#include "norle/json/json.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/states/state_json.h"
#include "norle/protocol/wire/pack.h"

namespace norle::probe {
namespace {

using base::Result;

template <class T>
CommandOutcome printed(Result<T> value) {
  if (!value.ok()) return refused(value.error());
  CommandOutcome outcome;
  json::to_compact(*value, outcome.text);
  outcome.text += '\n';
  return outcome;
}

// The bytes go out with no line feed added, so the output can be fed straight back to the read
// verb.
CommandOutcome written(Result<std::string> bytes) {
  if (!bytes.ok()) return refused(bytes.error());
  return {0, std::move(*bytes)};
}

CommandOutcome write_pack(char kind, std::string_view input) {
  switch (kind) {
    case 'F': {
      auto file = json::from_bytes<protocol::FileState>(input);
      if (!file.ok()) return refused(file.error());
      return written(protocol::write_file_pack(*file));
    }
    case 'M': {
      auto manifest = json::from_bytes<protocol::StateManifest>(input);
      if (!manifest.ok()) return refused(manifest.error());
      return written(protocol::write_manifest_pack(manifest->id, manifest->files));
    }
    // This branch means 'S', since pack_command lets only F, M and S through. A new letter needs
    // its own case here and in read_pack, or it would be handled as a workstream state.
    default: {
      auto state = json::from_bytes<protocol::WorkstreamState>(input);
      if (!state.ok()) return refused(state.error());
      return written(protocol::write_state_pack(*state));
    }
  }
}

CommandOutcome read_pack(char kind, std::string_view input) {
  switch (kind) {
    case 'F':
      return printed(protocol::read_file_pack(input));
    case 'M':
      return printed(protocol::read_manifest_pack(input));
    default:
      return printed(protocol::read_state_pack(input));
  }
}

}  // namespace

CommandOutcome pack_command(Args args, std::string_view input) {
  // The count is tested first because args[1] exists only with two arguments. On a one-character
  // kind, find_first_of gives 0 for F, M or S and npos otherwise, so "X" ends with status 2 and no
  // text.
  if (args.size() != 2 || args[1].size() != 1 || args[1].find_first_of("FMS") != 0) return {2, {}};
  const char kind = args[1][0];
  if (args[0] == "write") return write_pack(kind, input);
  if (args[0] == "read") return read_pack(kind, input);
  return {2, {}};
}

int run_pack(Args args) {
  // Standard input is read only when the argument count is right, so a wrong count is refused
  // without waiting for input.
  return print("pack", pack_command(args, args.size() == 2 ? read_stdin() : std::string{}));
}

}  // namespace norle::probe
