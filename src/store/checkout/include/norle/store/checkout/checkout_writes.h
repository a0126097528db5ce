// Writing and removing the files of a checkout, and the small reads around
// them: every write and removal goes through resolve_checkout_path first,
// so nothing on disk is touched before the path passed the path rule.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::store {

// Replaces the file at `path` below `root` with `bytes`, creating its
// folders: the bytes go to a temporary file that is renamed over the file,
// so the file holds its old content or the new, never part of it. The
// temporary is made in `.norle/checkout-writes`, where no file of the
// user's can be taken for one, unless that lies on another file system
// than the file's folder (or there is no `.norle`): then it is a hidden
// sibling ".<name>.tmp-<pid>-<uuid>". The file keeps its permission bits; a
// link at the end (which leads inside the checkout) has the file it leads
// to replaced. The file and the folders made for it are flushed. File
// errors name their verb and path, a failed write the file's own
// ("writing <file>: <error>"), never the temporary.
base::Status write_checkout_file(const std::filesystem::path& root, std::string_view path,
                                 std::string_view bytes);

// Removes the file at `path` (a symbolic link there is removed itself) and
// then every folder above it that is left empty, up to but never the root.
// A file already gone is no error, and folders that cannot be removed are
// left quietly. A failed removal is the file layer's "removing <file>".
base::Status remove_checkout_file(const std::filesystem::path& root, std::string_view path);

// Whether every part of `path` stands in its folder under exactly this name
// (bytes compared), as the folder lists it.
bool exact_case_exists(const std::filesystem::path& root, std::string_view path);

// Every listed file of the checkout, read whole, by repository key; a file
// that cannot be read (or a link that leads outside) is left out. Fails
// only when the listing fails.
base::Result<engine::Contents> collect_checkout_files(const std::filesystem::path& root);

// The files of `state` whose keys are in `paths`, shared, with the id
// computed anew.
protocol::WorkstreamState restrict_state(const protocol::WorkstreamState& state,
                                         const std::set<std::string, std::less<>>& paths);

// The bytes of every file of `state` (engine::state_contents).
base::Result<engine::Contents> read_state_contents(const protocol::WorkstreamState& state,
                                                   const engine::ObjectStore& store);

}  // namespace norle::store
