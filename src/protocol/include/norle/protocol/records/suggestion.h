// Suggestions: operations proposed to the owner of the symbols they
// change, and the server's record of one.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/rejection.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// Tagged by "state": {"state": "pending"}, {"state": "rejected", "reason": ...}.
struct SuggestionState {
  struct Pending {
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  struct Accepted {
    friend bool operator==(const Accepted&, const Accepted&) = default;
  };
  struct Rejected {
    std::string reason;
    friend bool operator==(const Rejected&, const Rejected&) = default;
  };
  struct Stale {
    friend bool operator==(const Stale&, const Stale&) = default;
  };
  std::variant<Pending, Accepted, Rejected, Stale> v;

  friend bool operator==(const SuggestionState&, const SuggestionState&) = default;
};

template <std::same_as<SuggestionState> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return tagged<S>(
      "SuggestionState", "state", unit_alt<typename S::Pending>("pending", "Pending"),
      unit_alt<typename S::Accepted>("accepted", "Accepted"),
      alt<typename S::Rejected>("rejected", "Rejected", req("reason", &S::Rejected::reason)),
      unit_alt<typename S::Stale>("stale", "Stale"));
}
NORLE_JSON_DECLARE(SuggestionState);

struct Suggestion {
  base::Uuid id;
  std::string workstream;
  std::string author;
  // The owner of the symbols it would change, who decides on it.
  std::string owner;
  std::vector<Operation> ops;
  std::string intent;
  std::string why;
  std::optional<std::string> tests_run;
  std::optional<base::Uuid> group_id;
  SuggestionState state;
  base::Timestamp created_at;

  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// Every key written, tests_run and group_id as null when absent (and read
// as absent when missing or null); the others required. It stands only
// flattened into its record, so it has no array form.
template <std::same_as<Suggestion> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("Suggestion", req("id", &S::id), req("workstream", &S::workstream),
                   req("author", &S::author), req("owner", &S::owner), req("ops", &S::ops),
                   req("intent", &S::intent), req("why", &S::why), def("tests_run", &S::tests_run),
                   def("group_id", &S::group_id), req("state", &S::state),
                   req("created_at", &S::created_at))
      .object_only();
}
NORLE_JSON_DECLARE(Suggestion);

// A suggestion with the server's bookkeeping around it.
struct SuggestionRecord {
  Suggestion suggestion;
  Hash base_head;  // the head it was made against
  std::optional<Hash> source_changeset;
  std::optional<AgentInfo> agent;
  // The changeset it was norled as, once accepted.
  std::optional<Hash> norled;
  std::optional<base::Timestamp> resolved_at;
  std::optional<std::string> resolver;
  std::optional<ClashNote> clash;
  bool author_points = false;

  friend bool operator==(const SuggestionRecord&, const SuggestionRecord&) = default;
};

// One object: the suggestion's keys first, then the record's own. Only
// "base_head" of its own is required, and it is checked before the
// suggestion's keys; the others are left out when absent (author_points
// when false). Objects only; keys that neither claims are dropped.
template <std::same_as<SuggestionRecord> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return record<R>(
      "SuggestionRecord", flatten("suggestion", &R::suggestion), req("base_head", &R::base_head),
      def("source_changeset", &R::source_changeset).omit_if_none(),
      def("agent", &R::agent).omit_if_none(), def("norled", &R::norled).omit_if_none(),
      def("resolved_at", &R::resolved_at).omit_if_none(),
      def("resolver", &R::resolver).omit_if_none(), def("clash", &R::clash).omit_if_none(),
      def("author_points", &R::author_points).omit_if_false());
}
NORLE_JSON_DECLARE(SuggestionRecord);

}  // namespace norle::protocol
