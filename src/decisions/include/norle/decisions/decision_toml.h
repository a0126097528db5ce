// The TOML form of a decision record: the file ".norle/decisions/<id>.toml".
//
// The top-level keys follow the fields of DecisionRecord in order: id,
// title, why, alternatives and constraints (left out when empty), status,
// status_note, supersedes, superseded_by (left out when absent), author,
// intent, stitch (left out when absent), created (an RFC 3339 string),
// anchors as "anchors = []" when there are none; then the table [agent]
// (name, model) when present, then one [[anchors]] table per anchor (file,
// symbol, kind, body_hash, sig_hash and shape_hash, the last two left out
// when absent).
#pragma once

#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/decisions/decision_record.h"

namespace norle::decisions {

// The record's TOML document. Fails when a text of the record is not
// valid UTF-8, which TOML cannot hold.
base::Result<std::string> to_toml(const DecisionRecord& record);

// Reads a record file. Absent alternatives, constraints and anchors read
// as empty, absent optional texts and agent as absent; the other keys are
// required; unknown keys are ignored. Fails with the TOML parser's
// message and position, "missing field `<key>`", "invalid type for
// `<key>`: expected <what>", "unknown status `<name>`", "unknown symbol
// kind `<name>`" or the timestamp parser's message for `created`. The
// record is not validated (validate_decision).
base::Result<DecisionRecord> from_toml(std::string_view text);

}  // namespace norle::decisions
