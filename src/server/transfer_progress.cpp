/*
 * Helps large blob transfers with the number of pieces sent at once, progress lines and a real
 * pause.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>

#include "norle/config/env.h"
#include "norle/config/run_context.h"
#include "norle/server/large_blobs.h"

namespace norle::server::large_blobs {

std::string short_blob_id(const protocol::Hash& blob) { return protocol::short_hash(blob); }

std::size_t pieces_in_flight() {
  const std::optional<std::uint64_t> value = config::env_u64("NORLE_PIECES_IN_FLIGHT");
  // Zero and values above the maximum give the default; they are not clamped to the nearest limit.
  if (!value || *value == 0 || *value > kMostPiecesInFlight) return kDefaultPiecesInFlight;
  return static_cast<std::size_t>(*value);
}

// Whether to print is decided once, here; done starts at the bytes already held, so a resumed
// transfer does not begin at 0%.
Progress::Progress(std::string_view label, const protocol::Hash& blob, std::uint64_t total,
                   std::uint64_t done)
    : label_(label),
      short_id_(short_blob_id(blob)),
      total_(total),
      done_(done),
      shown_(total >= kProgressBytes && !config::rt_stdout_to_stderr() &&
             config::rt_is_terminal(2)) {}

void Progress::advance(std::uint64_t bytes) {
  done_ += bytes;
  if (!shown_) return;
  // min caps an overshooting last piece at 100%, and max avoids dividing by zero.
  const std::uint64_t percent = std::min(done_, total_) * 100 / std::max<std::uint64_t>(total_, 1);
  if (percent < last_percent_ + 10) return;
  // Rounded down to tens: at 35% it prints 30%, and the next line needs at least 40%.
  last_percent_ = percent / 10 * 10;
  config::rt_eprint(label_ + " " + short_id_ + " (" + std::to_string(total_ / 1048576) +
                        " MB): " + std::to_string(last_percent_) + "%",
                    true);
}

void sleep_on_this_thread(std::chrono::seconds pause) { std::this_thread::sleep_for(pause); }

}  // namespace norle::server::large_blobs
