// Replies about workstreams, their heads, states and changes (see
// response_basic.h for how a reply is described).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/states/state_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::responses {

struct Workstreams {
  std::vector<WorkstreamInfo> workstreams;

  friend bool operator==(const Workstreams&, const Workstreams&) = default;
};

template <std::same_as<Workstreams> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("workstreams", "Workstreams", req("workstreams", &R::workstreams));
}

struct Workstream {
  WorkstreamInfo workstream;

  friend bool operator==(const Workstream&, const Workstream&) = default;
};

template <std::same_as<Workstream> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("workstream", "Workstream", req("workstream", &R::workstream));
}

// The archived workstream and what was closed or released with it.
struct WorkstreamArchived {
  WorkstreamInfo workstream;
  std::uint64_t unpromoted = 0;
  std::vector<base::Uuid> closed_change_requests;
  std::vector<base::Uuid> closed_suggestions;
  std::vector<std::string> released_claims;

  friend bool operator==(const WorkstreamArchived&, const WorkstreamArchived&) = default;
};

template <std::same_as<WorkstreamArchived> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("workstream_archived", "WorkstreamArchived", req("workstream", &R::workstream),
                def("unpromoted", &R::unpromoted),
                def("closed_change_requests", &R::closed_change_requests),
                def("closed_suggestions", &R::closed_suggestions),
                def("released_claims", &R::released_claims));
}

struct Head {
  std::string workstream;
  Hash head;
  std::uint64_t seq = 0;

  friend bool operator==(const Head&, const Head&) = default;
};

template <std::same_as<Head> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("head", "Head", req("workstream", &R::workstream), req("head", &R::head),
                req("seq", &R::seq));
}

// A whole state, checked entry by entry while it is read.
struct State {
  WorkstreamState state;

  friend bool operator==(const State&, const State&) = default;
};

template <std::same_as<State> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("state", "State", req("state", &R::state));
}

// One page of a state's files, taken as sent; `next` is the cursor of the
// following page, none on the last.
struct StatePage {
  Hash id;
  StateFiles files;
  std::optional<std::string> next;

  friend bool operator==(const StatePage&, const StatePage&);
};

template <std::same_as<StatePage> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("state_page", "StatePage", req("id", &R::id), req("files", &R::files),
                def("next", &R::next));
}

// A page of the changes since a sequence number; `more` when others follow.
struct Changes {
  std::string workstream;
  Hash head;
  std::vector<NorledChange> changes;
  bool more = false;

  friend bool operator==(const Changes&, const Changes&) = default;
};

template <std::same_as<Changes> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("changes", "Changes", req("workstream", &R::workstream), req("head", &R::head),
                req("changes", &R::changes), req("more", &R::more));
}

// The parent's newer changes taken in: the new head, the inherited
// changesets and the change requests they raised.
struct Refreshed {
  Hash head;
  std::vector<Hash> inherited;
  std::vector<ChangeRequestRecord> change_requests;

  friend bool operator==(const Refreshed&, const Refreshed&) = default;
};

template <std::same_as<Refreshed> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("refreshed", "Refreshed", req("head", &R::head), req("inherited", &R::inherited),
                req("change_requests", &R::change_requests));
}

}  // namespace norle::protocol::responses
