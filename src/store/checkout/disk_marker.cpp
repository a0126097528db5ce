/*
 * Keeps a repo's marker as JSON in one file, disk.json, in its directory; loading before any save
 * succeeds with an empty optional.
 */
#include "norle/store/checkout/disk_marker.h"

#include "norle/json/json.h"
#include "norle/store/objects/record_file.h"

namespace norle::store {

base::Result<std::optional<DiskMarker>> load_disk_marker(const Repo& repo) {
  return read_json<DiskMarker>(repo.dir() / "disk.json");
}

base::Status save_disk_marker(const Repo& repo, const DiskMarker& marker) {
  return save_json(repo.dir() / "disk.json", marker);
}

NORLE_JSON_DEFINE(DiskMarker);

}  // namespace norle::store
