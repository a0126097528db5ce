// The disk marker, `.norle/disk.json`: which state the checkout's files
// were last rendered from.
#pragma once

#include <optional>
#include <string>

#include "norle/base/error.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

struct DiskMarker {
  // The workstream and the session that rendered it.
  std::string workstream;
  std::string session;
  // The rendered state's id.
  protocol::Hash view;

  friend bool operator==(const DiskMarker&, const DiskMarker&) = default;
};

// All three required, also in the array form.
template <std::same_as<DiskMarker> M>
constexpr auto describe(json::Tag<M>) {
  using namespace json::schema;
  return record<M>("DiskMarker", req("workstream", &M::workstream), req("session", &M::session),
                   req("view", &M::view));
}
NORLE_JSON_DECLARE(DiskMarker);

// The marker, or none without a marker file.
base::Result<std::optional<DiskMarker>> load_disk_marker(const Repo& repo);
base::Status save_disk_marker(const Repo& repo, const DiskMarker& marker);

}  // namespace norle::store
