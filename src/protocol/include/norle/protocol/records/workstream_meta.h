// The local store's record of one workstream, its "stream.json": where it
// stands, its settings and the history of what was norled into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/origin.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// A workstream's settings as its local record keeps them. The same two
// modes as the server's WorkstreamSettings; a record of its own because its
// readers name it "struct Settings".
struct Settings {
  OwnershipMode ownership = OwnershipMode::Repo;
  InheritMode inherit = InheritMode::Auto;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// Both always written; each defaults to the first mode.
template <std::same_as<Settings> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("Settings", def("ownership", &S::ownership), def("inherit", &S::inherit));
}
NORLE_JSON_DECLARE(Settings);

namespace local {

// One change norled into a workstream of the local store.
struct NorledEntry {
  Hash changeset;
  Hash sealed;
  // The workstream's state before and after it; state_after is the head
  // the entry produced.
  Hash state_before;
  Hash state_after;
  base::Timestamp at;
  Origin origin;
  // The workstreams it was promoted to.
  std::vector<std::string> promoted_to;

  friend bool operator==(const NorledEntry&, const NorledEntry&) = default;
};

// All required but promoted_to, which is left out when empty.
template <std::same_as<NorledEntry> E>
constexpr auto describe(json::Tag<E>) {
  using namespace json::schema;
  return record<E>("NorledEntry", req("changeset", &E::changeset), req("sealed", &E::sealed),
                   req("state_before", &E::state_before), req("state_after", &E::state_after),
                   req("at", &E::at), req("origin", &E::origin),
                   def("promoted_to", &E::promoted_to).omit_if_empty());
}
NORLE_JSON_DECLARE(NorledEntry);

}  // namespace local

struct WorkstreamMeta {
  base::Uuid id;
  // The workstream's name: its folder name once encoded, and the sort key
  // of listings.
  std::string slug;
  std::optional<std::string> parent;
  std::optional<Hash> parent_head;
  Hash head;
  Settings settings;
  base::Timestamp created_at;
  std::string created_by;
  // How many entries at the start of the parent's history this workstream
  // has taken in.
  std::uint64_t parent_synced = 0;
  std::optional<Hash> synced_parent_head;
  // Oldest first.
  std::vector<local::NorledEntry> history;
  std::vector<Hash> legacy_changesets;
  // Set exactly when the workstream is archived.
  std::optional<base::Timestamp> archived_at;
  std::optional<std::string> archived_by;

  friend bool operator==(const WorkstreamMeta&, const WorkstreamMeta&) = default;
};

// id, slug, head and created_at required; the rest default (absent ones
// also on null), also where the array form ends early. Absent values are
// written as null, except legacy_changesets (left out when empty) and the
// archive pair (left out when absent).
template <std::same_as<WorkstreamMeta> W>
constexpr auto describe(json::Tag<W>) {
  using namespace json::schema;
  return record<W>(
      "WorkstreamMeta", req("id", &W::id), req("slug", &W::slug), def("parent", &W::parent),
      def("parent_head", &W::parent_head), req("head", &W::head), def("settings", &W::settings),
      req("created_at", &W::created_at), def("created_by", &W::created_by),
      def("parent_synced", &W::parent_synced), def("synced_parent_head", &W::synced_parent_head),
      def("history", &W::history), def("legacy_changesets", &W::legacy_changesets).omit_if_empty(),
      def("archived_at", &W::archived_at).omit_if_none(),
      def("archived_by", &W::archived_by).omit_if_none());
}
NORLE_JSON_DECLARE(WorkstreamMeta);

}  // namespace norle::protocol
