// The probe's commands over the model, for checking hashes, state ids and
// the path and workstream-name rules from outside:
//
//   norle-probe hash <Segment|FileState>
//       reads one value of that type as JSON from standard input and prints
//       its hashes, one "<name>: <64 hex>" line each: for a segment
//       "body_hash", "content_hash" and "segment_hash" (all computed from
//       its texts; a stored body_hash is not used), for a file state
//       "file_hash".
//   norle-probe state
//       reads a JSON object from file key to file state from standard input
//       and prints the state id of WorkstreamState::new_checked.
//   norle-probe path <text>
//       prints the canonical file key of <text>.
//   norle-probe workstream-name <text>
//       checks <text> as a new workstream name and prints its encoded
//       folder name.
//
// Each prints its result followed by a line feed (exit status 0); or
// "error" and the exact error text, each followed by a line feed (exit
// status 1): the reading error of the JSON, or the refusal.
#pragma once

#include <string>
#include <string_view>

#include "commands.h"
#include "norle/base/error.h"

namespace norle::probe {

// What a command prints and its exit status; status 2 (bad arguments)
// prints nothing here, the caller prints the usage.
struct CommandOutcome {
  int exit_status = 0;
  std::string text;
};

// Exit status 1 with "error\n<text>\n".
CommandOutcome refused(const base::Error& error);
// Writes the outcome's text to standard output, or the usage of `command`
// to standard error for status 2; returns the exit status.
int print(std::string_view command, const CommandOutcome& outcome);

CommandOutcome hash_command(Args args, std::string_view input);
CommandOutcome state_command(Args args, std::string_view input);
CommandOutcome path_command(Args args);
CommandOutcome workstream_name_command(Args args);

// The same as registered commands: standard input read when needed, the
// text written to standard output, the usage printed for status 2.
int run_hash(Args args);
int run_state(Args args);
int run_path(Args args);
int run_workstream_name(Args args);

}  // namespace norle::probe
