/*
 * Stores and reads the per-workstream records and converts their entries to the local form.
 * Reading turns every failure into an empty record, so store_ws_cache replaces a broken file
 * instead of stopping at it. Of the RemoteBackend methods, cached_synced_head reads the file on
 * each call, while forget_cached empties only what is held in memory and leaves the records on
 * disk.
 */
#include "server_cache.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "norle/protocol/values/workstream_name.h"
#include "norle/server/remote_backend.h"
#include "norle/store/objects/record_file.h"

namespace norle::server {
namespace {

using protocol::NorledEntry;
using protocol::NorleKind;
using protocol::Origin;
using protocol::WsCache;

// Whether `on_disk` is a later state of the cache that `ours` is about to
// replace: the same base, and a strictly longer history beginning with
// ours.
bool is_later_state(const WsCache& on_disk, const WsCache& ours) {
  // The size test must come first: std::equal reads as many entries from on_disk as ours has.
  // Equal lengths do not count as later, so a changed synced_head is still written when the
  // history has not grown.
  return on_disk.history.size() > ours.history.size() && on_disk.base == ours.base &&
         std::equal(ours.history.begin(), ours.history.end(), on_disk.history.begin());
}

Origin origin_of(const NorledEntry& entry) {
  if (!entry.source) return Origin{Origin::Stitch{}};
  const protocol::NorleSource& source = *entry.source;
  switch (entry.kind) {
    case NorleKind::Promotion:
      return Origin{Origin::Promoted{source.workstream, source.changeset}};
    case NorleKind::Inherit:
      return Origin{Origin::Inherited{source.workstream, source.changeset}};
    case NorleKind::Revert:
      return Origin{Origin::Revert{{source.changeset}}};
    // These kinds stay a plain stitch even with a source. They are listed without a default label
    // so that compiler switch warnings can point out a new kind.
    case NorleKind::Stitch:
    case NorleKind::Suggestion:
    case NorleKind::Resolution:
      break;
  }
  return Origin{Origin::Stitch{}};
}

}  // namespace

std::filesystem::path server_cache_workstream_path(const store::Repo& repo, std::string_view ws) {
  return repo.dir() / "server" / "workstreams" /
         (protocol::encode_workstream_dir_name(ws) + ".json");
}

WsCache read_ws_cache(const store::Repo& repo, std::string_view ws) {
  base::Result<std::optional<WsCache>> read =
      store::read_json<WsCache>(server_cache_workstream_path(repo, ws));
  if (!read.ok() || !read->has_value()) return WsCache{};
  return std::move(**read);
}

base::Status store_ws_cache(const store::Repo& repo, std::string_view ws, const WsCache& cache) {
  // The guard lives until the function returns, so no other caller of this function can write
  // between the comparison and the save.
  const store::NamedLockGuard lock = NORLE_TRY(repo.lock_named("server-cache"));
  // Keeping the other record counts as success, and the caller is not told that its cache was not
  // written.
  if (is_later_state(read_ws_cache(repo, ws), cache)) return base::ok_status();
  return store::save_json(server_cache_workstream_path(repo, ws), cache);
}

protocol::local::NorledEntry local_history_entry(const NorledEntry& entry) {
  return protocol::local::NorledEntry{
      .changeset = entry.changeset,
      .sealed = entry.submitted.value_or(entry.changeset),
      .state_before = entry.head_before,
      .state_after = entry.head_after,
      .at = entry.at,
      .origin = origin_of(entry),
      .promoted_to = {},
  };
}

std::optional<protocol::Hash> RemoteBackend::cached_synced_head(std::string_view ws) const {
  return read_ws_cache(*repo_, ws).synced_head;
}

// Each mutex is released before the next is taken, so no lock order arises here, but another
// thread can see some caches emptied and others still full.
void RemoteBackend::forget_cached() const {
  {
    std::lock_guard lock(metas_mutex_);
    metas_.clear();
  }
  {
    std::lock_guard lock(crs_mutex_);
    crs_.clear();
  }
  {
    std::lock_guard lock(prefetched_mutex_);
    prefetched_.clear();
  }
  connection_->clear_prefetched();
}

}  // namespace norle::server
