/*
 * Turns the reply to a lease renewal into the wait before the next one and an optional console
 * line. It keeps no state: the caller passes in its current interval and stores the one it gets
 * back.
 */
#include "norle/watcher/lease_renewal.h"

#include <algorithm>

#include "norle/base/terminal_text.h"
#include "norle/json/diag.h"
#include "norle/protocol/responses/norle_response.h"

namespace norle::watcher {

std::chrono::seconds renewal_interval(std::uint64_t lease_secs) {
  // A third of 0, 1 or 2 rounds down to 0, which would make the next renewal due at once.
  if (lease_secs < 3) return std::chrono::seconds(1);
  // The cap comes before the conversion, so even a huge lease still fits when the outcome holds it
  // in milliseconds.
  return std::chrono::seconds(std::min<std::uint64_t>(lease_secs / 3, 120));
}

RenewalOutcome renewal_outcome(const server::ReplyResult& reply,
                               std::chrono::milliseconds interval) {
  if (!reply) {
    return {interval, Notice{true, base::terminal_safe("⚠️  Lease renewal failed (" +
                                                       reply.error().to_string() + "); retrying")}};
  }
  const auto* renewed = std::get_if<protocol::responses::Renewed>(&reply->v);
  if (renewed == nullptr) {
    std::string text = "⚠️  Unexpected lease renewal reply: ";
    json::write_diag(text, *reply);
    return {interval, Notice{true, base::terminal_safe(text)}};
  }
  RenewalOutcome outcome{renewal_interval(renewed->lease_secs), std::nullopt};
  if (renewed->renewed != 0) {
    outcome.notice =
        Notice{false, "🔒 Renewed " + std::to_string(renewed->renewed) + " claim(s) for " +
                          std::to_string(renewed->lease_secs) + "s"};
  }
  return outcome;
}

}  // namespace norle::watcher
