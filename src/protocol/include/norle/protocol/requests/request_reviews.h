// Requests about change requests, suggestions and resolution points: the
// lists, narrowed by optional filters, and acting on one item named by its
// id (see request_workstreams.h for how a request is described).
#pragma once

#include <optional>
#include <string>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/resolution.h"
#include "norle/protocol/requests/request_enums.h"

namespace norle::protocol::requests {

// An absent filter does not narrow the list, so a request with all three absent asks for change
// requests in any state. A filter that is absent and one that holds an empty string are different
// values and compare unequal.
struct ListChangeRequests {
  std::optional<std::string> workstream;
  // ItemState is shared with the suggestion and resolution point lists, and the type does not
  // limit which of its states fit change requests.
  std::optional<ItemState> state;
  std::optional<std::string> assignee;

  // Compares every member, so a field added later counts at once. append_new_requests relies on
  // this: two lists that differ only in `state` both stay in the batch.
  friend bool operator==(const ListChangeRequests&, const ListChangeRequests&) = default;
};

// Found by overload on the tag when NorleRequest's describe walks its variant, so each alternative
// there needs such an overload.
template <std::same_as<ListChangeRequests> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  // These filters lack the omit_if_none that ListResolutionPoints has. Adding it would change the
  // written text, which also serves as the key of a reply fetched ahead.
  return alt<R>("list_change_requests", "ListChangeRequests", def("workstream", &R::workstream),
                def("state", &R::state), def("assignee", &R::assignee));
}

struct GetChangeRequest {
  base::Uuid id;

  friend bool operator==(const GetChangeRequest&, const GetChangeRequest&) = default;
};

template <std::same_as<GetChangeRequest> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_change_request", "GetChangeRequest", req("id", &R::id));
}

struct ResolveChangeRequest {
  base::Uuid id;
  // Described with req, like the id, so the request has no form that leaves the outcome open.
  Resolution resolution;

  friend bool operator==(const ResolveChangeRequest&, const ResolveChangeRequest&) = default;
};

template <std::same_as<ResolveChangeRequest> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("resolve_change_request", "ResolveChangeRequest", req("id", &R::id),
                req("resolution", &R::resolution));
}

struct ListSuggestions {
  std::optional<std::string> workstream;
  std::optional<std::string> owner;
  std::optional<std::string> author;
  std::optional<ItemState> state;

  friend bool operator==(const ListSuggestions&, const ListSuggestions&) = default;
};

template <std::same_as<ListSuggestions> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("list_suggestions", "ListSuggestions", def("workstream", &R::workstream),
                def("owner", &R::owner), def("author", &R::author), def("state", &R::state));
}

// Has the same single member as GetSuggestion, but the two never compare equal inside a
// NorleRequest, because they are different alternatives of its variant.
struct AcceptSuggestion {
  base::Uuid id;

  friend bool operator==(const AcceptSuggestion&, const AcceptSuggestion&) = default;
};

template <std::same_as<AcceptSuggestion> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("accept_suggestion", "AcceptSuggestion", req("id", &R::id));
}

struct RejectSuggestion {
  base::Uuid id;
  // A plain string rather than an optional, so a rejection without a reason carries an empty one.
  std::string reason;

  friend bool operator==(const RejectSuggestion&, const RejectSuggestion&) = default;
};

template <std::same_as<RejectSuggestion> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("reject_suggestion", "RejectSuggestion", req("id", &R::id),
                req("reason", &R::reason));
}

// Every filter is left out when absent.
struct ListResolutionPoints {
  std::optional<std::string> workstream;
  std::optional<ItemState> state;
  std::optional<std::string> involving;  // a user
  std::optional<base::Uuid> suggestion;

  friend bool operator==(const ListResolutionPoints&, const ListResolutionPoints&) = default;
};

template <std::same_as<ListResolutionPoints> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("list_resolution_points", "ListResolutionPoints",
                def("workstream", &R::workstream).omit_if_none(),
                def("state", &R::state).omit_if_none(),
                def("involving", &R::involving).omit_if_none(),
                def("suggestion", &R::suggestion).omit_if_none());
}

struct GetResolutionPoint {
  base::Uuid id;

  friend bool operator==(const GetResolutionPoint&, const GetResolutionPoint&) = default;
};

template <std::same_as<GetResolutionPoint> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_resolution_point", "GetResolutionPoint", req("id", &R::id));
}

struct ResolveResolutionPoint {
  base::Uuid id;
  // Head is only the value of a freshly made struct; the member is described with req, not def, so
  // it is part of the written request even when it is Head.
  PointChoice choice = PointChoice::Head;
  // Nothing in this type ties the text to a particular choice, so whoever fills in the request
  // must keep the two consistent.
  std::optional<std::string> text;  // given with the choice
  std::optional<std::string> why;

  friend bool operator==(const ResolveResolutionPoint&, const ResolveResolutionPoint&) = default;
};

template <std::same_as<ResolveResolutionPoint> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("resolve_resolution_point", "ResolveResolutionPoint", req("id", &R::id),
                req("choice", &R::choice), def("text", &R::text).omit_if_none(),
                def("why", &R::why).omit_if_none());
}

// Stands at index 45 of the variant, apart from the other suggestion requests at 26 to 28. Moving
// it beside them would shift the indexes that nested requests may use as tags.
struct GetSuggestion {
  base::Uuid id;

  friend bool operator==(const GetSuggestion&, const GetSuggestion&) = default;
};

template <std::same_as<GetSuggestion> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_suggestion", "GetSuggestion", req("id", &R::id));
}

}  // namespace norle::protocol::requests
