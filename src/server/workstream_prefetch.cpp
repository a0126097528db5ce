// The prefetch batch of a workstream sync: every request that syncing a
// workstream and its cached ancestors will make, sent in one exchange so
// that the sync's own requests are answered from the prefetched replies.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "norle/server/remote_backend.h"
#include "server_cache.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;

struct ChainLink {
  std::string name;
  protocol::WsCache record;
};

// The cached parent chain, the workstream first; it stops at a record
// without info or parent, or at a name already in it.
std::vector<ChainLink> cached_chain(const store::Repo& repo, std::string_view ws) {
  std::vector<ChainLink> chain;
  chain.push_back({std::string(ws), read_ws_cache(repo, ws)});
  for (;;) {
    const std::optional<protocol::WorkstreamInfo>& info = chain.back().record.info;
    if (!info || !info->parent) return chain;
    const std::string& parent = *info->parent;
    if (std::any_of(chain.begin(), chain.end(),
                    [&](const ChainLink& link) { return link.name == parent; })) {
      return chain;
    }
    std::string name = parent;
    protocol::WsCache record = read_ws_cache(repo, name);
    chain.push_back({std::move(name), std::move(record)});
  }
}

protocol::NorleRequest changes_request(std::string_view ws, const protocol::WsCache& record) {
  std::optional<protocol::Hash> since =
      record.history.empty() ? record.base : std::optional(record.history.back().head_after);
  return protocol::NorleRequest{rq::ChangesSince{std::string(ws), since, 500}};
}

}  // namespace

protocol::NorleRequest RemoteBackend::next_changes_request(std::string_view ws) const {
  return changes_request(ws, read_ws_cache(*repo_, ws));
}

std::vector<protocol::NorleRequest> RemoteBackend::fetch_history_chain(std::string_view ws,
                                                                       bool skip_known) const {
  std::vector<protocol::NorleRequest> requests;
  for (ChainLink& link : cached_chain(*repo_, ws)) {
    if (skip_known && is_synced(link.name)) continue;
    std::optional<protocol::NorleRequest> changes;
    if (link.record.synced_head) changes = changes_request(link.name, link.record);
    requests.push_back(protocol::NorleRequest{rq::GetWorkstream{link.name}});
    requests.push_back(
        protocol::NorleRequest{rq::ListPromotions{std::move(link.name), std::nullopt}});
    if (changes) requests.push_back(std::move(*changes));
  }
  return requests;
}

void RemoteBackend::prefetch_workstream(std::string_view ws) const {
  {
    std::lock_guard lock(prefetched_mutex_);
    if (!prefetched_.emplace(ws).second) return;
  }
  // A workstream never synced into the cache is asked request by request.
  if (!read_ws_cache(*repo_, ws).info) return;
  std::vector<protocol::NorleRequest> chain = fetch_history_chain(ws, true);
  if (chain.empty()) return;

  std::vector<protocol::NorleRequest> batch;
  batch.reserve(chain.size() + 1);
  batch.push_back(protocol::NorleRequest{rq::ListWorkstreams{false}});
  std::move(chain.begin(), chain.end(), std::back_inserter(batch));
  const std::vector<ReplyResult> replies =
      connection_->request_all_within(batch, kRequestTimeout, true);
  connection_->keep_prefetched(batch, replies);
}

}  // namespace norle::server
