// Where the parts of stored states lie under `.norle/objects`.
#pragma once

#include <filesystem>

#include "norle/protocol/values/hash.h"
#include "norle/store/objects/repo.h"
#include "norle/store/objects/state_objects.h"

namespace norle::store {

// Both folders are derived from the repo once and stored as copies, so the object does not depend
// on the repo afterwards. A current and a legacy object of one id share a folder and differ only
// in extension: an id starting with ab gives states/ab/<other 62 digits>.bin or .json.
class ObjectPaths {
 public:
  explicit ObjectPaths(const Repo& repo)
      : files_(repo.objects_dir() / "files"), states_(repo.objects_dir() / "states") {}

  std::filesystem::path file_object(const protocol::Hash& id) const {
    return packed_object_path(files_, id, "bin");
  }
  std::filesystem::path legacy_file_object(const protocol::Hash& id) const {
    return packed_object_path(files_, id, "json");
  }
  std::filesystem::path manifest(const protocol::Hash& id) const {
    return packed_object_path(states_, id, "bin");
  }
  std::filesystem::path legacy_manifest(const protocol::Hash& id) const {
    return packed_object_path(states_, id, "json");
  }

 private:
  std::filesystem::path files_;
  std::filesystem::path states_;
};

}  // namespace norle::store
