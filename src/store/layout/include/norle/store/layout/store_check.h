// Checking a checkout's `.norle` store from outside, reading only: every
// object against the name the store gives it, the objects that drafts and
// session records name, the temporary files of writers that are gone, and
// the operation log's hash chain.
//
// The objects, by where they lie under `.norle`:
//   objects/blobs/<2>/<62>           bytes whose plain BLAKE3 is the name
//   objects/changesets/<2>/<62>      a changeset whose id and content match
//   objects/files/<2>/<62>.bin|json  a file state whose file hash is the name
//   objects/states/<2>/<62>.bin|json a manifest of the state named, every
//                                    file object it names present
//   cache/packs/<64>.pack            the whole state named
// The records, each object they name present:
//   drafts/<session>/<ws>.json       its base head (a state), the blobs its
//                                    files are created from, the changesets
//                                    it reverts
//   sessions/<session>.json          the states rendered and their heads
//   pending-renders/<session>.json   the head rendered on (a record that
//                                    does not read counts as none)
// Any other file under objects/ is a fault; other files elsewhere are not
// looked at, except temporaries.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "norle/store/objects/repo.h"

namespace norle::store {

struct StoreCheck {
  // What was checked, by kind.
  std::size_t blobs = 0;
  std::size_t changesets = 0;
  std::size_t file_objects = 0;
  std::size_t manifests = 0;
  std::size_t cache_packs = 0;
  std::size_t oplog_entries = 0;
  // One text per fault, "<path below .norle>: <what is wrong>", in path
  // order, the operation log's last.
  std::vector<std::string> problems;
};

// Never fails: a file or folder that cannot be read is a fault of its own.
StoreCheck check_store(const Repo& repo);

}  // namespace norle::store
