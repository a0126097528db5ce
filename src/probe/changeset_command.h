// norle-probe changeset: the canonical bytes and the id of a changeset
// read as JSON from standard input.
#pragma once

#include <string_view>

#include "commands.h"
#include "probe.h"

namespace norle::probe {

// Reads `input` as a changeset's JSON text. On success the report is the
// line "canonical:", the canonical bytes exactly as hashed followed by a
// line feed, "id: " and the computed id's 64 hex digits, and "id_matches: "
// with true or false, each line ending in a line feed. On failure it is
// "error" and the reading error, each followed by a line feed.
Report changeset_report(std::string_view input);

// `norle-probe changeset`: the report on standard input, exit status 0 or
// 1; any argument is a bad command line (status 2).
int run_changeset(Args args);

}  // namespace norle::probe
