/*
 * Checks the rule for keeping prefetched replies with one table of request and reply pairs. Small
 * builders make the requests and the replies, and each row names the situation and the expected
 * answer for workstream "main" at kHead. Most rows start from a good workstream reply and change
 * one thing about the history, so a wrong answer points to a single rule.
 */
#include "norle/server/stitch_prefetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norle/protocol/values/content_hash.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::Hash;
using protocol::NorleRequest;
using protocol::NorleResponse;

const Hash kHead = protocol::hash_bytes("new head");
const Hash kOld = protocol::hash_bytes("old head");

NorleRequest get_workstream(std::string ws) { return {rq::GetWorkstream{std::move(ws)}}; }
NorleRequest changes_since(std::string ws) { return {rq::ChangesSince{std::move(ws), kOld, 500}}; }
NorleRequest promotions_of(std::string ws) {
  return {rq::ListPromotions{std::move(ws), std::nullopt}};
}

ReplyResult info_at(const Hash& head) {
  protocol::WorkstreamInfo info;
  info.slug = "main";
  info.head = head;
  return NorleResponse{rs::Workstream{std::move(info)}};
}
ReplyResult changes_to(std::vector<Hash> heads, bool more = false) {
  // The reply itself names kHead in each case, even when its list ends elsewhere, so the answer
  // has to come from the last change.
  rs::Changes out{"main", kHead, {}, more};
  for (const Hash& head : heads) {
    protocol::NorledChange change;
    change.entry.head_after = head;
    out.changes.push_back(std::move(change));
  }
  return NorleResponse{std::move(out)};
}
ReplyResult refused() {
  protocol::ServerError error;
  error.code = protocol::ErrorCode::Internal;
  error.message = "busy";
  // An error in place of a response, which is how a refused request appears among the replies.
  return base::Error(error.display_text());
}
ReplyResult promotions() { return NorleResponse{rs::Promotions{}}; }

TEST(PrefetchShowsHead, TheWorkstreamMustBeSeenAtTheNewHeadAndItsHistoryEndThere) {
  struct Case {
    const char* name;
    PrefetchedReplies pairs;
    bool current;
  };
  std::vector<Case> cases;
  const auto add = [&](const char* name, bool current, PrefetchedReplies pairs) {
    cases.push_back({name, std::move(pairs), current});
  };
  // The parent's replies would fail if they were about "main": an old head and an unfinished,
  // empty history. They must be ignored because the name differs, as must the promotions.
  add("info and last page at the head", true,
      {{get_workstream("main"), info_at(kHead)},
       {promotions_of("main"), promotions()},
       {changes_since("main"), changes_to({kOld, kHead})},
       {get_workstream("parent"), info_at(kOld)},
       {changes_since("parent"), changes_to({}, true)}});
  add("info alone", true, {{get_workstream("main"), info_at(kHead)}});
  add("no pairs", false, {});
  // A good history alone proves nothing, and the parent being at kHead must not count for "main".
  add("no get_workstream of the workstream", false,
      {{changes_since("main"), changes_to({kHead})}, {get_workstream("parent"), info_at(kHead)}});
  add("info at another head", false,
      {{get_workstream("main"), info_at(kOld)}, {changes_since("main"), changes_to({kHead})}});
  // The refusal does not fail the set by itself; the answer is false because nothing else shows
  // the head.
  add("info refused, passed over, nothing seen", false,
      {{get_workstream("main"), refused()}, {changes_since("main"), changes_to({kHead})}});
  // The first reply is skipped and the second still counts, so a pair passed over does not spoil
  // the set.
  add("info of another kind passed over", true,
      {{get_workstream("main"), promotions()}, {get_workstream("main"), info_at(kHead)}});
  add("history with more to come", false,
      {{get_workstream("main"), info_at(kHead)},
       {changes_since("main"), changes_to({kHead}, true)}});
  add("history without changes", false,
      {{get_workstream("main"), info_at(kHead)}, {changes_since("main"), changes_to({})}});
  // kHead is in the list but not last, which tells a check of the final change from a search
  // through them.
  add("history ending elsewhere", false,
      {{get_workstream("main"), info_at(kHead)},
       {changes_since("main"), changes_to({kHead, kOld})}});
  add("history refused", false,
      {{get_workstream("main"), info_at(kHead)}, {changes_since("main"), refused()}});
  add("history of another kind", false,
      {{get_workstream("main"), info_at(kHead)}, {changes_since("main"), promotions()}});
  for (const Case& c : cases) {
    EXPECT_EQ(prefetch_shows_head("main", kHead, c.pairs), c.current) << c.name;
  }
}

}  // namespace
}  // namespace norle::server
