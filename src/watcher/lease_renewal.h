// How the main loop judges the reply to a lease renewal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "norle/server/reply_channel.h"

namespace norle::watcher {

// The wait between renewals until the first Renewed reply sets one.
inline constexpr std::chrono::seconds kInitialRenewalInterval{120};

// 1 s for a lease under 3 s; otherwise a third of the lease (rounded down),
// at most 120 s.
std::chrono::seconds renewal_interval(std::uint64_t lease_secs);

// A line for the console: on the error stream when `is_err`.
struct Notice {
  bool is_err = false;
  std::string text;

  friend bool operator==(const Notice&, const Notice&) = default;
};

struct RenewalOutcome {
  std::chrono::milliseconds interval;  // until the next renewal
  std::optional<Notice> notice;        // none: nothing to print

  friend bool operator==(const RenewalOutcome&, const RenewalOutcome&) = default;
};

// The outcome of a renewal whose interval was `interval`:
//  - Renewed: the interval of its lease, and "🔒 Renewed <n> claim(s) for
//    <lease>s" unless no claim was renewed;
//  - an error (a timeout among them): "⚠️  Lease renewal failed (<error>);
//    retrying" on the error stream, the interval kept;
//  - any other reply: "⚠️  Unexpected lease renewal reply: <reply>" on the
//    error stream, the interval kept.
// Texts from the server are made safe for the terminal.
RenewalOutcome renewal_outcome(const server::ReplyResult& reply,
                               std::chrono::milliseconds interval);

}  // namespace norle::watcher
