// The server cache of a checkout: one record per workstream under
// `.norle/server/workstreams`, holding the server's last description of the
// workstream and the history brought in so far (protocol::WsCache).
//
// Several processes of one checkout may write a record: each write is
// atomic and happens under the "server-cache" file lock, which is held only
// while the record is compared and written. Reading takes no lock.
#pragma once

#include <filesystem>
#include <string_view>

#include "norle/base/error.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/records/ws_cache.h"
#include "norle/store/objects/repo.h"

namespace norle::server {

// `.norle/server/workstreams/<name>.json`, the name encoded as one file
// name (protocol::encode_workstream_dir_name).
std::filesystem::path server_cache_workstream_path(const store::Repo& repo, std::string_view ws);

// The record on disk; a missing, unreadable or malformed file gives the
// empty record. Never fails.
protocol::WsCache read_ws_cache(const store::Repo& repo, std::string_view ws);

// Writes `cache` as pretty JSON, unless the file already holds a later
// state of the same cache written by another process: the same base and a
// strictly longer history that begins with every entry of ours. Fails with
// the lock's timeout or the write's error.
base::Status store_ws_cache(const store::Repo& repo, std::string_view ws,
                            const protocol::WsCache& cache);

// The local history entry of a cached server entry: sealed is the submitted
// changeset when there is one; the origin follows the kind when the entry
// names a source (promoted, inherited, revert) and is a plain stitch
// otherwise; promoted_to is left empty.
protocol::local::NorledEntry local_history_entry(const protocol::NorledEntry& entry);

}  // namespace norle::server
