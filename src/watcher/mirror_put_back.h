// Putting back what was edited by hand in a read-only mirror.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/workspace/workspace.h"

namespace norle::watcher {

// Under the workspace's locks: every file of the head of `workstream` that
// differs on disk from the session's draft state is written back as the
// head has it, in path order, each with the line "🪞 Put back <path>
// (edited on this machine; a mirror shows '<ws>' as it is)", and appended
// to `changed`. Files the head lacks are left alone, and so is anything
// under ".norle" (in any letter case): the mirrored content never rewrites
// the mirror's own records or settings. Stops at the first error; the
// files put back before it stay.
base::Status put_back_edits(workspace::Workspace& ws, const std::filesystem::path& root,
                            const std::string& workstream, std::vector<std::string>& changed);

// Whether a part of `path` is ".norle", in any letter case.
bool inside_norle_folder(std::string_view path);

}  // namespace norle::watcher
