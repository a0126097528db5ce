// The workstream records of the local store: one folder per workstream,
// workstreams/<encoded name>, holding its record, stream.json. No lock is
// taken here.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/store/objects/repo.h"

namespace norle::store {

// <dir>/workstreams/<encoded workstream>
std::filesystem::path workstream_dir(const Repo& repo, std::string_view workstream);

// The workstream's record, or none without a stream.json.
base::Result<std::optional<protocol::WorkstreamMeta>> load_workstream_meta(
    const Repo& repo, std::string_view workstream);

// As load_workstream_meta; a missing record is "Workstream '<workstream>'
// not found. List workstreams with 'norle workstream list'." (the name as
// passed in).
base::Result<protocol::WorkstreamMeta> find_workstream_meta(const Repo& repo,
                                                            std::string_view workstream);

// Writes the record to the folder named by its slug, made when missing.
base::Status save_workstream_meta(const Repo& repo, const protocol::WorkstreamMeta& meta);

// Every workstream record, by slug in byte order. Folders without a
// stream.json are skipped; the first record that cannot be read or parsed
// fails the listing.
base::Result<std::vector<protocol::WorkstreamMeta>> list_workstream_metas(const Repo& repo);

// Removes the workstream's folder with everything in it; a symbolic link in
// its place is removed, not followed. An empty name, which names no folder
// of its own, is refused. Errors, a missing folder included, come under
// "removing workstream '<workstream>'".
base::Status remove_workstream_dir(const Repo& repo, std::string_view workstream);

}  // namespace norle::store
