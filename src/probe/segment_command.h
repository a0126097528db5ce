// norle-probe segment <path-in-repo> [previous-state-file]
//
// Segments the file text read from standard input as the file at
// <path-in-repo> and prints its tree (format_segment_tree: path, status and
// one line per segment). [previous-state-file] names a file holding the
// file's previous state as JSON, offered for reuse. A previous state that
// cannot be read prints "error" and the error text (exit status 1).
#pragma once

#include <string_view>

#include "commands.h"
#include "model_commands.h"

namespace norle::probe {

// `previous_json` is the previous state's JSON text, or null for none.
CommandOutcome segment_command(std::string_view path, std::string_view content,
                               const std::string* previous_json);
int run_segment(Args args);

}  // namespace norle::probe
