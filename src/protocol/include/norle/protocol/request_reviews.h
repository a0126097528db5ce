// Requests about change requests, suggestions and resolution points: the
// lists, narrowed by optional filters, and acting on one item named by its
// id (see request_workstreams.h for how a request is described).
#pragma once

#include <optional>
#include <string>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/request_enums.h"
#include "norle/protocol/resolution.h"

namespace norle::protocol::requests {

// Pairs plain structs that carry a request's values with describe_request overloads that give its
// name and JSON keys. The overload is picked by the json::Tag of the struct, and each builds its
// description with alt, the same builder that the alternatives of a tagged union use. A field
// therefore has to be changed in both places, the struct and its overload. Ids are required keys,
// while list filters may be missing.
struct ListChangeRequests {
  std::optional<std::string> workstream;
  // The three list requests here share ItemState, so a change to that enum reaches all of them.
  std::optional<ItemState> state;
  std::optional<std::string> assignee;

  // Compares member by member; an absent filter and one holding an empty string are not equal.
  friend bool operator==(const ListChangeRequests&, const ListChangeRequests&) = default;
};

constexpr auto describe_request(json::Tag<ListChangeRequests>) {
  using R = ListChangeRequests;
  using namespace json::d;
  // These filters lack omit_if_none, so an absent one is written as null, unlike those of
  // ListResolutionPoints.
  return alt<R>("list_change_requests", "ListChangeRequests",
      def("workstream", &R::workstream),
      def("state", &R::state),
      def("assignee", &R::assignee));
}

struct GetChangeRequest {
  base::Uuid id;

  friend bool operator==(const GetChangeRequest&, const GetChangeRequest&) = default;
};

constexpr auto describe_request(json::Tag<GetChangeRequest>) {
  using R = GetChangeRequest;
  using namespace json::d;
  return alt<R>("get_change_request", "GetChangeRequest", req("id", &R::id));
}

struct ResolveChangeRequest {
  base::Uuid id;
  // Either a whole stitch or a chosen side. A default-constructed one holds the stitch alternative
  // with an empty changeset, so set it before sending.
  Resolution resolution;

  friend bool operator==(const ResolveChangeRequest&, const ResolveChangeRequest&) = default;
};

constexpr auto describe_request(json::Tag<ResolveChangeRequest>) {
  using R = ResolveChangeRequest;
  using namespace json::d;
  // The resolution keeps an object of its own under "resolution", tagged there by "with", so its
  // keys do not mix with "id".
  return alt<R>("resolve_change_request", "ResolveChangeRequest",
      req("id", &R::id),
      req("resolution", &R::resolution));
}

struct ListSuggestions {
  std::optional<std::string> workstream;
  std::optional<std::string> owner;
  std::optional<std::string> author;
  std::optional<ItemState> state;

  friend bool operator==(const ListSuggestions&, const ListSuggestions&) = default;
};

constexpr auto describe_request(json::Tag<ListSuggestions>) {
  using R = ListSuggestions;
  using namespace json::d;
  // Absent filters are written as null here too; with none set, all four keys are still present.
  return alt<R>("list_suggestions", "ListSuggestions",
      def("workstream", &R::workstream),
      def("owner", &R::owner),
      def("author", &R::author),
      def("state", &R::state));
}

struct AcceptSuggestion {
  base::Uuid id;

  friend bool operator==(const AcceptSuggestion&, const AcceptSuggestion&) = default;
};

constexpr auto describe_request(json::Tag<AcceptSuggestion>) {
  using R = AcceptSuggestion;
  using namespace json::d;
  return alt<R>("accept_suggestion", "AcceptSuggestion", req("id", &R::id));
}

struct RejectSuggestion {
  base::Uuid id;
  std::string reason;

  friend bool operator==(const RejectSuggestion&, const RejectSuggestion&) = default;
};

constexpr auto describe_request(json::Tag<RejectSuggestion>) {
  using R = RejectSuggestion;
  using namespace json::d;
  // Accepting needs the id alone, but a rejection must also bring "reason", which SuggestionState
  // requires in its rejected state as well.
  return alt<R>("reject_suggestion", "RejectSuggestion", req("id", &R::id),
                req("reason", &R::reason));
}

// Every filter is left out when absent.
struct ListResolutionPoints {
  std::optional<std::string> workstream;
  std::optional<ItemState> state;
  std::optional<std::string> involving;  // a user
  // The id of a suggestion; a ResolutionPoint keeps the one it came from under the same name.
  std::optional<base::Uuid> suggestion;

  friend bool operator==(const ListResolutionPoints&, const ListResolutionPoints&) = default;
};

constexpr auto describe_request(json::Tag<ListResolutionPoints>) {
  using R = ListResolutionPoints;
  using namespace json::d;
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

constexpr auto describe_request(json::Tag<GetResolutionPoint>) {
  using R = GetResolutionPoint;
  using namespace json::d;
  return alt<R>("get_resolution_point", "GetResolutionPoint", req("id", &R::id));
}

struct ResolveResolutionPoint {
  base::Uuid id;
  // Head is only the value of a freshly built struct. The key is required below, so a request
  // without "choice" is not read as Head.
  PointChoice choice = PointChoice::Head;
  // Nothing here ties the text to a particular choice: Edited without text, or Head with it, can
  // both be described.
  std::optional<std::string> text;  // given with the choice
  std::optional<std::string> why;

  friend bool operator==(const ResolveResolutionPoint&, const ResolveResolutionPoint&) = default;
};

constexpr auto describe_request(json::Tag<ResolveResolutionPoint>) {
  using R = ResolveResolutionPoint;
  using namespace json::d;
  return alt<R>("resolve_resolution_point", "ResolveResolutionPoint",
      req("id", &R::id),
      req("choice", &R::choice),
      def("text", &R::text).omit_if_none(),
      def("why", &R::why).omit_if_none());
}

struct GetSuggestion {
  base::Uuid id;

  friend bool operator==(const GetSuggestion&, const GetSuggestion&) = default;
};

constexpr auto describe_request(json::Tag<GetSuggestion>) {
  using R = GetSuggestion;
  using namespace json::d;
  return alt<R>("get_suggestion", "GetSuggestion", req("id", &R::id));
}

}  // namespace norle::protocol::requests
