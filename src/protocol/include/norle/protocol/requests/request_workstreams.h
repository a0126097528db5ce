// Requests about workstreams: listing, creating, changing and seeding them,
// their heads, and the status of one workstream with further requests
// answered alongside.
//
// Each request is one alternative of NorleRequest (norle_request.h);
// `describe_request` gives its tag, its name and its fields in declaration
// order, which is the order of writing and of the array form. Optional
// members may be left out or null in both forms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct NorleRequest;

namespace requests {

// Subscribes the connection to the repository's events.
struct Subscribe {
  friend bool operator==(const Subscribe&, const Subscribe&) = default;
};

constexpr auto describe_request(json::Tag<Subscribe>) {
  return json::schema::unit_alt<Subscribe>("subscribe", "Subscribe");
}

struct ListWorkstreams {
  bool archived = false;  // archived workstreams too

  friend bool operator==(const ListWorkstreams&, const ListWorkstreams&) = default;
};

template <std::same_as<ListWorkstreams> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("list_workstreams", "ListWorkstreams",
                def("archived", &R::archived).omit_if_false());
}

struct GetWorkstream {
  std::string workstream;

  friend bool operator==(const GetWorkstream&, const GetWorkstream&) = default;
};

template <std::same_as<GetWorkstream> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_workstream", "GetWorkstream", req("workstream", &R::workstream));
}

struct CreateWorkstream {
  std::string slug;
  std::optional<std::string> parent;  // the workstream it starts from
  std::optional<WorkstreamSettings> settings;

  friend bool operator==(const CreateWorkstream&, const CreateWorkstream&) = default;
};

template <std::same_as<CreateWorkstream> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("create_workstream", "CreateWorkstream", req("slug", &R::slug),
                def("parent", &R::parent), def("settings", &R::settings));
}

struct UpdateSettings {
  std::string workstream;
  WorkstreamSettingsPatch settings;

  friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
};

template <std::same_as<UpdateSettings> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("update_settings", "UpdateSettings", req("workstream", &R::workstream),
                req("settings", &R::settings));
}

struct ArchiveWorkstream {
  std::string workstream;
  bool force = false;

  friend bool operator==(const ArchiveWorkstream&, const ArchiveWorkstream&) = default;
};

template <std::same_as<ArchiveWorkstream> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("archive_workstream", "ArchiveWorkstream", req("workstream", &R::workstream),
                def("force", &R::force));
}

struct RestoreWorkstream {
  std::string workstream;

  friend bool operator==(const RestoreWorkstream&, const RestoreWorkstream&) = default;
};

template <std::same_as<RestoreWorkstream> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("restore_workstream", "RestoreWorkstream", req("workstream", &R::workstream));
}

struct GetHead {
  std::string workstream;

  friend bool operator==(const GetHead&, const GetHead&) = default;
};

template <std::same_as<GetHead> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_head", "GetHead", req("workstream", &R::workstream));
}

// Takes the parent's newer norled changes into the workstream.
struct Refresh {
  std::string workstream;

  friend bool operator==(const Refresh&, const Refresh&) = default;
};

template <std::same_as<Refresh> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("refresh", "Refresh", req("workstream", &R::workstream));
}

struct ListWorkstreamSummaries {
  friend bool operator==(const ListWorkstreamSummaries&, const ListWorkstreamSummaries&) = default;
};

constexpr auto describe_request(json::Tag<ListWorkstreamSummaries>) {
  return json::schema::unit_alt<ListWorkstreamSummaries>("list_workstream_summaries",
                                                         "ListWorkstreamSummaries");
}

// Promotions, narrowed to those from and to the workstreams named.
struct ListPromotions {
  std::optional<std::string> from;
  std::optional<std::string> to;

  friend bool operator==(const ListPromotions&, const ListPromotions&) = default;
};

template <std::same_as<ListPromotions> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("list_promotions", "ListPromotions", def("from", &R::from), def("to", &R::to));
}

// A workstream's status; each request of `also` is answered in the same
// reply, and may itself be a WorkstreamStatus.
struct WorkstreamStatus {
  std::string workstream;
  std::vector<NorleRequest> also;

  friend bool operator==(const WorkstreamStatus&, const WorkstreamStatus&);
};

template <std::same_as<WorkstreamStatus> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("workstream_status", "WorkstreamStatus", req("workstream", &R::workstream),
                def("also", &R::also).omit_if_empty());
}

// Fills a workstream from another repository, at a state or a workstream
// of it.
struct SeedWorkstream {
  std::string workstream;
  std::string from_repo;
  std::optional<Hash> state;
  std::optional<std::string> from_workstream;

  friend bool operator==(const SeedWorkstream&, const SeedWorkstream&) = default;
};

template <std::same_as<SeedWorkstream> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("seed_workstream", "SeedWorkstream", req("workstream", &R::workstream),
                req("from_repo", &R::from_repo), def("state", &R::state).omit_if_none(),
                def("from_workstream", &R::from_workstream).omit_if_none());
}

}  // namespace requests
}  // namespace norle::protocol
