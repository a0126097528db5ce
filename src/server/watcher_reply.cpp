/*
 * Passes one watcher reply from a sender to a waiting receiver through a shared slot, turning a
 * timeout or a closed slot into an error.
 */
#include "norle/server/watcher_reply.h"

#include "connection_errors.h"

namespace norle::server {

// Callable only on an rvalue, because the wait uses up the pending reply.
WatcherReplyResult PendingWatcherReply::wait_until(std::string_view server_url,
                                                   base::SteadyClock::time_point deadline) && {
  base::Received<WatcherReplyResult> received = slot_->wait_until(deadline);
  switch (received.status) {
    case base::RecvStatus::TimedOut:
      return reply_timeout_error(server_url);
    case base::RecvStatus::Closed:
      return connection_stopped_error();
    case base::RecvStatus::Value:
      break;
  }
  return std::move(*received.value);
}

std::pair<WatcherReplySender, PendingWatcherReply> make_watcher_reply_slot() {
  auto slot = std::make_shared<base::ReplySlot<WatcherReplyResult>>();
  // Both halves share ownership of the slot, so either may be destroyed first.
  return {WatcherReplySender(slot), PendingWatcherReply(slot)};
}

}  // namespace norle::server
