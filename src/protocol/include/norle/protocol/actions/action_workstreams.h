// History actions about workstreams, promotions, integrations and tags
// (see action_stitches.h for how an action is described).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::actions {

// The array form still needs the element of "parent" (null for none).
struct WorkstreamCreated {
  std::string workstream;
  std::optional<std::string> parent;
  Hash head;

  friend bool operator==(const WorkstreamCreated&, const WorkstreamCreated&) = default;
};

template <std::same_as<WorkstreamCreated> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // "parent" uses opt rather than def because its element must stay in the array form: the
  // required "head" comes after it and would otherwise move up by one place.
  return alt<A>("workstream_created", "WorkstreamCreated", req("workstream", &A::workstream),
                opt("parent", &A::parent), req("head", &A::head));
}

// Holds the full settings from both sides of the change, not a difference, so either state can be
// taken from the entry without replaying earlier ones.
struct WorkstreamSettingsChanged {
  std::string workstream;
  WorkstreamSettings before;
  WorkstreamSettings after;

  // Two entries are equal only if both settings match, so WorkstreamSettings must itself be
  // comparable.
  friend bool operator==(const WorkstreamSettingsChanged&,
                         const WorkstreamSettingsChanged&) = default;
};

template <std::same_as<WorkstreamSettingsChanged> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("workstream_settings_changed", "WorkstreamSettingsChanged",
                req("workstream", &A::workstream), req("before", &A::before),
                req("after", &A::after));
}

// `changeset` of `from` promoted to `to` as `target_changeset`.
struct Promoted {
  std::string from;
  std::string to;
  // The two hashes are kept apart because the change is known by one in `from` and by the other in
  // `to`. A lookup in the target must use `target_changeset`.
  Hash changeset;
  Hash target_changeset;

  friend bool operator==(const Promoted&, const Promoted&) = default;
};

template <std::same_as<Promoted> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("promoted", "Promoted", req("from", &A::from), req("to", &A::to),
                req("changeset", &A::changeset), req("target_changeset", &A::target_changeset));
}

// `workstream` took in `parent_head` of its parent.
struct Integrated {
  std::string workstream;
  std::string parent;
  // The head is recorded as a hash since the parent's name alone would not tell which of its
  // states was taken in.
  Hash parent_head;

  friend bool operator==(const Integrated&, const Integrated&) = default;
};

template <std::same_as<Integrated> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("integrated", "Integrated", req("workstream", &A::workstream),
                req("parent", &A::parent), req("parent_head", &A::parent_head));
}

// `unpromoted` counts the norled stitches not promoted to the parent.
// The defaulted fields stand before the required "reason", so the array
// form takes all seven elements.
struct WorkstreamArchived {
  std::string workstream;
  // False and 0 are also what a missing field reads as, so an entry cannot show whether "force"
  // was given as false or left out.
  bool force = false;
  std::uint64_t unpromoted = 0;
  std::vector<base::Uuid> closed_change_requests;
  std::vector<base::Uuid> closed_suggestions;
  std::vector<std::string> released_claims;
  std::string reason;

  friend bool operator==(const WorkstreamArchived&, const WorkstreamArchived&) = default;
};

template <std::same_as<WorkstreamArchived> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // The object {"type":"workstream_archived","workstream":"w","reason":"done"} is enough: it reads
  // with force false, unpromoted 0 and three empty lists. Moving "reason" forward would change the
  // order of writing and the meaning of each array element after it.
  return alt<A>("workstream_archived", "WorkstreamArchived", req("workstream", &A::workstream),
                def("force", &A::force), def("unpromoted", &A::unpromoted),
                def("closed_change_requests", &A::closed_change_requests),
                def("closed_suggestions", &A::closed_suggestions),
                def("released_claims", &A::released_claims), req("reason", &A::reason));
}

// Only the workstream is named. The change requests, suggestions and claims that archiving ended
// are listed in the WorkstreamArchived entry, not here.
struct WorkstreamRestored {
  std::string workstream;

  friend bool operator==(const WorkstreamRestored&, const WorkstreamRestored&) = default;
};

template <std::same_as<WorkstreamRestored> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("workstream_restored", "WorkstreamRestored", req("workstream", &A::workstream));
}

struct TagCreated {
  std::string name;
  Hash head;
  // A tag need not name a workstream; `head` is what it points to and is required.
  std::optional<std::string> workstream;
  std::optional<std::string> message;

  friend bool operator==(const TagCreated&, const TagCreated&) = default;
};

template <std::same_as<TagCreated> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // Both defaulted fields come after the required ones, so
  // {"type":"tag_created","name":"n","head":...} is complete and reads with neither a workstream
  // nor a message.
  return alt<A>("tag_created", "TagCreated", req("name", &A::name), req("head", &A::head),
                def("workstream", &A::workstream), def("message", &A::message));
}

// Keeps the head along with the name, so the entry tells which state was tagged without the
// TagCreated entry.
struct TagDeleted {
  std::string name;
  Hash head;
  std::optional<std::string> why;

  friend bool operator==(const TagDeleted&, const TagDeleted&) = default;
};

template <std::same_as<TagDeleted> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("tag_deleted", "TagDeleted", req("name", &A::name), req("head", &A::head),
                def("why", &A::why));
}

// An empty protection list is a value, unlike none.
struct WorkstreamProtectionChanged {
  std::string workstream;
  // The optional around the list holds the difference: going from none to [] is a change, and the
  // two sides compare unequal. Code that tests only for an empty list would miss it.
  std::optional<std::vector<std::string>> before;
  std::optional<std::vector<std::string>> after;

  friend bool operator==(const WorkstreamProtectionChanged&,
                         const WorkstreamProtectionChanged&) = default;
};

template <std::same_as<WorkstreamProtectionChanged> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // A missing or null "before" reads as none and [] as an empty list. Neither field asks for
  // omit_if_none, so none is not dropped on writing.
  return alt<A>("workstream_protection_changed", "WorkstreamProtectionChanged",
                req("workstream", &A::workstream), def("before", &A::before),
                def("after", &A::after));
}

}  // namespace norle::protocol::actions
