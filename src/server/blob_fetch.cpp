#include "blob_fetch.h"

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "norle/base/base64.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/server/large_blobs.h"
#include "norle/server/remote_backend.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/state_objects.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::short_hash;

base::Error missing_blob(const Hash& id) {
  return base::Error("the Norle server is missing blob " + short_hash(id));
}

base::Error none_sent() { return base::Error("the Norle server sent none of the blobs asked for"); }

// The reply of kind R to `request`; any other kind is unexpected.
template <typename R>
base::Result<R> ask(ServerConnection& connection, protocol::NorleRequest request) {
  protocol::NorleResponse reply = NORLE_TRY(connection.request(std::move(request)));
  if (auto* wanted = std::get_if<R>(&reply.v)) return std::move(*wanted);
  return unexpected_reply_error(reply);
}

// Downloads the blobs of kPieceDownloadBytes and more in pieces; returns
// the ids left for get_objects, in their order.
base::Result<std::vector<Hash>> download_large(ServerConnection& connection,
                                               const store::FsStore& store,
                                               std::span<const Hash> ids) {
  std::vector<Hash> small;
  small.reserve(ids.size());
  for (std::size_t start = 0; start < ids.size(); start += kFetchIdsPerRequest) {
    const std::span<const Hash> batch =
        ids.subspan(start, std::min(kFetchIdsPerRequest, ids.size() - start));
    const rs::BlobSizes sizes = NORLE_TRY(ask<rs::BlobSizes>(
        connection, protocol::NorleRequest{rq::BlobSizes{{batch.begin(), batch.end()}}}));
    if (!sizes.missing.empty()) return missing_blob(sizes.missing.front());
    for (const Hash& id : batch) {
      const auto size = sizes.sizes.find(id);
      // An id the reply leaves out goes to get_objects, which must answer
      // for it.
      if (size == sizes.sizes.end() || size->second < kPieceDownloadBytes) {
        small.push_back(id);
        continue;
      }
      NORLE_TRY(large_blobs::download(connection, id, size->second, store));
    }
  }
  return small;
}

// Stores the blob under the hash of its bytes, then holds the server to
// the id it sent it under.
base::Status store_blob(const store::FsStore& store, const Hash& id, std::string_view text) {
  const std::string bytes = NORLE_TRY(base::base64_decode(text));
  const Hash hash = protocol::hash_bytes(bytes);
  if (!NORLE_TRY(store.has(engine::ObjectKind::Blob, hash))) {
    NORLE_TRY(store.put(engine::ObjectKind::Blob, hash, bytes));
  }
  if (hash != id) {
    return base::Error("blob " + short_hash(id) + " from the Norle server does not match its hash");
  }
  return {};
}

// Every round delivers at least one of the ids it asks for or fails, so
// the queue shrinks with each round.
base::Status fetch_objects(ServerConnection& connection, const store::FsStore& store,
                           std::span<const Hash> ids) {
  std::deque<Hash> queue(ids.begin(), ids.end());
  while (!queue.empty()) {
    const auto end =
        queue.begin() + static_cast<std::ptrdiff_t>(std::min(kFetchIdsPerRequest, queue.size()));
    std::vector<Hash> asked(queue.begin(), end);
    queue.erase(queue.begin(), end);
    rs::Objects got = NORLE_TRY(ask<rs::Objects>(
        connection, protocol::NorleRequest{rq::GetObjects{protocol::ObjectKindName::Blob, asked}}));
    if (!got.missing.empty()) return missing_blob(got.missing.front());
    if (got.blobs.empty() && !got.deferred.empty()) return none_sent();
    for (const auto& [id, text] : got.blobs) NORLE_TRY(store_blob(store, id, text));

    // Each id asked is delivered, deferred (still owed) or unaccounted for;
    // a round that delivers none of them could repeat forever.
    const std::set<Hash> deferred(got.deferred.begin(), got.deferred.end());
    std::set<Hash> owed;
    bool delivered = false;
    for (const Hash& id : asked) {
      if (got.blobs.contains(id)) {
        delivered = true;
      } else if (deferred.contains(id)) {
        owed.insert(id);
      } else {
        return missing_blob(id);
      }
    }
    if (!delivered) return none_sent();
    // The owed ids go first, once each, in the reply's order.
    std::vector<Hash> again;
    for (const Hash& id : got.deferred) {
      if (owed.erase(id) > 0) again.push_back(id);
    }
    queue.insert(queue.begin(), again.begin(), again.end());
  }
  return {};
}

}  // namespace

std::vector<Hash> blobs_missing_for_state(const store::Repo& repo,
                                          const protocol::WorkstreamState& state) {
  std::set<Hash> ids;
  for (const auto& [key, file] : state.files) {
    if (file->blob && !file->withheld) ids.insert(*file->blob);
  }
  return store::missing_blobs(repo, ids);
}

std::vector<Hash> blobs_missing_for_ops(const store::Repo& repo,
                                        std::span<const protocol::Operation> ops) {
  std::set<Hash> ids;
  for (const protocol::Operation& op : ops) {
    const auto* create = std::get_if<protocol::Operation::FileCreate>(&op.v);
    if (create != nullptr && create->blob) ids.insert(*create->blob);
  }
  return store::missing_blobs(repo, ids);
}

base::Status download_blobs(ServerConnection& connection, const std::filesystem::path& objects_dir,
                            std::span<const Hash> ids) {
  const bool pieces = connection.supports("blob_pieces");
  if (ids.empty()) return {};
  const store::FsStore store(objects_dir);
  if (!pieces) return fetch_objects(connection, store, ids);
  const std::vector<Hash> small = NORLE_TRY(download_large(connection, store, ids));
  return fetch_objects(connection, store, small);
}

}  // namespace norle::server
