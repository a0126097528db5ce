/*
 * Keeps workstreams, states, promotions and leases in memory and answers protocol requests from
 * them. The add and set methods fill the model; answer() offers a request to answer_directory
 * first, then handles heads, states, history, drafts and leases itself, and returns nothing for
 * other kinds. The methods here hold one mutex from start to end, so an answer never mixes two
 * moments. answer_from wraps a shared model as a server fallback.
 */
#include "norle/test_server/workstream_model.h"

#include <algorithm>

#include "norle/base/time.h"

namespace norle::test_server {
namespace {

using protocol::ErrorCode;
using protocol::NorleResponse;
namespace rq = protocol::requests;
namespace rs = protocol::responses;

NorleResponse not_found(std::string what) {
  return refusal(ErrorCode::NotFound, std::move(what) + " not found");
}

}  // namespace

void WorkstreamModel::add_workstream(const std::string& name, const protocol::Hash& head) {
  std::lock_guard lock(mutex_);
  // A missing workstream is made here; for a known one only the head changes, and its history and
  // draft stay.
  workstreams_[name].head = head;
}

void WorkstreamModel::add_state(const protocol::Hash& id, protocol::WorkstreamState state) {
  std::lock_guard lock(mutex_);
  states_.insert_or_assign(id, std::move(state));
}

void WorkstreamModel::add_change(protocol::NorledChange change) {
  std::lock_guard lock(mutex_);
  // The latest change added sets head and seq, so changes must be added oldest first. The entry is
  // read before the move below empties it.
  ModelWorkstream& ws = workstreams_[change.entry.workstream];
  ws.head = change.entry.head_after;
  ws.seq = change.entry.seq;
  ws.history.push_back(std::move(change));
}

void WorkstreamModel::set_parent(const std::string& name, std::optional<std::string> parent) {
  std::lock_guard lock(mutex_);
  workstreams_[name].parent = std::move(parent);
}

void WorkstreamModel::add_promotion(protocol::PromotionRecord promotion) {
  std::lock_guard lock(mutex_);
  promotions_.push_back(std::move(promotion));
}

std::optional<ModelWorkstream> WorkstreamModel::workstream(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = workstreams_.find(name);
  if (it == workstreams_.end()) return std::nullopt;
  // Hands out a copy, which the caller can read after the lock is released.
  return it->second;
}

std::map<std::string, std::uint64_t> WorkstreamModel::leases() const {
  std::lock_guard lock(mutex_);
  return leases_;
}

std::optional<NorleResponse> WorkstreamModel::answer(const protocol::NorleRequest& request) {
  std::lock_guard lock(mutex_);
  if (std::optional<NorleResponse> listed = answer_directory(request)) return listed;
  // The pointer leads into the map, so it must not be kept beyond this locked call.
  auto find = [&](const std::string& name) -> ModelWorkstream* {
    auto it = workstreams_.find(name);
    return it == workstreams_.end() ? nullptr : &it->second;
  };
  return std::visit(
      [&](const auto& r) -> std::optional<NorleResponse> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, rq::GetHead>) {
          ModelWorkstream* ws = find(r.workstream);
          if (ws == nullptr) return not_found("workstream " + r.workstream);
          return NorleResponse{rs::Head{r.workstream, ws->head, ws->seq}};
        } else if constexpr (std::is_same_v<R, rq::GetState>) {
          auto it = states_.find(r.head);
          if (it == states_.end()) return not_found("state " + r.head.to_hex());
          return NorleResponse{rs::State{it->second}};
        } else if constexpr (std::is_same_v<R, rq::ChangesSince>) {
          ModelWorkstream* ws = find(r.workstream);
          if (ws == nullptr) return not_found("workstream " + r.workstream);
          // The page starts after the change that led to `since`: with heads 1, 2, 3 and since 1,
          // it starts at the change to 2. Without `since` it starts at the oldest change.
          auto from = ws->history.begin();
          if (r.since) {
            from = std::find_if(ws->history.begin(), ws->history.end(),
                                [&](const auto& c) { return c.entry.head_after == *r.since; });
            if (from == ws->history.end()) return not_found("head " + r.since->to_hex());
            ++from;
          }
          rs::Changes out{r.workstream, ws->head, {}, false};
          for (auto it = from; it != ws->history.end(); ++it) {
            // Checked before adding, so `more` is set only when a further change exists. With two
            // changes left, limit 1 gives one and more = true; limit 2 gives both and more =
            // false.
            if (r.limit && out.changes.size() == *r.limit) {
              out.more = true;
              break;
            }
            out.changes.push_back(*it);
          }
          return NorleResponse{std::move(out)};
        } else if constexpr (std::is_same_v<R, rq::SaveDraft>) {
          ModelWorkstream* ws = find(r.workstream);
          if (ws == nullptr) return not_found("workstream " + r.workstream);
          // A save must name the current revision unless forced. A refused one changes nothing and
          // reports the current revision, plus who saved the draft and when, if there is one.
          if (!r.force && r.base_rev != ws->draft_rev) {
            rs::DraftStale stale{r.workstream, ws->draft_rev, std::nullopt, std::nullopt};
            if (ws->draft) {
              stale.device = ws->draft->device;
              stale.updated_at = ws->draft->updated_at;
            }
            return NorleResponse{std::move(stale)};
          }
          ws->draft =
              protocol::CarriedDraft{r.device, base::Timestamp::now(), r.base_head, r.ops, r.meta};
          // The revision goes up before it is returned, so the reply holds the number the next
          // unforced save must name.
          return NorleResponse{rs::DraftSaved{r.workstream, ++ws->draft_rev}};
        } else if constexpr (std::is_same_v<R, rq::GetDraft>) {
          ModelWorkstream* ws = find(r.workstream);
          if (ws == nullptr) return not_found("workstream " + r.workstream);
          return NorleResponse{rs::CarriedDraft{r.workstream, ws->draft_rev, ws->draft}};
        } else if constexpr (std::is_same_v<R, rq::Claim>) {
          const std::uint64_t secs = r.lease_secs.value_or(kDefaultLeaseSecs);
          // A target claimed before has its seconds overwritten. Leases store a length, not a
          // deadline, so nothing here expires.
          for (const std::string& target : r.targets) leases_[target] = secs;
          return NorleResponse{rs::Claimed{r.targets, secs}};
        } else if constexpr (std::is_same_v<R, rq::RenewLeases>) {
          const std::uint64_t secs = r.lease_secs.value_or(kDefaultLeaseSecs);
          // Renewal covers every lease held, and the reply counts them: 0 when nothing was
          // claimed.
          for (auto& [target, lease] : leases_) lease = secs;
          return NorleResponse{rs::Renewed{leases_.size(), secs}};
        } else {
          return std::nullopt;
        }
      },
      request.v);
}

Fallback answer_from(std::shared_ptr<WorkstreamModel> model) {
  // The callback shares ownership of the model, keeping it alive as long as the server may call
  // it.
  return [model = std::move(model)](
             const ReceivedRequest& received) -> std::optional<std::vector<Outgoing>> {
    auto response = model->answer(received.request);
    if (!response) return std::nullopt;
    return std::vector<Outgoing>{reply(std::move(*response))};
  };
}

}  // namespace norle::test_server
