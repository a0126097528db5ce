/*
 * Computes hashes, state ids, canonical paths and workstream folder names, and turns each result
 * or refusal into a CommandOutcome. The *_command functions take their input as parameters and do
 * no input or output of their own, so tests can call them directly. The run_* functions wrap them:
 * they read standard input where it is needed and pass the outcome to print, which writes it or
 * shows the usage.
 */
#include "model_commands.h"

#include <cstdio>
#include <utility>

#include "norle/base/error.h"
#include "norle/json/json.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/states/segment_json.h"
#include "norle/protocol/states/state_json.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/repo_path.h"
#include "norle/protocol/values/workstream_name.h"

namespace norle::probe {
namespace {

using protocol::Hash;

// Carries no text; print recognises the status and shows the usage instead.
CommandOutcome bad_arguments() { return {2, {}}; }

void append_hash_line(std::string& out, std::string_view name, const Hash& hash) {
  out += name;
  out += ": ";
  out += hash.to_hex();
  out += '\n';
}

}  // namespace

CommandOutcome refused(const base::Error& error) {
  return {1, "error\n" + error.to_string() + "\n"};
}

// `command` must be a registered name, because the result of find_command is dereferenced without
// a check. The text is written by its size, so zero bytes in it do not cut it short.
int print(std::string_view command, const CommandOutcome& outcome) {
  if (outcome.exit_status == 2) return usage_error(*find_command(command));
  std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout);
  return outcome.exit_status;
}

// An unknown type name is a bad argument (status 2), while JSON that does not read as the named
// type is a refusal (status 1).
CommandOutcome hash_command(Args args, std::string_view input) {
  if (args.size() != 1) return bad_arguments();
  CommandOutcome outcome;
  if (args[0] == "Segment") {
    auto segment = json::from_bytes<protocol::Segment>(input);
    if (!segment.ok()) return refused(segment.error());
    append_hash_line(outcome.text, "body_hash", segment->compute_body_hash());
    append_hash_line(outcome.text, "content_hash", segment->content_hash());
    append_hash_line(outcome.text, "segment_hash", segment->hash());
  } else if (args[0] == "FileState") {
    auto file = json::from_bytes<protocol::FileState>(input);
    if (!file.ok()) return refused(file.error());
    append_hash_line(outcome.text, "file_hash", file->hash());
  } else {
    return bad_arguments();
  }
  return outcome;
}

CommandOutcome state_command(Args args, std::string_view input) {
  if (!args.empty()) return bad_arguments();
  auto files = json::from_bytes<protocol::StateFiles>(input);
  if (!files.ok()) return refused(files.error());
  // Input can be refused at two stages: as JSON above, or here because the files do not fit
  // together, such as a file stored under a key other than its path. An empty object is accepted
  // and has an id.
  auto state = protocol::WorkstreamState::new_checked(std::move(*files));
  if (!state.ok()) return refused(state.error());
  return {0, state->id.to_hex() + "\n"};
}

CommandOutcome path_command(Args args) {
  if (args.size() != 1) return bad_arguments();
  auto key = protocol::canonical_repo_path(args[0]);
  if (!key.ok()) return refused(key.error());
  return {0, *key + "\n"};
}

CommandOutcome workstream_name_command(Args args) {
  if (args.size() != 1) return bad_arguments();
  // The check comes first because the encoding below reports no error of its own. For example,
  // "feature/x.1" passes and becomes "feature%2Fx.1", a single folder name.
  base::Status valid = protocol::check_workstream_name(args[0]);
  if (!valid.ok()) return refused(valid.error());
  return {0, protocol::encode_workstream_dir_name(args[0]) + "\n"};
}

int run_hash(Args args) {
  // The count is checked before standard input is read, so a call without arguments shows the
  // usage at once and does not wait for input. An unknown type name is found after reading, in
  // hash_command.
  if (args.size() != 1) return print("hash", bad_arguments());
  return print("hash", hash_command(args, read_stdin()));
}

int run_state(Args args) {
  // As in run_hash, surplus arguments are turned down before any input is awaited.
  if (!args.empty()) return print("state", bad_arguments());
  return print("state", state_command(args, read_stdin()));
}

int run_path(Args args) { return print("path", path_command(args)); }

int run_workstream_name(Args args) {
  return print("workstream-name", workstream_name_command(args));
}

}  // namespace norle::probe
