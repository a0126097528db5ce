/*
 * Decides whether replies fetched along with a stitch already show its result. Each pair about the
 * workstream gets a verdict: one failure rejects the whole set, and at least one workstream reply
 * at the new head is needed to accept it.
 */
#include "stitch_prefetch.h"

#include <variant>

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;

enum class Verdict { PassedOver, Seen, Fails };

Verdict get_workstream_verdict(const protocol::Hash& head, const ReplyResult& reply) {
  if (!reply) return Verdict::PassedOver;
  const auto* info = std::get_if<rs::Workstream>(&reply->v);
  if (info == nullptr) return Verdict::PassedOver;
  return info->workstream.head == head ? Verdict::Seen : Verdict::Fails;
}

// Stricter than get_workstream_verdict: a refused or foreign reply fails instead of being passed
// over. Heads {old, new} without `more` pass; {new, old} fail.
Verdict changes_verdict(const protocol::Hash& head, const ReplyResult& reply) {
  const auto* changes = reply ? std::get_if<rs::Changes>(&reply->v) : nullptr;
  if (changes == nullptr || changes->more || changes->changes.empty() ||
      changes->changes.back().entry.head_after != head) {
    return Verdict::Fails;
  }
  return Verdict::PassedOver;
}

}  // namespace

bool prefetch_shows_head(std::string_view ws, const protocol::Hash& head,
                         const PrefetchedReplies& pairs) {
  // Stays false when there are no pairs or none proves anything.
  bool seen = false;
  for (const auto& [request, reply] : pairs) {
    Verdict verdict = Verdict::PassedOver;
    if (const auto* get = std::get_if<rq::GetWorkstream>(&request.v);
        get && get->workstream == ws) {
      verdict = get_workstream_verdict(head, reply);
    } else if (const auto* since = std::get_if<rq::ChangesSince>(&request.v);
               since && since->workstream == ws) {
      verdict = changes_verdict(head, reply);
    }
    if (verdict == Verdict::Fails) return false;
    seen = seen || verdict == Verdict::Seen;
  }
  return seen;
}

}  // namespace norle::server
