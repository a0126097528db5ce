// Renames of checkout files that change only the letter case of a path.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "norle/protocol/states/workstream_state.h"

namespace norle::store {

// New path to the old path it renames.
using CaseRenames = std::map<std::string, std::string, std::less<>>;

// The paths of `target` that are new to `rendered` and that equal a path
// of `rendered` in Unicode lower case, where the file system shows the two
// names as one file: both can be examined on disk, and not both stand
// there under exactly their own names. Only a file system that ignores
// case gives any.
CaseRenames find_case_renames(const std::filesystem::path& root,
                              const protocol::WorkstreamState& rendered,
                              const protocol::WorkstreamState& target);

// Gives every path of `renames` its new letter case on disk, part by part
// from the root, through a temporary sibling "." + name + ".norle-rename".
// A part whose other spelling the target still uses is left; a rename that
// fails is skipped (a half-made one undone as far as it goes), quietly.
void carry_out_case_renames(const std::filesystem::path& root,
                            const protocol::WorkstreamState& target, const CaseRenames& renames);

}  // namespace norle::store
