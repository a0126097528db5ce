// A workstream as the server describes it, and its settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norle/base/time.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// The scope of symbol ownership in a workstream.
enum class OwnershipMode : std::uint8_t { Repo, Workstream };

template <std::same_as<OwnershipMode> M>
constexpr auto describe(json::Tag<M>) {
  return json::schema::unit_enum<M>("OwnershipMode",
                                    {
                                        {M::Repo, "repo", "Repo"},
                                        {M::Workstream, "workstream", "Workstream"},
                                    });
}
NORLE_JSON_DECLARE(OwnershipMode);

// Whether a workstream takes its parent's norled changes by itself (Auto)
// or only when the user asks (Manual).
enum class InheritMode : std::uint8_t { Auto, Manual };

template <std::same_as<InheritMode> M>
constexpr auto describe(json::Tag<M>) {
  return json::schema::unit_enum<M>("InheritMode", {
                                                       {M::Auto, "auto", "Auto"},
                                                       {M::Manual, "manual", "Manual"},
                                                   });
}
NORLE_JSON_DECLARE(InheritMode);

struct WorkstreamSettings {
  OwnershipMode ownership = OwnershipMode::Repo;
  InheritMode inherit = InheritMode::Auto;

  friend bool operator==(const WorkstreamSettings&, const WorkstreamSettings&) = default;
};

// Both always written; each defaults to the first mode, so {} and [] are
// the default settings.
template <std::same_as<WorkstreamSettings> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("WorkstreamSettings", def("ownership", &S::ownership),
                   def("inherit", &S::inherit));
}
NORLE_JSON_DECLARE(WorkstreamSettings);

// The settings a request changes; an absent one stays as it is.
struct WorkstreamSettingsPatch {
  std::optional<OwnershipMode> ownership;
  std::optional<InheritMode> inherit;

  friend bool operator==(const WorkstreamSettingsPatch&, const WorkstreamSettingsPatch&) = default;
};

// Absent settings are left out (a patch changing nothing is {}); null
// reads as absent.
template <std::same_as<WorkstreamSettingsPatch> P>
constexpr auto describe(json::Tag<P>) {
  using namespace json::schema;
  return record<P>("WorkstreamSettingsPatch", def("ownership", &P::ownership).omit_if_none(),
                   def("inherit", &P::inherit).omit_if_none());
}
NORLE_JSON_DECLARE(WorkstreamSettingsPatch);

struct WorkstreamInfo {
  std::string slug;
  std::optional<std::string> parent;
  // The parent's head as recorded for this workstream, and as of the last
  // sync.
  std::optional<Hash> parent_head;
  std::optional<Hash> synced_parent_head;
  Hash head;
  WorkstreamSettings settings;
  std::string created_by;
  base::Timestamp created_at;
  // Both absent while the workstream is active.
  std::optional<base::Timestamp> archived_at;
  std::optional<std::string> archived_by;

  friend bool operator==(const WorkstreamInfo&, const WorkstreamInfo&) = default;
};

// Every key written, absent values as null. slug, head, settings,
// created_by and created_at required; the others absent when missing or
// null, also where the array form ends before them.
template <std::same_as<WorkstreamInfo> W>
constexpr auto describe(json::Tag<W>) {
  using namespace json::schema;
  return record<W>("WorkstreamInfo", req("slug", &W::slug), def("parent", &W::parent),
                   def("parent_head", &W::parent_head),
                   def("synced_parent_head", &W::synced_parent_head), req("head", &W::head),
                   req("settings", &W::settings), req("created_by", &W::created_by),
                   req("created_at", &W::created_at), def("archived_at", &W::archived_at),
                   def("archived_by", &W::archived_by));
}
NORLE_JSON_DECLARE(WorkstreamInfo);

}  // namespace norle::protocol
