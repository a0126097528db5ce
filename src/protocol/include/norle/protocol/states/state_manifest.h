// State manifests: the light form of a workstream state, its id and each
// file's hash, without file bodies.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "norle/protocol/values/hash.h"

namespace norle::protocol {

// Canonical file key to the file's hash (FileState::hash), ordered by the
// keys' bytes.
using ManifestFiles = std::map<std::string, Hash, std::less<>>;

struct StateManifest {
  // The id of the state it describes.
  Hash id;
  ManifestFiles files;

  // The state id of any state with these keys and file hashes; for a
  // manifest made from a state it equals WorkstreamState::compute_id.
  static Hash compute_id(const ManifestFiles& files);

  friend bool operator==(const StateManifest&, const StateManifest&) = default;
};

}  // namespace norle::protocol
