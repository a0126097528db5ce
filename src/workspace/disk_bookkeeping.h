// Services of the disk bookkeeping that need no more than a workspace's
// store and backend.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/checkout/disk_index.h"

namespace norle::workspace {

class WorkspaceImpl;

// The path's file, or null when the files lack it.
const std::shared_ptr<const protocol::FileState>& file_of(const protocol::StateFiles& files,
                                                          std::string_view path);

// A state whose only file is `file` under `path`.
protocol::WorkstreamState single_file_state(std::string path,
                                            std::shared_ptr<const protocol::FileState> file);

// The current bytes on disk of every path whose file differs between the
// two states; a file that cannot be read (or is missing) is left out.
engine::Contents changed_files_on_disk(const WorkspaceImpl& ws, const protocol::WorkstreamState& a,
                                       const protocol::WorkstreamState& b);

// Moves the records in `index` (the disk index as loaded by the caller) of
// the files that changed between the heads `old_head` and `new_head` to the
// new head, where the render left them as they were (the rendered and
// target files agree on them), and saves it. Does nothing, without error,
// when either head's state cannot be read.
base::Status update_disk_index_for_states(const WorkspaceImpl& ws, std::string_view name,
                                          const protocol::Hash& old_head,
                                          const protocol::Hash& new_head,
                                          const protocol::StateFiles& rendered_files,
                                          const protocol::StateFiles& target_files,
                                          store::DiskIndex& index);
// The same with the disk index loaded here.
base::Status update_disk_index_for_states(const WorkspaceImpl& ws, std::string_view name,
                                          const protocol::Hash& old_head,
                                          const protocol::Hash& new_head,
                                          const protocol::StateFiles& rendered_files,
                                          const protocol::StateFiles& target_files);

// The operations that turn the state's files among `paths` into the
// contents' files among them (a path the contents lack is deleted).
base::Result<std::vector<protocol::Operation>> diff_file_maps(
    const engine::ObjectStore& store, const protocol::WorkstreamState& state,
    const engine::Contents& contents, const std::set<std::string, std::less<>>& paths);
// diff_file_maps with the contents' files among `paths` as views:
// `contents` holds no other path.
base::Result<std::vector<protocol::Operation>> diff_file_views(
    const engine::ObjectStore& store, const protocol::WorkstreamState& state,
    const engine::ContentViews& contents, const std::set<std::string, std::less<>>& paths);
// The same with `known` files among `paths` as well, given by what they
// hold (engine::diff_views).
base::Result<std::vector<protocol::Operation>> diff_file_views(
    const engine::ObjectStore& store, const protocol::WorkstreamState& state,
    const engine::ContentViews& contents, const engine::KnownFiles& known,
    const std::set<std::string, std::less<>>& paths);

}  // namespace norle::workspace
