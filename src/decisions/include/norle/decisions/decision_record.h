// Decision records: why code is the way it is, one TOML file per record
// under ".norle/decisions", anchored to symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/time.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/decision_anchor.h"

namespace norle::decisions {

using protocol::Anchor;

enum class Status : std::uint8_t { Active, NeedsReview, Superseded, Stale, Retired };

// "active", "needs_review", "superseded", "stale", "retired".
std::string_view status_name(Status status);
// The status of that name, or none.
std::optional<Status> status_from_name(std::string_view name);

// The agent that made a decision.
struct AgentRef {
  std::string name;
  std::optional<std::string> model;

  static AgentRef from_agent_info(const protocol::AgentInfo& agent);

  friend bool operator==(const AgentRef&, const AgentRef&) = default;
};

// The fields in the order of the keys of a record file.
struct DecisionRecord {
  std::string id;     // "D-" and 4 to 16 lower-case hex digits
  std::string title;  // at most 80 characters
  std::string why;    // at most 240 characters
  std::vector<std::string> alternatives;
  std::vector<std::string> constraints;
  Status status = Status::Active;
  std::optional<std::string> status_note;
  std::optional<std::string> supersedes;     // a decision id
  std::optional<std::string> superseded_by;  // a decision id
  std::string author;
  std::optional<std::string> intent;
  std::optional<std::string> stitch;
  base::Timestamp created;
  std::optional<AgentRef> agent;
  std::vector<Anchor> anchors;

  // An active record with `title` and `why` folded (base::fold_white_space) and
  // every other field empty or absent; fails as validate_decision does.
  static base::Result<DecisionRecord> create(std::string id, std::string_view title,
                                             std::string_view why, std::string author,
                                             base::Timestamp created);

  friend bool operator==(const DecisionRecord&, const DecisionRecord&) = default;
};

// Fails with the first broken rule:
//   "'<id>' is not a decision id (D- followed by hex digits)" unless
//     is_decision_id(id);
//   "a decision needs a title" / "a decision needs a why" when the text is
//     empty after trimming white space;
//   "title is <n> characters; keep it to 80";
//   "why is <n> characters; keep it to 240 (details belong in
//     alternatives/constraints)";
// lengths counted in Unicode scalar values of the untrimmed text.
base::Status validate_decision(const DecisionRecord& record);

// True for "D-" followed by 4 to 16 digits 0-9 or letters a-f.
bool is_decision_id(std::string_view id);

// "D-" and the first n (kept within 4 to 16) hex digits of the plain
// BLAKE3 hash of `seed`.
std::string decision_id_for(std::span<const std::uint8_t> seed, std::size_t n);

// ".norle/decisions/<id>.toml", relative to the checkout root. An id that
// is not a decision id (is_decision_id) fails with the id message of
// validate_decision, so an id from outside never names another file.
base::Result<std::string> decision_path(std::string_view id);

}  // namespace norle::decisions
