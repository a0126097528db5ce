/*
 * Turns the server's change request records into the shapes local code works with: change request
 * records, group origins and waiting stitches. Nothing is kept between calls, so a result depends
 * only on the arguments. A record passes through group_origin_of for its description and through
 * the store's group id function for its group, and a pending choice is then laid over a request
 * that is still open. For stitches, open promotion requests are folded by changeset, with the
 * running count held in the reason text itself.
 */
#include "change_request_records.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "norle/store/local/change_request_texts.h"

namespace norle::server {
namespace {

using protocol::ChangeRequestOrigin;
using protocol::GroupOrigin;

// The count written as the reason's first word; 1 when there is none.
std::uint64_t counted(std::string_view reason) {
  const std::size_t start = reason.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string_view::npos) return 1;
  // A word that runs to the end of the text gives npos, which min cuts to the text's size.
  const std::size_t end = std::min(reason.find_first_of(" \t\n\r\f\v", start), reason.size());
  const std::string_view word = reason.substr(start, end - start);
  std::uint64_t n = 0;
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  // The whole word must be digits that fit 64 bits. "3" gives 3, while "3x", "three" or an
  // overflowing number gives 1.
  if (ec != std::errc() || ptr != word.data() + word.size()) return 1;
  return n;
}

// The number must stay the first word, because counted() reads it back from this text.
std::string waiting_reason(std::uint64_t count) {
  return std::to_string(count) + " change request(s) to resolve";
}

}  // namespace

bool is_open_request(const protocol::ChangeRequest& cr) {
  return std::holds_alternative<protocol::ChangeRequestState::Open>(cr.state.v);
}

GroupOrigin group_origin_of(const ChangeRequestOrigin& origin) {
  return std::visit(
      [](const auto& o) -> GroupOrigin {
        using O = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<O, ChangeRequestOrigin::Inherit>) {
          // GroupOrigin has no empty changeset here, so an absent one becomes a default Hash.
          return {GroupOrigin::Inherit{o.parent, o.changeset.value_or(protocol::Hash{})}};
        } else if constexpr (std::is_same_v<O, ChangeRequestOrigin::Promotion>) {
          return {GroupOrigin::Promote{o.source, o.changeset}};
        } else if constexpr (std::is_same_v<O, ChangeRequestOrigin::Revert>) {
          return {GroupOrigin::Revert{o.changeset}};
        } else if constexpr (std::is_same_v<O, ChangeRequestOrigin::ResolutionPoint>) {
          return {GroupOrigin::ResolutionPoint{o.point}};
        } else {
          // An alternative without a branch above also lands here, with no compile error.
          return {GroupOrigin::Unknown{}};
        }
      },
      origin.v);
}

protocol::local::ChangeRequestRecord local_change_request_of(
    const protocol::ChangeRequestRecord& record, const PendingChoices& pending) {
  protocol::local::ChangeRequestRecord out{
      .cr = record.request,
      .workstream = record.workstream,
      .group = store::integration_group_id(record.workstream, record.origin),
      .opened_at = record.created_at,
      .opened_by = group_origin_of(record.origin).describe(),
  };
  // A choice is laid over an open request only. Once the server's record has another state, that
  // state stands even if a choice is still pending.
  if (is_open_request(out.cr)) {
    if (auto chosen = pending.find(out.cr.id); chosen != pending.end()) {
      out.cr.state = {protocol::ChangeRequestState::Resolved{chosen->second}};
    }
  }
  return out;
}

std::vector<protocol::local::ChangeRequestRecord> local_change_requests_of(
    std::span<const protocol::ChangeRequestRecord> records, const PendingChoices& pending) {
  std::vector<protocol::local::ChangeRequestRecord> out;
  out.reserve(records.size());
  for (const protocol::ChangeRequestRecord& record : records) {
    out.push_back(local_change_request_of(record, pending));
  }
  return out;
}

std::vector<protocol::ChangeRequestRecord> change_requests_in_group(
    std::span<const protocol::ChangeRequestRecord> records, std::string_view ws,
    const base::Uuid& group) {
  std::vector<protocol::ChangeRequestRecord> out;
  for (const protocol::ChangeRequestRecord& record : records) {
    // The state is not checked, so resolved requests of the group are returned too.
    if (store::integration_group_id(ws, record.origin) == group) out.push_back(record);
  }
  return out;
}

std::vector<protocol::StitchRecord> waiting_promotions(
    std::span<const protocol::ChangeRequestRecord> records, std::string_view ws) {
  std::vector<protocol::StitchRecord> out;
  for (const protocol::ChangeRequestRecord& record : records) {
    const auto* promotion = std::get_if<ChangeRequestOrigin::Promotion>(&record.origin.v);
    if (promotion == nullptr || !is_open_request(record.request)) continue;
    auto made = std::find_if(out.begin(), out.end(), [&](const protocol::StitchRecord& r) {
      return r.changeset == promotion->changeset;
    });
    // The first open request of a changeset supplies the submitter, time, group and source, and
    // fixes the position in the result. Later ones only raise the count: three requests give "1
    // ...", then "2 ...", then "3 change request(s) to resolve".
    if (made == out.end()) {
      out.push_back(protocol::StitchRecord{
          .changeset = promotion->changeset,
          .workstream = std::string(ws),
          .submitted_by = record.request.other_side.author.value_or(std::string()),
          .submitted_at = record.created_at,
          .status = {protocol::StitchLaneStatus::Waiting{waiting_reason(1)}},
          .group = store::integration_group_id(ws, record.origin),
          .promoted_from = std::pair{promotion->source, promotion->changeset},
      });
    } else if (auto* waiting = std::get_if<protocol::StitchLaneStatus::Waiting>(&made->status.v)) {
      waiting->reason = waiting_reason(counted(waiting->reason) + 1);
    }
  }
  return out;
}

}  // namespace norle::server
