// The remote backend's sync of one workstream: its description, its parent,
// the history pages it lacks, its head state, the server-cache record and
// the record handed back.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "connection_errors.h"
#include "norle/engine/object_store.h"
#include "norle/platform/files.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/server/remote_backend.h"
#include "norle/store/objects/fs_store.h"
#include "server_cache.h"
#include "server_checks.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::WorkstreamInfo;
using protocol::WsCache;

// The most history entries one changes_since asks for.
constexpr std::uint32_t kHistoryPageEntries = 500;

// An error that did not come from the server, such as a failed exchange, yields no ServerError and
// counts as false, so it can't set off a rebuild of the history.
bool is_not_found(const base::Error& error) {
  const protocol::ServerError* refused = as_server_error(error);
  return refused != nullptr && refused->code == protocol::ErrorCode::NotFound;
}

// The file's existence alone decides; its content is not read here.
bool cache_is_shallow(const store::Repo& repo) {
  return platform::path_exists(repo.dir() / "server" / "shallow.json");
}

// The same slug always gives the same id: the first 16 bytes of
// BLAKE3("workstream:" + slug) as a version 4 UUID.
base::Uuid workstream_id(std::string_view slug) {
  std::string text = "workstream:";
  text += slug;
  const Hash digest = protocol::hash_bytes(std::string_view(text));
  return base::Uuid::from_hash_bytes(std::span<const std::uint8_t, 16>(digest.bytes.data(), 16), 4);
}

// Joins the server's description, the cached history and the promotions into the local form. The
// history keeps the record's order, oldest entry first.
protocol::WorkstreamMeta meta_of(const WorkstreamInfo& info, const WsCache& record,
                                 const std::vector<protocol::PromotionRecord>& promotions) {
  protocol::WorkstreamMeta meta;
  meta.id = workstream_id(info.slug);
  meta.slug = info.slug;
  meta.parent = info.parent;
  meta.parent_head = info.parent_head;
  meta.head = info.head;
  meta.settings = protocol::Settings{info.settings.ownership, info.settings.inherit};
  meta.created_at = info.created_at;
  meta.created_by = info.created_by;
  meta.parent_synced = 0;
  meta.synced_parent_head = info.synced_parent_head;
  meta.history.reserve(record.history.size());
  for (const protocol::NorledEntry& entry : record.history) {
    meta.history.push_back(local_history_entry(entry));
  }
  meta.archived_at = info.archived_at;
  meta.archived_by = info.archived_by;

  for (const protocol::PromotionRecord& promotion : promotions) {
    // A promotion may name the changeset as it was norled or as it was submitted, so both ids are
    // compared and the first entry that fits is marked.
    auto entry = std::find_if(meta.history.begin(), meta.history.end(), [&](const auto& e) {
      return e.changeset == promotion.changeset || e.sealed == promotion.changeset;
    });
    // A promotion can name a changeset outside the cached history, as in a shallow cache whose
    // history starts at a later head; it is passed over.
    if (entry == meta.history.end()) continue;
    std::vector<std::string>& targets = entry->promoted_to;
    if (std::find(targets.begin(), targets.end(), promotion.to) == targets.end()) {
      targets.push_back(promotion.to);
    }
  }
  return meta;
}

// Appends to the record's history what the server has beyond it, storing
// each changeset once checked. A since the server no longer knows drops the
// cached history: it is asked again from the start once, or, in a shallow
// cache, restarted at the present head. A since already sent means the
// server's pages do not move on, which would ask forever.
base::Status bring_in_history(const RemoteBackend& backend, std::string_view ws,
                              const WorkstreamInfo& info, bool shallow, WsCache& record) {
  const store::FsStore objects(backend.repo().objects_dir());
  std::optional<Hash> since =
      record.history.empty() ? record.base : std::optional(record.history.back().head_after);
  // Holds the start of the history, nullopt, as a value like the others, so a repeated request
  // from the start is noticed too.
  std::set<std::optional<Hash>> sent;
  bool rebuilt = false;
  for (;;) {
    if (!sent.insert(since).second) {
      return base::Error("the Norle server repeated a history page of '" + std::string(ws) + "'");
    }
    ReplyResult reply = backend.connection()->request(
        protocol::NorleRequest{rq::ChangesSince{std::string(ws), since, kHistoryPageEntries}});
    if (!reply) {
      // Only a refused head can be cured by starting over. Without a since there is nothing
      // earlier to ask from, and after one rebuild a second refusal goes to the caller.
      if (!since || rebuilt || !is_not_found(reply.error())) return std::move(reply).error();
      record.history.clear();
      if (shallow) {
        // The caller still fetches the state of info.head after this return, with an empty
        // history.
        record.base = info.head;
        return {};
      }
      record.base.reset();
      since.reset();
      // Nullopt may have been sent already when a later head is refused; left in the set, it would
      // make the rebuild look like a repeated page.
      sent.clear();
      rebuilt = true;
      continue;
    }
    auto* page = std::get_if<rs::Changes>(&reply->v);
    if (page == nullptr) return unexpected_reply_error(*reply);
    for (protocol::NorledChange& change : page->changes) {
      // The check comes before the store so that a changeset failing it is never written.
      // Changesets stored before a failure stay, but the caller then skips writing the record.
      NORLE_TRY(check_server_changeset(change.changeset));
      NORLE_TRY(engine::put_changeset(objects, change.changeset));
      // Has to be read before the next line moves the entry away.
      since = change.entry.head_after;
      record.history.push_back(std::move(change.entry));
    }
    // An empty page leaves since unchanged, so going on because of its more flag would end in the
    // repeated-page error.
    if (page->changes.empty() || !page->more) return {};
  }
}

}  // namespace

std::optional<protocol::WorkstreamMeta> RemoteBackend::synced_meta(std::string_view ws) const {
  std::lock_guard lock(metas_mutex_);
  auto found = metas_.find(ws);
  if (found == metas_.end()) return std::nullopt;
  return found->second;
}

// Also lets fetch_history_chain leave out workstreams this object has already synced.
bool RemoteBackend::is_synced(std::string_view ws) const {
  std::lock_guard lock(metas_mutex_);
  return metas_.contains(ws);
}

base::Result<protocol::WorkstreamMeta> RemoteBackend::sync_workstream(
    std::string_view ws, const WorkstreamInfo* known) const {
  std::vector<std::string_view> under_way;
  return sync_in_chain(ws, known, under_way);
}

// Depth-first along the parents: each call adds its own name to under_way before it looks at its
// parent, which is what ends a cycle. For dev -> main -> dev, main finds dev under way and
// completes without waiting for it.
base::Result<protocol::WorkstreamMeta> RemoteBackend::sync_in_chain(
    std::string_view ws, const WorkstreamInfo* known,
    std::vector<std::string_view>& under_way) const {
  if (std::optional<protocol::WorkstreamMeta> synced = synced_meta(ws)) return std::move(*synced);

  std::optional<WorkstreamInfo> asked;
  if (known == nullptr) {
    // Has to go before the fetch below, which is then answered from the batch. A caller that
    // passes known skips both.
    prefetch_workstream(ws);
    asked = NORLE_TRY(fetch_workstream_info(ws));
    known = &*asked;
  }
  const WorkstreamInfo& info = *known;

  under_way.push_back(ws);
  if (info.parent && *info.parent != ws &&
      std::find(under_way.begin(), under_way.end(), *info.parent) == under_way.end()) {
    // A parent that fails to sync fails this workstream as well, before its own cache record is
    // touched.
    NORLE_TRY(sync_in_chain(*info.parent, nullptr, under_way));
  }

  WsCache record = read_ws_cache(*repo_, ws);
  const bool shallow = cache_is_shallow(*repo_);
  // Equal heads mean that neither history nor state is asked for; the description and the
  // promotions are still refreshed.
  if (record.synced_head != info.head) {
    if (shallow && !record.synced_head && record.history.empty() && !record.base) {
      // A shallow cache starts at the present head, without its history.
      record.base = info.head;
      record.synced_head = info.head;
    } else {
      // The history comes first because the state fetch takes it as input. Both work on the copy
      // in memory, and synced_head moves only once both succeed, so a failed sync leaves the
      // record on disk as it was.
      NORLE_TRY(bring_in_history(*this, ws, info, shallow, record));
      NORLE_TRY(fetch_states_and_blobs(info.head, record.history));
      record.synced_head = info.head;
    }
  }
  record.info = info;
  // Written before the promotions are asked: if that request fails, the history is kept on disk,
  // but the name is not entered in metas_ and the next call syncs again.
  NORLE_TRY(store_ws_cache(*repo_, ws, record));

  const std::vector<protocol::PromotionRecord> promotions =
      NORLE_TRY(list_promotions(std::string(ws), std::nullopt));
  protocol::WorkstreamMeta meta = meta_of(info, record, promotions);
  {
    // The lock covers the insertion alone and is not held during the requests. Two threads syncing
    // the same name may both do the work, and the later result replaces the earlier one.
    std::lock_guard lock(metas_mutex_);
    metas_.insert_or_assign(std::string(ws), meta);
  }
  return meta;
}

// Rewords a NotFound into advice for the user; other errors pass through unchanged.
base::Result<WorkstreamInfo> RemoteBackend::fetch_workstream_info(std::string_view ws) const {
  ReplyResult reply =
      connection_->request(protocol::NorleRequest{rq::GetWorkstream{std::string(ws)}});
  if (!reply) {
    if (is_not_found(reply.error())) {
      return base::Error("Workstream '" + std::string(ws) +
                         "' not found on the Norle server. List workstreams with 'norle "
                         "workstream list'.");
    }
    return std::move(reply).error();
  }
  auto* found = std::get_if<rs::Workstream>(&reply->v);
  if (found == nullptr) return unexpected_reply_error(*reply);
  return std::move(found->workstream);
}

base::Result<std::vector<protocol::PromotionRecord>> RemoteBackend::list_promotions(
    std::optional<std::string> from, std::optional<std::string> to) const {
  protocol::NorleResponse reply = NORLE_TRY(connection_->request(
      protocol::NorleRequest{rq::ListPromotions{std::move(from), std::move(to)}}));
  auto* promotions = std::get_if<rs::Promotions>(&reply.v);
  if (promotions == nullptr) return unexpected_reply_error(reply);
  return std::move(promotions->items);
}

base::Result<protocol::WorkstreamMeta> RemoteBackend::get_workstream(std::string_view ws) const {
  return sync_workstream(ws);
}

}  // namespace norle::server
