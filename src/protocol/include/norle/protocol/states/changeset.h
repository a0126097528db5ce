// Changesets: one change to a workstream, identified by the hash of its
// canonical bytes; and the legacy five-field record they replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/redaction.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// The bytes that start every changeset's canonical form.
inline constexpr std::string_view kChangesetIdPrefix = "norle/changeset/v2\n";

struct Changeset {
  Hash id;               // BLAKE3 of the canonical bytes (kept through a purge)
  base::Uuid change_id;  // the change's lasting identity; not hashed
  Hash base_head;        // the head it was made against; all zeros for none
  std::string author;
  std::optional<AgentInfo> agent;  // the agent that acted for the author
  std::string intent;
  std::optional<std::string> why;
  base::Timestamp created_at;
  std::vector<Operation> ops;  // in the order they apply
  std::optional<Redaction> redaction;

  // What a new changeset is made of. Callers that carry a change onto
  // another base pass the change_id and created_at of the one they start
  // from.
  // Fields left out of a designated initializer are empty or absent.
  struct Fields {
    base::Uuid change_id{};
    Hash base_head{};
    std::string author{};
    std::optional<AgentInfo> agent{};
    std::string intent{};
    std::optional<std::string> why{};
    base::Timestamp created_at{};
    std::vector<Operation> ops{};
  };

  // The changeset of `fields`, without redaction, its id computed.
  static Changeset create(Fields fields);

  // kChangesetIdPrefix followed by the canonical JSON of the object
  // {"agent", "author", "base_head", "created_at", "intent", "ops", "why"}:
  // the operations in their written form with "seen_hash" removed from
  // every operation's fields, an absent agent or why as null, created_at
  // as Timestamp::to_rfc3339. The id, change_id and redaction take no part.
  std::string canonical_bytes() const;

  // The plain BLAKE3 hash of canonical_bytes().
  Hash compute_id() const;

  // True when compute_id() equals `id`, or equals the hash of the
  // redaction the changeset carries.
  bool id_matches() const;

  friend bool operator==(const Changeset&, const Changeset&) = default;
};

// The keys in field order. Written: "agent" and "why" as null when absent,
// "redaction" left out when absent. Read: id, change_id, base_head,
// author, intent, created_at and ops required; agent, why and redaction
// absent when missing or null, also at the end of the array form.
template <std::same_as<Changeset> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("Changeset", req("id", &C::id), req("change_id", &C::change_id),
                   req("base_head", &C::base_head), req("author", &C::author),
                   def("agent", &C::agent), req("intent", &C::intent), def("why", &C::why),
                   req("created_at", &C::created_at), req("ops", &C::ops),
                   def("redaction", &C::redaction).omit_if_none());
}
NORLE_JSON_DECLARE(Changeset);

// A changeset record of the legacy layout, which only the layout migration
// reads: its `id` is what became the change_id.
struct LegacyChangeset {
  base::Uuid id;
  std::string author;
  std::string intent;
  base::Timestamp created_at;
  std::vector<Operation> ops;

  friend bool operator==(const LegacyChangeset&, const LegacyChangeset&) = default;
};

// Five required keys; its errors say "struct Changeset".
template <std::same_as<LegacyChangeset> L>
constexpr auto describe(json::Tag<L>) {
  using namespace json::schema;
  return record<L>("LegacyChangeset", req("id", &L::id), req("author", &L::author),
                   req("intent", &L::intent), req("created_at", &L::created_at),
                   req("ops", &L::ops))
      .error_name("Changeset");
}
NORLE_JSON_DECLARE(LegacyChangeset);

// A stored changeset record in either layout.
using StoredChangeset = std::variant<Changeset, LegacyChangeset>;

// A current changeset unchanged (its id not recomputed); a legacy one as a
// changeset whose change_id is the legacy id, with the all-zero base head,
// no agent, why or redaction, and its id computed.
Changeset upgrade_legacy_changeset(StoredChangeset record);

// Reads the bytes of a stored changeset file, parsed whole as a generic
// value (a repeated key keeps its last value): an object holding the key
// "change_id" is read as a Changeset, anything else as a LegacyChangeset.
// Fails with the reading error of that one form.
base::Result<StoredChangeset> read_changeset_json(std::string_view bytes);

}  // namespace norle::protocol
