/*
 * Carries one reply from the connection's task to the caller waiting for it. Each make function
 * builds one slot shared by a sender and a waiting side, and a delivered server error reaches the
 * caller as an error result.
 */
#include "norle/server/reply_channel.h"

#include "connection_errors.h"

namespace norle::server {
namespace {

// What the caller gets of the value the task delivered.
ReplyResult taken_reply(ReplyResult&& delivered) {
  if (!delivered) return std::move(delivered).error();
  return reply_or_server_error(std::move(delivered).value());
}

}  // namespace

ReplyResult PendingReply::wait_until(std::string_view server_url,
                                     base::SteadyClock::time_point deadline) && {
  base::Received<ReplyResult> received = slot_->wait_until(deadline);
  // A slot closed without a value is reported as a timeout too; AsyncReply::wait tells the two
  // apart.
  if (received.status != base::RecvStatus::Value) return reply_timeout_error(server_url);
  return taken_reply(std::move(*received.value));
}

ReplyResult AsyncReply::wait() && {
  // A reply known when the object was made is handed over as it is, with no slot to wait on.
  if (ReplyResult* ready = std::get_if<ReplyResult>(&state_)) return std::move(*ready);
  Waiting& waiting = std::get<Waiting>(state_);
  // The deadline was fixed when the channel was made, so time spent before calling wait() counts
  // against it.
  base::Received<ReplyResult> received = waiting.slot->wait_until(waiting.deadline);
  switch (received.status) {
    case base::RecvStatus::TimedOut:
      return reply_timeout_error(waiting.server_url);
    case base::RecvStatus::Closed:
      return connection_stopped_error();
    case base::RecvStatus::Value:
      break;
  }
  return taken_reply(std::move(*received.value));
}

std::pair<ReplySender, PendingReply> make_reply_channel() {
  auto slot = std::make_shared<base::ReplySlot<ReplyResult>>();
  return {ReplySender(slot), PendingReply(slot)};
}

std::pair<ReplySender, AsyncReply> make_async_reply_channel(
    std::string server_url, base::SteadyClock::time_point deadline) {
  auto slot = std::make_shared<base::ReplySlot<ReplyResult>>();
  return {ReplySender(slot), AsyncReply(slot, std::move(server_url), deadline)};
}

}  // namespace norle::server
