// Submitting a stitch to the server. A stitch that resolves integration
// groups with open change requests on the server goes as the resolution of
// the first of them, the others resolved after it; any other goes as
// submit_stitch in one batch with the requests the follow-up sync needs,
// whose replies are kept when they prove current.
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "change_request_records.h"
#include "norle/base/time.h"
#include "norle/engine/carry_changes.h"
#include "norle/server/remote_backend.h"
#include "norle/store/local/integration_closing.h"
#include "norle/store/local/stitch_and_request_records.h"
#include "norle/store/objects/state_objects.h"
#include "pending_choices.h"
#include "retry.h"
#include "server_cache.h"
#include "stitch_prefetch.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::StitchOutcome;

constexpr std::string_view kWhat = "the stitch";

// What the server made of the stitch, and whether the caches are to be
// forgotten before the norled workstream is synced.
struct SentStitch {
  StitchOutcome outcome;
  // Cleared only by submit_with_prefetch, once it has forgotten the caches itself and kept the new
  // replies.
  bool forget = true;
};

// Adds up the text bytes and leaves out the ids. It has to be called before the blobs are moved
// into a request.
std::uint64_t inline_size(const BlobTexts& blobs) {
  std::uint64_t bytes = 0;
  for (const auto& [id, text] : blobs) bytes += text.size();
  return bytes;
}

// Sent as the resolution of crs[0]; when norled, crs[0] leaves the pending
// choices and the rest are resolved.
base::Result<SentStitch> resolve_with_stitch(const RemoteBackend& backend,
                                             const store::Actor& actor, std::string_view ws,
                                             const protocol::Changeset& changeset, BlobTexts blobs,
                                             std::uint64_t inline_bytes,
                                             const std::vector<base::Uuid>& crs) {
  // `crs` must not be empty, as front() on an empty vector is undefined; submit_stitch takes this
  // path only when it has found at least one change request.
  const protocol::NorleRequest request{rq::ResolveChangeRequest{
      crs.front(),
      {protocol::Resolution::Stitch{changeset, std::move(blobs), backend.allow_revert()}}}};
  protocol::NorleResponse reply =
      NORLE_TRY(send_with_retry(*backend.connection(), kWhat, request, inline_bytes));
  auto* resolved = std::get_if<rs::ChangeRequest>(&reply.v);
  if (resolved == nullptr) return unexpected_reply_error(reply);

  // Syncs whatever the outcome, before it is looked at, because a reply without an outcome needs
  // the synced head below.
  const protocol::WorkstreamMeta meta = NORLE_TRY(backend.sync_workstream(ws));
  SentStitch sent;
  if (resolved->outcome) {
    sent.outcome = std::move(*resolved->outcome);
  } else {
    // A change request that comes back without an outcome is treated as norled: the head is the
    // one just synced and the changeset is the one sent. The other fields keep their defaults, so
    // no notices are reported.
    StitchOutcome::Norled norled;
    norled.head = meta.head;
    norled.changeset = changeset.id;
    sent.outcome = {std::move(norled)};
  }
  // A rejected or suggested stitch settles nothing, so the pending choices and the other change
  // requests are left as they are.
  if (std::holds_alternative<StitchOutcome::Norled>(sent.outcome.v)) {
    NORLE_TRY(update_pending_choices(backend.repo(),
                                     [&](PendingChoices& pending) { pending.erase(crs.front()); }));
    // The first id was resolved by the stitch itself. For {a, b, c}, a is erased from the pending
    // choices and b and c are resolved here; for {a} the list is empty.
    NORLE_TRY(backend.resolve_change_requests(actor, ws, {crs.begin() + 1, crs.end()}));
  }
  return sent;
}

// Sent as submit_stitch, followed in the first attempt's batch by what the
// follow-up sync will ask when the workstream was synced before. Those
// replies are kept when they show the norled head.
base::Result<SentStitch> submit_with_prefetch(const RemoteBackend& backend, std::string_view ws,
                                              const protocol::Changeset& changeset, BlobTexts blobs,
                                              std::uint64_t inline_bytes) {
  const protocol::NorleRequest request{
      rq::SubmitStitch{std::string(ws), changeset, std::move(blobs), backend.allow_revert()}};
  std::vector<protocol::NorleRequest> prefetch;
  // Without cached info for the workstream, nothing is added to the batch and the stitch is sent
  // alone.
  if (read_ws_cache(backend.repo(), ws).info) {
    prefetch.push_back({rq::ListWorkstreams{false}});
    std::vector<protocol::NorleRequest> chain = backend.fetch_history_chain(ws, false);
    prefetch.insert(prefetch.end(), std::make_move_iterator(chain.begin()),
                    std::make_move_iterator(chain.end()));
  }

  PrefetchedReplies pairs;
  protocol::NorleResponse reply = NORLE_TRY(send_with_retry_prefetching(
      *backend.connection(), kWhat, request, inline_bytes, std::move(prefetch), pairs));
  auto* stitched = std::get_if<rs::Stitch>(&reply.v);
  if (stitched == nullptr) return unexpected_reply_error(reply);

  // The outcome is moved into `sent` before the pointer below is taken, so `norled` points into
  // the object that is returned and not into the emptied reply.
  SentStitch sent{std::move(stitched->outcome), true};
  const auto* norled = std::get_if<StitchOutcome::Norled>(&sent.outcome.v);
  // A head is compared only for a norled outcome. When the replies do not show it they are dropped
  // and `forget` stays true, so the later sync asks the server again.
  if (norled != nullptr && prefetch_shows_head(ws, norled->head, pairs)) {
    // The order matters: what was cached before the stitch is forgotten first, then the new
    // replies are kept, and clearing `forget` stops record_stitch_outcome from forgetting once
    // more before its sync.
    backend.forget_cached();
    std::vector<protocol::NorleRequest> requests;
    std::vector<ReplyResult> replies;
    requests.reserve(pairs.size());
    replies.reserve(pairs.size());
    // Splits the pairs into two lists of equal length, in which the same index holds a request and
    // its reply.
    for (auto& [asked, answered] : pairs) {
      requests.push_back(std::move(asked));
      replies.push_back(std::move(answered));
    }
    backend.connection()->keep_prefetched(requests, replies);
    sent.forget = false;
  }
  return sent;
}

// The symbols whose signature changed between the two states, each read
// from the local store or else the server; none when either cannot be read.
std::vector<protocol::SymbolId> signature_changes_between(const RemoteBackend& backend,
                                                          const protocol::Hash& before,
                                                          const protocol::Hash& after) {
  const auto read = [&](const protocol::Hash& id) -> base::Result<store::SharedState> {
    // The local copy saves a request; otherwise fetch_state brings the state in and also stores
    // it.
    if (store::has_state(backend.repo(), id)) return store::load_state(backend.repo(), id);
    return backend.fetch_state(id);
  };
  base::Result<store::SharedState> old_state = read(before);
  base::Result<store::SharedState> new_state = read(after);
  // An unreadable state gives an empty list and no error, because by now the stitch has been
  // norled and a failed comparison must not make it look as if it had not.
  if (!old_state || !new_state) return {};
  return engine::signature_changes(**new_state, **old_state);
}

}  // namespace

base::Result<store::StitchResult> RemoteBackend::submit_stitch(
    const store::Actor& actor, std::string_view ws, const protocol::Changeset& changeset,
    const protocol::Origin&, const std::vector<base::Uuid>& group_ids) const {
  BlobTexts blobs = NORLE_TRY(upload_missing_blobs(changeset.ops));
  // Measured now because either path below moves `blobs` away, and the size is still needed for
  // sending.
  const std::uint64_t inline_bytes = inline_size(blobs);

  std::vector<base::Uuid> local_groups;
  std::vector<base::Uuid> server_crs;
  // Sorts the groups by where they live. One that loads from the local store is closed locally
  // after success; any other is turned into its change requests on the server, which may be
  // several or none.
  for (const base::Uuid& group : group_ids) {
    if (store::load_integration_group(*repo_, ws, group)) {
      local_groups.push_back(group);
      continue;
    }
    std::vector<base::Uuid> ids = NORLE_TRY(group_change_requests(ws, group));
    server_crs.insert(server_crs.end(), ids.begin(), ids.end());
  }

  // Only the chosen branch is evaluated, so `blobs` is moved once. A single change request is
  // enough to send the stitch as a resolution.
  SentStitch sent =
      server_crs.empty()
          ? NORLE_TRY(submit_with_prefetch(*this, ws, changeset, std::move(blobs), inline_bytes))
          : NORLE_TRY(resolve_with_stitch(*this, actor, ws, changeset, std::move(blobs),
                                          inline_bytes, server_crs));
  store::StitchResult result = NORLE_TRY(record_stitch_outcome(ws, sent.outcome, sent.forget));
  // Local groups are closed under the norled changeset only after the outcome is recorded; a
  // rejected or routed stitch leaves them open.
  if (const auto* norled = std::get_if<store::NorledReport>(&result)) {
    NORLE_TRY(store::close_integration_groups(*repo_, ws, local_groups, norled->entry.changeset));
  }
  return result;
}

base::Result<store::StitchResult> RemoteBackend::record_stitch_outcome(std::string_view ws,
                                                                       const StitchOutcome& outcome,
                                                                       bool forget) const {
  // A rejection is returned without forgetting the caches or syncing here.
  if (const auto* rejected = std::get_if<StitchOutcome::Rejected>(&outcome.v)) {
    return store::StitchResult{
        store::StitchRejected{rejected->reason, rejected->symbols, rejected->detail}};
  }
  if (std::holds_alternative<StitchOutcome::Suggested>(outcome.v)) {
    // Forgets whatever `forget` says; there is no sync on this path, so later reads have to ask
    // the server again.
    forget_cached();
    return store::StitchResult{store::StitchRouted{}};
  }
  // The two outcomes handled above have returned, so this expects Norled; std::get would throw on
  // any other alternative.
  const auto& norled = std::get<StitchOutcome::Norled>(outcome.v);
  // Must come before the sync, which could otherwise be answered from what was cached before the
  // stitch.
  if (forget) forget_cached();
  const protocol::WorkstreamMeta meta = NORLE_TRY(sync_workstream(ws));

  store::NorledReport report;
  report.workstream = std::string(ws);
  // Searches from the newest entry, so if the changeset is in the history more than once, the
  // latest one is reported.
  auto found = std::find_if(meta.history.rbegin(), meta.history.rend(),
                            [&](const auto& entry) { return entry.changeset == norled.changeset; });
  if (found != meta.history.rend()) {
    report.entry = *found;
  } else {
    // Stands in when the synced history does not hold the changeset. The norled head is given as
    // the state both before and after, so the comparison below finds no change and reads no
    // states.
    report.entry = protocol::local::NorledEntry{norled.changeset,
                                                norled.changeset,
                                                norled.head,
                                                norled.head,
                                                base::Timestamp::now(),
                                                protocol::Origin{protocol::Origin::Stitch{}},
                                                {}};
  }
  if (report.entry.state_before != report.entry.state_after) {
    report.signature_changes =
        signature_changes_between(*this, report.entry.state_before, report.entry.state_after);
  }
  // Adds the symbols the server named to those found by comparison, without repeats: {f} with
  // notices for f and g gives {f, g}. This also fills the list when the states could not be read.
  for (const protocol::DependencyNotice& notice : norled.notices) {
    if (std::find(report.signature_changes.begin(), report.signature_changes.end(),
                  notice.symbol) == report.signature_changes.end()) {
      report.signature_changes.push_back(notice.symbol);
    }
  }
  // The pending choices are read afresh here, after resolve_with_stitch may have removed the one
  // it resolved.
  report.change_requests =
      local_change_requests_of(norled.change_requests, read_pending_choices(repo_->dir()));
  report.carried_forward = norled.carried_forward;
  report.duplicate = norled.duplicate;
  return store::StitchResult{std::move(report)};
}

}  // namespace norle::server
