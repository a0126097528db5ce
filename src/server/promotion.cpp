// Promotion and refresh through the server: one request each, the reply
// turned into the backend's result, the caches forgotten so that the next
// reads see the server's new state. Neither request is sent again.
#include <string>
#include <utility>

#include "change_request_records.h"
#include "norle/server/remote_backend.h"
#include "pending_choices.h"

namespace norle::server {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;
using protocol::StitchOutcome;
using store::PromotedItem;

// The reason given for a stitch that became suggestions, as that outcome is reported as rejected
// without a text taken from the server.
constexpr std::string_view kRoutedAsSuggestions = "routed to the target's owners as suggestions";

// The change requests that promoting `stitch` opened, converted.
store::ChangeRequestRecords opened_by_promotion(
    const std::vector<protocol::ChangeRequestRecord>& records, const protocol::Hash& stitch,
    const PendingChoices& pending) {
  store::ChangeRequestRecords out;
  for (const protocol::ChangeRequestRecord& record : records) {
    // The origin is one of several kinds, and get_if gives null for the others, so change requests
    // that did not come from a promotion are skipped.
    const auto* promotion = std::get_if<protocol::ChangeRequestOrigin::Promotion>(&record.origin.v);
    if (promotion != nullptr && promotion->changeset == stitch) {
      out.push_back(local_change_request_of(record, pending));
    }
  }
  return out;
}

// Turns the server's outcome for one stitch into a report item, where change requests it opened
// can outweigh the outcome. A norled stitch with one opened request is reported as waiting, and so
// is a rejected one; without any, they are reported as norled and rejected.
PromotedItem promoted_item(const protocol::PromotedStitch& promoted,
                           store::ChangeRequestRecords opened) {
  const protocol::Hash& stitch = promoted.source_changeset;
  return std::visit(
      [&](const auto& outcome) -> PromotedItem {
        using O = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<O, StitchOutcome::Norled>) {
          // Tested before the opened requests, so a duplicate counts as already present even if it
          // opened some.
          if (outcome.duplicate) return {PromotedItem::AlreadyPresent{stitch}};
          if (!opened.empty()) return {PromotedItem::Waiting{stitch, std::move(opened)}};
          return {PromotedItem::Norled{stitch, outcome.changeset}};
        } else if constexpr (std::is_same_v<O, StitchOutcome::Suggested>) {
          // Opened change requests are not looked at for this outcome.
          return {PromotedItem::Rejected{stitch, std::string(kRoutedAsSuggestions)}};
        } else {
          // Takes every remaining kind of outcome, each of which must have a reason field or this
          // does not compile.
          if (!opened.empty()) return {PromotedItem::Waiting{stitch, std::move(opened)}};
          return {PromotedItem::Rejected{stitch, outcome.reason}};
        }
      },
      promoted.outcome.v);
}

}  // namespace

base::Result<store::PromoteReport> RemoteBackend::promote(
    const store::Actor&, std::string_view from, const std::vector<protocol::Hash>& changesets,
    std::string_view to) const {
  protocol::NorleResponse reply = NORLE_TRY(connection_->request(
      protocol::NorleRequest{rq::Promote{std::string(from), std::string(to), changesets, true}}));
  const auto* answer = std::get_if<rs::Promote>(&reply.v);
  if (answer == nullptr) return unexpected_reply_error(reply);
  // Placed after the type check, so an unexpected reply leaves the caches as they were.
  forget_cached();
  // Read once for all stitches, and leniently: the server has already answered the promotion, so a
  // damaged choices file should not turn it into an error.
  const PendingChoices pending = read_pending_choices(repo_->dir());
  store::PromoteReport report;
  report.items.reserve(answer->promoted.size());
  // Items keep the order of the server's reply. Each stitch filters the full list of change
  // requests for its own, so one request cannot land under two different stitches.
  for (const protocol::PromotedStitch& promoted : answer->promoted) {
    report.items.push_back(promoted_item(
        promoted,
        opened_by_promotion(answer->change_requests, promoted.source_changeset, pending)));
  }
  return report;
}

base::Result<std::vector<store::InheritOutcome>> RemoteBackend::refresh(const store::Actor&,
                                                                        std::string_view ws) const {
  // Supplies the parent's name for the result. It runs first, so if it fails the refresh is not
  // sent.
  const protocol::WorkstreamMeta meta = NORLE_TRY(sync_workstream(ws));
  protocol::NorleResponse reply =
      NORLE_TRY(connection_->request(protocol::NorleRequest{rq::Refresh{std::string(ws)}}));
  auto* refreshed = std::get_if<rs::Refreshed>(&reply.v);
  if (refreshed == nullptr) return unexpected_reply_error(reply);
  // As in promote, reached just for a reply of the expected type.
  forget_cached();
  std::vector<store::InheritOutcome> out;
  // The list holds a single outcome, for the workstream asked about. A workstream without a parent
  // gets an empty parent name.
  out.push_back(store::InheritOutcome{
      .workstream = std::string(ws),
      .parent = meta.parent.value_or(std::string()),
      .inherited = std::move(refreshed->inherited),
      .change_requests =
          local_change_requests_of(refreshed->change_requests, read_pending_choices(repo_->dir())),
      .behind = 0,
  });
  return out;
}

}  // namespace norle::server
