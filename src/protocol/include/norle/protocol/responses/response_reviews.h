// Replies about change requests, suggestions, resolution points, reverts
// and undos (see response_basic.h for how a reply is described). Each
// reply about one item may carry the outcome of the stitch that came with
// it; it is left out when absent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/resolution.h"
#include "norle/protocol/records/stitch.h"
#include "norle/protocol/records/suggestion.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::responses {

// Wraps the records of the review family into replies, in a plural form that lists records under
// "items" and a singular form that holds one under "item". The structs only carry data; their
// `describe_response` overloads fix the keys, and NorleResponse joins them into one tagged
// variant. Changing the order of the structs here leaves the protocol alone, because the variant
// sets the indices: Suggestion is 30 there, after ResolutionPoint at 29, though it is declared
// earlier here.
struct ChangeRequests {
  std::vector<ChangeRequestRecord> items;

  friend bool operator==(const ChangeRequests&, const ChangeRequests&) = default;
};

template <std::same_as<ChangeRequests> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("change_requests", "ChangeRequests", req("items", &R::items));
}

struct ChangeRequest {
  ChangeRequestRecord item;
  std::optional<StitchOutcome> outcome;

  friend bool operator==(const ChangeRequest&, const ChangeRequest&) = default;
};

template <std::same_as<ChangeRequest> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  // The two halves work together: `def` lets a reader accept a reply without "outcome", giving
  // nullopt, and `omit_if_none` keeps the writer from emitting the key for nullopt.
  return alt<R>("change_request", "ChangeRequest", req("item", &R::item),
                def("outcome", &R::outcome).omit_if_none());
}

struct Suggestions {
  std::vector<SuggestionRecord> items;

  friend bool operator==(const Suggestions&, const Suggestions&) = default;
};

template <std::same_as<Suggestions> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("suggestions", "Suggestions", req("items", &R::items));
}

struct Suggestion {
  SuggestionRecord item;
  std::optional<StitchOutcome> outcome;

  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

template <std::same_as<Suggestion> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("suggestion", "Suggestion", req("item", &R::item),
                def("outcome", &R::outcome).omit_if_none());
}

struct ResolutionPoints {
  // Qualified so that it stays the record from resolution.h even if the reply struct of the same
  // name, declared further down, is moved above this one.
  std::vector<protocol::ResolutionPoint> items;

  friend bool operator==(const ResolutionPoints&, const ResolutionPoints&) = default;
};

template <std::same_as<ResolutionPoints> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("resolution_points", "ResolutionPoints", req("items", &R::items));
}

struct ResolutionPoint {
  // Without the qualifier the name would mean the enclosing struct, which cannot hold itself by
  // value and would not compile.
  protocol::ResolutionPoint item;
  std::optional<StitchOutcome> outcome;

  friend bool operator==(const ResolutionPoint&, const ResolutionPoint&) = default;
};

template <std::same_as<ResolutionPoint> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("resolution_point", "ResolutionPoint", req("item", &R::item),
                def("outcome", &R::outcome).omit_if_none());
}

struct Reverted {
  // Unlike in the single-item replies, the outcome is not optional here: a "reverted" reply
  // without it does not fit the description.
  StitchOutcome outcome;
  std::vector<ChangeRequestRecord> change_requests;

  friend bool operator==(const Reverted&, const Reverted&) = default;
};

template <std::same_as<Reverted> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  // "change_requests" is required too, so a revert that touches none is sent with an empty array.
  return alt<R>("reverted", "Reverted", req("outcome", &R::outcome),
                req("change_requests", &R::change_requests));
}

// The log entry undone and what undoing it did.
struct Undone {
  Hash entry;
  std::string effect;
  // May be none, so callers must check it before use; `entry` and `effect` are required in each
  // "undone" reply.
  std::optional<StitchOutcome> outcome;

  friend bool operator==(const Undone&, const Undone&) = default;
};

template <std::same_as<Undone> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("undone", "Undone", req("entry", &R::entry), req("effect", &R::effect),
                def("outcome", &R::outcome).omit_if_none());
}

}  // namespace norle::protocol::responses
