// History actions about change requests, resolution points, reverts and
// undos (see action_stitches.h for how an action is described).
#pragma once

#include <optional>
#include <string>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/resolution.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::actions {

// `change_request` is the id that ChangeRequestResolved carries too, which lets a reader pair the
// opening with its end.
struct ChangeRequestOpened {
  std::string workstream;
  base::Uuid change_request;
  SymbolId symbol;

  friend bool operator==(const ChangeRequestOpened&, const ChangeRequestOpened&) = default;
};

// The order of the structs in this header is not the protocol's. In Action, this one has position
// 10, the resolution points take 11 to 13, and ChangeRequestResolved, declared next here, has 14.
template <std::same_as<ChangeRequestOpened> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("change_request_opened", "ChangeRequestOpened", req("workstream", &A::workstream),
                req("change_request", &A::change_request), req("symbol", &A::symbol));
}

// `changeset` carried the resolution, when there was one.
struct ChangeRequestResolved {
  std::string workstream;
  base::Uuid change_request;
  SymbolId symbol;
  // A default-constructed choice holds the first alternative of ResolutionChoice, this side, so
  // code that builds the record has to set it.
  ResolutionChoice choice;
  std::optional<Hash> changeset;

  friend bool operator==(const ChangeRequestResolved&, const ChangeRequestResolved&) = default;
};

template <std::same_as<ChangeRequestResolved> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // "choice" holds the whole external form, such as "other_side" or {"edited":"x"}. "changeset"
  // may be missing when read, but omit_if_none is not asked for, so none does not drop the key on
  // writing as it does for the resolution points below.
  return alt<A>("change_request_resolved", "ChangeRequestResolved",
                req("workstream", &A::workstream), req("change_request", &A::change_request),
                req("symbol", &A::symbol), req("choice", &A::choice),
                def("changeset", &A::changeset));
}

// Opened by `suggestion`; `copy` is the copy norled beside the symbol.
struct ResolutionPointOpened {
  std::string workstream;
  base::Uuid resolution_point;
  SymbolId symbol;
  base::Uuid suggestion;
  // Independent of `changeset`: either one may be none while the other is set, and each is left
  // out of the JSON on its own.
  std::optional<SymbolId> copy;
  std::optional<Hash> changeset;

  friend bool operator==(const ResolutionPointOpened&, const ResolutionPointOpened&) = default;
};

template <std::same_as<ResolutionPointOpened> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // With neither a copy nor a changeset, the object has just the tag and the four required fields.
  // A reader must therefore take a missing key as none, which def does.
  return alt<A>("resolution_point_opened", "ResolutionPointOpened",
                req("workstream", &A::workstream), req("resolution_point", &A::resolution_point),
                req("symbol", &A::symbol), req("suggestion", &A::suggestion),
                def("copy", &A::copy).omit_if_none(),
                def("changeset", &A::changeset).omit_if_none());
}

struct ResolutionPointResolved {
  std::string workstream;
  base::Uuid resolution_point;
  SymbolId symbol;
  // The initial value keeps a record built in code from holding an indeterminate enum. Input still
  // has to give "choice", as it is required.
  PointChoice choice = PointChoice::Head;
  std::optional<Hash> changeset;

  friend bool operator==(const ResolutionPointResolved&, const ResolutionPointResolved&) = default;
};

template <std::same_as<ResolutionPointResolved> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("resolution_point_resolved", "ResolutionPointResolved",
                req("workstream", &A::workstream), req("resolution_point", &A::resolution_point),
                req("symbol", &A::symbol), req("choice", &A::choice),
                def("changeset", &A::changeset).omit_if_none());
}

// A closed point has a reason in words where a resolved one has a choice and perhaps a changeset,
// so code handling the end of a point must expect either action.
struct ResolutionPointClosed {
  std::string workstream;
  base::Uuid resolution_point;
  SymbolId symbol;
  std::string reason;

  friend bool operator==(const ResolutionPointClosed&, const ResolutionPointClosed&) = default;
};

template <std::same_as<ResolutionPointClosed> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("resolution_point_closed", "ResolutionPointClosed",
                req("workstream", &A::workstream), req("resolution_point", &A::resolution_point),
                req("symbol", &A::symbol), req("reason", &A::reason));
}

// `changeset` reverted, by `revert_changeset` when one was made.
struct Reverted {
  std::string workstream;
  Hash changeset;
  std::optional<Hash> revert_changeset;
  std::string why;

  friend bool operator==(const Reverted&, const Reverted&) = default;
};

template <std::same_as<Reverted> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // "revert_changeset" may be missing from an object, but it stands before the required "why", so
  // the array form needs an element for it, four in all.
  return alt<A>("reverted", "Reverted", req("workstream", &A::workstream),
                req("changeset", &A::changeset), def("revert_changeset", &A::revert_changeset),
                req("why", &A::why));
}

// The log entry `entry` undone.
struct Undo {
  // This is the hash of a log entry, not of a changeset as in Reverted. No workstream is recorded,
  // so it has to be found through the entry.
  Hash entry;
  std::string effect;

  friend bool operator==(const Undo&, const Undo&) = default;
};

template <std::same_as<Undo> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // Both fields are required, so an undo without an effect text cannot be read, though an empty
  // string is a value like any other.
  return alt<A>("undo", "Undo", req("entry", &A::entry), req("effect", &A::effect));
}

}  // namespace norle::protocol::actions
