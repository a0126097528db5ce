// The check of one entry of a workstream state: a file key and its file.
#pragma once

#include <string_view>

#include "norle/base/error.h"
#include "norle/protocol/states/file_state.h"

namespace norle::protocol {

// Succeeds when `key` is a canonical file key, `file.path` equals it and the
// file has a valid shape. Otherwise fails with the first of (<key> and
// <path> in escaped form, <canonical> and <e> as they are):
//   "invalid file key: <e>"            canonical_repo_path(key) failed with e
//   "file key '<key>' is not canonical (expected '<canonical>')"
//   "file '<path>' is stored under key '<key>'"
//   "withheld file '<key>' still has content"
//                                      withheld, with segments, or with a
//                                      blob while not binary
//   "file '<key>' has status <status> but does not have that shape"
//                                      <status> the debug name (Parsed, ...)
// The shapes without a withheld mark:
//   parsed, parsed_with_errors  not both a blob and segments
//   opaque, unparseable         no blob; no segments or exactly the
//                               whole-file segment (kind file, no children,
//                               an id of kind file and qualified path
//                               "<file>"; the id's file, the text and the
//                               footer are not looked at)
//   binary                      a blob and no segments
base::Status check_state_file(std::string_view key, const FileState& file);

}  // namespace norle::protocol
