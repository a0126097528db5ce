// The probe's commands over the change engine. Each reads one JSON object
// from standard input, works on a scratch object store that it removes
// afterwards, and prints "ok" and its result (exit status 0), or "error"
// and the exact error text (exit status 1), each followed by a line feed:
//
//   norle-probe diff
//       {"before": {"<path>": "<text>", ...}, "after": {...}}: both sides
//       segmented as their paths; prints the operations of diff_states
//       from the state of "before" to the contents of "after" as a compact
//       JSON array.
//   norle-probe apply
//       {"files": {"<path>": "<text>", ...}, "ops": [<operation>, ...]}:
//       prints the files of apply_ops over the state of "files" as a
//       compact JSON object of path to text, a file held as a blob as the
//       blob's hash.
//   norle-probe carry
//       {"base": {files}, "ours": {files}, "theirs": {files}}: the states of
//       "ours" and "theirs" built on that of "base"; the operations of the
//       diff from base to ours carried onto theirs. Prints the outcome as
//       {"carried": [{"op_index", "op"}, ...], "settled": [<note>, ...],
//       "conflicts": [<note>, ...]} on one line, then the files of the
//       carried operations applied to theirs as `apply` prints them (or
//       "error" and the text of applying).
//   norle-probe change-request-id
//       {"symbol", "base", "this_side", "other_side"} (the versions as
//       SymbolVersion) and an optional "workstream": prints the id of the
//       change request, the server's form when a workstream is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "model_commands.h"
#include "norle/engine/carry.h"
#include "norle/engine/state_build.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/symbol_version.h"

namespace norle::probe {

// The input of `norle-probe diff`.
struct DiffInput {
  engine::Contents before;
  engine::Contents after;
  friend bool operator==(const DiffInput&, const DiffInput&) = default;
};

constexpr auto describe(json::Tag<DiffInput>) {
  using namespace json::schema;
  return record<DiffInput>("DiffInput", req("before", &DiffInput::before),
                           req("after", &DiffInput::after));
}
NORLE_JSON_DECLARE(DiffInput);

// The input of `norle-probe apply`.
struct ApplyInput {
  engine::Contents files;
  std::vector<protocol::Operation> ops;
  friend bool operator==(const ApplyInput&, const ApplyInput&) = default;
};

constexpr auto describe(json::Tag<ApplyInput>) {
  using namespace json::schema;
  return record<ApplyInput>("ApplyInput", req("files", &ApplyInput::files),
                            req("ops", &ApplyInput::ops));
}
NORLE_JSON_DECLARE(ApplyInput);

// The input of `norle-probe carry`.
struct CarryInput {
  engine::Contents base;
  engine::Contents ours;
  engine::Contents theirs;
  friend bool operator==(const CarryInput&, const CarryInput&) = default;
};

constexpr auto describe(json::Tag<CarryInput>) {
  using namespace json::schema;
  return record<CarryInput>("CarryInput", req("base", &CarryInput::base),
                            req("ours", &CarryInput::ours), req("theirs", &CarryInput::theirs));
}
NORLE_JSON_DECLARE(CarryInput);

// The input of `norle-probe change-request-id`.
struct ChangeRequestIdInput {
  protocol::SymbolId symbol;
  protocol::SymbolVersion base;
  protocol::SymbolVersion this_side;
  protocol::SymbolVersion other_side;
  std::optional<std::string> workstream;
  friend bool operator==(const ChangeRequestIdInput&, const ChangeRequestIdInput&) = default;
};

template <std::same_as<ChangeRequestIdInput> I>
constexpr auto describe(json::Tag<I>) {
  using namespace json::schema;
  return record<I>("ChangeRequestIdInput", req("symbol", &I::symbol), req("base", &I::base),
                   req("this_side", &I::this_side), req("other_side", &I::other_side),
                   def("workstream", &I::workstream));
}
NORLE_JSON_DECLARE(ChangeRequestIdInput);

// A carried operation with the position of the operation it came from.
struct CarriedEntry {
  std::uint64_t op_index = 0;
  protocol::Operation op;
  friend bool operator==(const CarriedEntry&, const CarriedEntry&) = default;
};

constexpr auto describe(json::Tag<CarriedEntry>) {
  using namespace json::schema;
  return record<CarriedEntry>("CarriedEntry", req("op_index", &CarriedEntry::op_index),
                              req("op", &CarriedEntry::op));
}
NORLE_JSON_DECLARE(CarriedEntry);

// What `norle-probe carry` prints of a carry outcome.
struct CarryReport {
  std::vector<CarriedEntry> carried;
  std::vector<engine::SettledNote> settled;
  std::vector<engine::ConflictNote> conflicts;
  friend bool operator==(const CarryReport&, const CarryReport&) = default;
};

constexpr auto describe(json::Tag<CarryReport>) {
  using namespace json::schema;
  return record<CarryReport>("CarryReport", req("carried", &CarryReport::carried),
                             req("settled", &CarryReport::settled),
                             req("conflicts", &CarryReport::conflicts));
}
NORLE_JSON_DECLARE(CarryReport);

CommandOutcome diff_command(std::string_view input);
CommandOutcome apply_command(std::string_view input);
CommandOutcome carry_command(std::string_view input);
CommandOutcome change_request_id_command(std::string_view input);

int run_diff(Args args);
int run_apply(Args args);
int run_carry(Args args);
int run_change_request_id(Args args);

}  // namespace norle::probe
