// Resolution points (where two versions of a symbol met) and the ways a
// change request is resolved.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/states/symbol_version.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// The version a resolution point keeps.
enum class PointChoice : std::uint8_t { Head, Copy, Edited };

template <std::same_as<PointChoice> C>
constexpr auto describe(json::Tag<C>) {
  return json::schema::unit_enum<C>("PointChoice", {
                                                       {C::Head, "head", "Head"},
                                                       {C::Copy, "copy", "Copy"},
                                                       {C::Edited, "edited", "Edited"},
                                                   });
}
NORLE_JSON_DECLARE(PointChoice);

// Tagged by "state": open, resolved or closed.
struct ResolutionPointState {
  struct Open {
    friend bool operator==(const Open&, const Open&) = default;
  };
  struct Resolved {
    PointChoice choice = PointChoice::Head;
    // The changeset that carried the resolution, when there is one.
    std::optional<Hash> changeset;
    friend bool operator==(const Resolved&, const Resolved&) = default;
  };
  struct Closed {
    std::string reason;
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  std::variant<Open, Resolved, Closed> v;

  friend bool operator==(const ResolutionPointState&, const ResolutionPointState&) = default;
};

// Resolved leaves "changeset" out when absent.
template <std::same_as<ResolutionPointState> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return tagged<S>(
      "ResolutionPointState", "state", unit_alt<typename S::Open>("open", "Open"),
      alt<typename S::Resolved>("resolved", "Resolved", req("choice", &S::Resolved::choice),
                                def("changeset", &S::Resolved::changeset).omit_if_none()),
      alt<typename S::Closed>("closed", "Closed", req("reason", &S::Closed::reason)));
}
NORLE_JSON_DECLARE(ResolutionPointState);

// A point where the version at a workstream's head met another version of
// the same symbol.
struct ResolutionPoint {
  base::Uuid id;
  std::string tag;
  std::string workstream;
  SymbolId symbol;
  // The copy norled beside the symbol, when there is one.
  std::optional<SymbolId> copy;
  SymbolVersion head_side;
  SymbolVersion copy_side;
  std::string owner;   // keeps the head version
  std::string author;  // of the other version
  std::vector<SymbolId> callers;
  std::vector<SymbolId> other_callers;
  base::Uuid suggestion;  // the suggestion it came from
  std::string reason;
  std::optional<std::string> fallback;
  std::optional<Hash> opened_by;
  std::optional<base::Uuid> change_request;
  ResolutionPointState state;
  base::Timestamp created_at;
  std::optional<base::Timestamp> resolved_at;
  std::optional<std::string> resolver;
  std::optional<std::string> why;  // the resolver's reason

  friend bool operator==(const ResolutionPoint&, const ResolutionPoint&) = default;
};

// Absent optional values and empty caller lists are left out and read
// back as absent and empty; every other key is required.
template <std::same_as<ResolutionPoint> P>
constexpr auto describe(json::Tag<P>) {
  using namespace json::schema;
  return record<P>(
      "ResolutionPoint", req("id", &P::id), req("tag", &P::tag), req("workstream", &P::workstream),
      req("symbol", &P::symbol), def("copy", &P::copy).omit_if_none(),
      req("head_side", &P::head_side), req("copy_side", &P::copy_side), req("owner", &P::owner),
      req("author", &P::author), def("callers", &P::callers).omit_if_empty(),
      def("other_callers", &P::other_callers).omit_if_empty(), req("suggestion", &P::suggestion),
      req("reason", &P::reason), def("fallback", &P::fallback).omit_if_none(),
      def("opened_by", &P::opened_by).omit_if_none(),
      def("change_request", &P::change_request).omit_if_none(), req("state", &P::state),
      req("created_at", &P::created_at), def("resolved_at", &P::resolved_at).omit_if_none(),
      def("resolver", &P::resolver).omit_if_none(), def("why", &P::why).omit_if_none());
}
NORLE_JSON_DECLARE(ResolutionPoint);

// A resolution by a stitch of its own. It stands outside Resolution: the
// first alternative of a variant must be complete, member defaults
// included, before the variant is declared.
struct ResolutionStitch {
  Changeset changeset;
  // The contents of the blobs the changeset refers to, in standard
  // Base64, by hash.
  std::map<Hash, std::string> blobs;
  // The changeset may revert newer work.
  bool allow_revert = false;
  friend bool operator==(const ResolutionStitch&, const ResolutionStitch&) = default;
};

// How a change request is resolved, tagged by "with": by a stitch of its
// own, or by choosing a side.
struct Resolution {
  using Stitch = ResolutionStitch;
  struct Choice {
    ResolutionChoice choice;
    std::optional<std::string> intent;
    std::optional<std::string> why;
    friend bool operator==(const Choice&, const Choice&) = default;
  };
  std::variant<Stitch, Choice> v;

  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// Stitch: "changeset" required, "blobs" always written (empty when
// missing), "allow_revert" written only when true. Choice: "choice"
// required, intent and why written as null when absent.
template <std::same_as<Resolution> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return tagged<R>(
      "Resolution", "with",
      alt<typename R::Stitch>("stitch", "Stitch", req("changeset", &R::Stitch::changeset),
                              def("blobs", &R::Stitch::blobs),
                              def("allow_revert", &R::Stitch::allow_revert).omit_if_false()),
      alt<typename R::Choice>("choice", "Choice", req("choice", &R::Choice::choice),
                              def("intent", &R::Choice::intent), def("why", &R::Choice::why)));
}
NORLE_JSON_DECLARE(Resolution);

}  // namespace norle::protocol
