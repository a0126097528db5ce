// History actions that follow a suggestion through its life (see
// action_stitches.h for how an action is described).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::actions {

// The four actions here share the `suggestion` id, by which the entries of one suggestion are
// found. They take positions 6 to 9 in Action, in the order of this header.
struct SuggestionCreated {
  std::string workstream;
  base::Uuid suggestion;
  std::string owner;  // who it was made to
  std::vector<SymbolId> symbols;

  friend bool operator==(const SuggestionCreated&, const SuggestionCreated&) = default;
};

template <std::same_as<SuggestionCreated> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // "symbols" is required: a suggestion without symbols must give [], as a missing key is not read
  // as an empty list.
  return alt<A>("suggestion_created", "SuggestionCreated", req("workstream", &A::workstream),
                req("suggestion", &A::suggestion), req("owner", &A::owner),
                req("symbols", &A::symbols));
}

// `changeset` took it in, when recorded.
struct SuggestionAccepted {
  std::string workstream;
  base::Uuid suggestion;
  std::optional<Hash> changeset;
  // Set when the decision was made for someone else. None and an empty string are different
  // values, both in comparison and in the JSON.
  std::optional<std::string> on_behalf_of;
  std::optional<std::string> why;

  friend bool operator==(const SuggestionAccepted&, const SuggestionAccepted&) = default;
};

template <std::same_as<SuggestionAccepted> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // The three optional fields are not written alike. When all are none, "on_behalf_of" and "why"
  // are left out, while "changeset" has no omit_if_none and keeps its place. On reading, any of
  // the three may be missing.
  return alt<A>("suggestion_accepted", "SuggestionAccepted", req("workstream", &A::workstream),
                req("suggestion", &A::suggestion), def("changeset", &A::changeset),
                def("on_behalf_of", &A::on_behalf_of).omit_if_none(),
                def("why", &A::why).omit_if_none());
}

struct SuggestionRejected {
  std::string workstream;
  base::Uuid suggestion;
  // Always present, unlike `why`, which stays optional beside it. The two are separate fields, and
  // neither is filled from the other.
  std::string reason;
  std::optional<std::string> on_behalf_of;
  std::optional<std::string> why;

  friend bool operator==(const SuggestionRejected&, const SuggestionRejected&) = default;
};

template <std::same_as<SuggestionRejected> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("suggestion_rejected", "SuggestionRejected", req("workstream", &A::workstream),
                req("suggestion", &A::suggestion), req("reason", &A::reason),
                def("on_behalf_of", &A::on_behalf_of).omit_if_none(),
                def("why", &A::why).omit_if_none());
}

// The symbols changed under the suggestion.
struct SuggestionStale {
  // Carries both `owner` and `author`, where SuggestionCreated has only the owner, so this entry
  // alone names both sides.
  std::string workstream;
  base::Uuid suggestion;
  std::string owner;
  std::string author;
  std::vector<SymbolId> symbols;

  friend bool operator==(const SuggestionStale&, const SuggestionStale&) = default;
};

template <std::same_as<SuggestionStale> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // None of the fields has a default, so an entry lacking one of them fails to read as this
  // action.
  return alt<A>("suggestion_stale", "SuggestionStale", req("workstream", &A::workstream),
                req("suggestion", &A::suggestion), req("owner", &A::owner),
                req("author", &A::author), req("symbols", &A::symbols));
}

}  // namespace norle::protocol::actions
