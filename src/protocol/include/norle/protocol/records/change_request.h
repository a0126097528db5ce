// Change requests: a conflict on one symbol, its state and origin, the
// side chosen to resolve it, and the server's record of one.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/states/symbol_version.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// The side a resolution keeps: this side, the other side, or an edited
// text. JSON: "this_side", "other_side", {"edited": "<text>"}.
struct ResolutionChoice {
  struct ThisSide {
    friend bool operator==(const ThisSide&, const ThisSide&) = default;
  };
  struct OtherSide {
    friend bool operator==(const OtherSide&, const OtherSide&) = default;
  };
  struct Edited {
    std::string text;
    friend bool operator==(const Edited&, const Edited&) = default;
  };
  std::variant<ThisSide, OtherSide, Edited> v;

  friend bool operator==(const ResolutionChoice&, const ResolutionChoice&) = default;
};

template <std::same_as<ResolutionChoice> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return external<R>("ResolutionChoice", unit_alt<typename R::ThisSide>("this_side", "ThisSide"),
                     unit_alt<typename R::OtherSide>("other_side", "OtherSide"),
                     newtype_alt<typename R::Edited, &R::Edited::text>("edited", "Edited"));
}
NORLE_JSON_DECLARE(ResolutionChoice);

// Tagged by "state": {"state": "open"}, {"state": "resolved", "choice": ...}.
struct ChangeRequestState {
  struct Open {
    friend bool operator==(const Open&, const Open&) = default;
  };
  struct Resolved {
    ResolutionChoice choice;
    friend bool operator==(const Resolved&, const Resolved&) = default;
  };
  std::variant<Open, Resolved> v;

  friend bool operator==(const ChangeRequestState&, const ChangeRequestState&) = default;
};

template <std::same_as<ChangeRequestState> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return tagged<S>(
      "ChangeRequestState", "state", unit_alt<typename S::Open>("open", "Open"),
      alt<typename S::Resolved>("resolved", "Resolved", req("choice", &S::Resolved::choice)));
}
NORLE_JSON_DECLARE(ChangeRequestState);

// What opened a change request, tagged by "kind". Any tag this version
// does not know reads as Unknown, which is written "unknown".
struct ChangeRequestOrigin {
  struct Inherit {
    std::string parent;
    std::optional<Hash> changeset;
    friend bool operator==(const Inherit&, const Inherit&) = default;
  };
  struct Promotion {
    std::string source;
    Hash changeset;
    friend bool operator==(const Promotion&, const Promotion&) = default;
  };
  struct Revert {
    Hash changeset;
    friend bool operator==(const Revert&, const Revert&) = default;
  };
  struct ResolutionPoint {
    base::Uuid point;
    base::Uuid suggestion;
    friend bool operator==(const ResolutionPoint&, const ResolutionPoint&) = default;
  };
  struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
  };
  std::variant<Inherit, Promotion, Revert, ResolutionPoint, Unknown> v;

  friend bool operator==(const ChangeRequestOrigin&, const ChangeRequestOrigin&) = default;
};

template <std::same_as<ChangeRequestOrigin> O>
constexpr auto describe(json::Tag<O>) {
  using namespace json::schema;
  return tagged<O>(
             "ChangeRequestOrigin", "kind",
             alt<typename O::Inherit>("inherit", "Inherit", req("parent", &O::Inherit::parent),
                                      def("changeset", &O::Inherit::changeset)),
             alt<typename O::Promotion>("promotion", "Promotion",
                                        req("source", &O::Promotion::source),
                                        req("changeset", &O::Promotion::changeset)),
             alt<typename O::Revert>("revert", "Revert", req("changeset", &O::Revert::changeset)),
             alt<typename O::ResolutionPoint>("resolution_point", "ResolutionPoint",
                                              req("point", &O::ResolutionPoint::point),
                                              req("suggestion", &O::ResolutionPoint::suggestion)),
             unit_alt<typename O::Unknown>("unknown", "Unknown"))
      .template catch_all<typename O::Unknown>();
}
NORLE_JSON_DECLARE(ChangeRequestOrigin);

// A conflict on one symbol between this side and the other side.
struct ChangeRequest {
  base::Uuid id;
  SymbolId symbol;
  SymbolVersion base;
  SymbolVersion this_side;
  SymbolVersion other_side;
  // Callers the difference affects.
  std::vector<SymbolId> affected_callers;
  std::string assignee;  // who is to resolve it
  ChangeRequestState state;

  friend bool operator==(const ChangeRequest&, const ChangeRequest&) = default;
};

// Every key written; every key required but affected_callers, which is
// empty when missing.
template <std::same_as<ChangeRequest> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("ChangeRequest", req("id", &C::id), req("symbol", &C::symbol),
                   req("base", &C::base), req("this_side", &C::this_side),
                   req("other_side", &C::other_side), def("affected_callers", &C::affected_callers),
                   req("assignee", &C::assignee), req("state", &C::state));
}
NORLE_JSON_DECLARE(ChangeRequest);

// A change request with the server's bookkeeping around it.
struct ChangeRequestRecord {
  ChangeRequest request;
  std::string workstream;
  ChangeRequestOrigin origin;
  base::Timestamp created_at;
  // The changeset that resolved it.
  std::optional<Hash> resolved_by;
  std::optional<base::Timestamp> resolved_at;
  std::optional<std::string> resolver;

  friend bool operator==(const ChangeRequestRecord&, const ChangeRequestRecord&) = default;
};

// One object: the change request's keys first, then the record's own.
// workstream, origin and created_at required, checked before the change
// request's keys; the rest left out when absent. Objects only; keys that
// neither claims are dropped.
template <std::same_as<ChangeRequestRecord> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return record<R>("ChangeRequestRecord", flatten("request", &R::request),
                   req("workstream", &R::workstream), req("origin", &R::origin),
                   req("created_at", &R::created_at),
                   def("resolved_by", &R::resolved_by).omit_if_none(),
                   def("resolved_at", &R::resolved_at).omit_if_none(),
                   def("resolver", &R::resolver).omit_if_none());
}
NORLE_JSON_DECLARE(ChangeRequestRecord);

}  // namespace norle::protocol
