/*
 * Retries an interrupted transfer with doubling pauses, as long as the error is one that another
 * attempt may get past.
 */
#include "transfer_attempts.h"

#include <chrono>
#include <string>

#include "connection_errors.h"
#include "norle/config/run_context.h"
#include "norle/json/json.h"

namespace norle::server::large_blobs {

bool is_resumable(const base::Error& error) {
  if (is_unreachable_error(error)) return true;
  // Null when the error did not come from a server refusal; such an error, unless it means
  // unreachable, ends the attempts.
  const protocol::ServerError* refused = as_server_error(error);
  return refused != nullptr && refused->retryable;
}

base::Status run_attempts(std::string_view label, const Pause& pause,
                          const std::function<base::Status()>& attempt) {
  std::chrono::seconds wait(2);
  for (int made = 1;; ++made) {
    base::Status outcome = attempt();
    // Tested before the note and the pause, so the last failure returns at once. ok() comes first
    // because error() is read only on failure.
    if (outcome.ok() || made == kAttempts || !is_resumable(outcome.error())) return outcome;
    config::rt_eprint("note: " + std::string(label) + " was interrupted (" +
                          outcome.error().to_string() + "); resuming in " +
                          std::to_string(wait.count()) + "s",
                      true);
    pause(wait);
    wait *= 2;
  }
}

base::Error unexpected_transfer_reply(const protocol::NorleResponse& reply) {
  std::string text = "unexpected reply from the Norle server: ";
  json::write_diag(text, reply);
  return base::Error(std::move(text));
}

}  // namespace norle::server::large_blobs
