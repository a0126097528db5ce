// One-value reply channels between the connection task and a caller.
//
// The task answers each Norle request or blob piece through the command's
// ReplySender exactly once, or drops the sender when its session ends; the
// caller waits on the matching receiving end with a deadline of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "norle/base/channel.h"
#include "norle/base/error.h"
#include "norle/protocol/responses/norle_response.h"

namespace norle::server {

using ReplyResult = base::Result<protocol::NorleResponse>;
using ReplySlotPtr = std::shared_ptr<base::ReplySlot<ReplyResult>>;

// The sending end of a one-value reply slot. Move-only; dropping it
// without a reply closes the slot, which its waiter sees at once.
template <typename T>
class SlotSender {
 public:
  explicit SlotSender(std::shared_ptr<base::ReplySlot<T>> slot) : slot_(std::move(slot)) {}
  SlotSender(SlotSender&&) noexcept = default;
  SlotSender& operator=(SlotSender&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  SlotSender(const SlotSender&) = delete;
  SlotSender& operator=(const SlotSender&) = delete;
  ~SlotSender() { close(); }

  // Hands the result over; never blocks. A waiter that is gone loses it,
  // and a second delivery is dropped.
  void deliver(T result) {
    if (slot_) slot_->fill(std::move(result));
  }

 private:
  void close() {
    if (slot_) slot_->close();
  }

  std::shared_ptr<base::ReplySlot<T>> slot_;
};

using ReplySender = SlotSender<ReplyResult>;

// Puts `result` into the sender's channel; never blocks, never fails.
inline void deliver_reply(ReplySender& sender, ReplyResult result) {
  sender.deliver(std::move(result));
}

// The receiving end of a blocking reply channel.
class PendingReply {
 public:
  explicit PendingReply(ReplySlotPtr slot) : slot_(std::move(slot)) {}

  // The reply, waiting no later than `deadline` (a deadline already passed
  // takes only a reply that is there). Fails with the task's error, with the
  // server's refusal for an "error" reply, or with "timed out waiting for
  // the Norle server at <server_url>" when no reply came in time or the
  // channel closed without one (then at once).
  ReplyResult wait_until(std::string_view server_url, base::SteadyClock::time_point deadline) &&;
  ReplyResult wait(std::string_view server_url, base::SteadyClock::duration timeout) && {
    return std::move(*this).wait_until(server_url, base::SteadyClock::now() + timeout);
  }

 private:
  ReplySlotPtr slot_;
};

// A request sent without waiting, whose outcome is taken later.
class AsyncReply {
 public:
  // An outcome known at once (a prefetched reply, a stopped connection).
  explicit AsyncReply(ReplyResult ready) : state_(std::move(ready)) {}
  AsyncReply(ReplySlotPtr slot, std::string server_url, base::SteadyClock::time_point deadline)
      : state_(Waiting{std::move(slot), std::move(server_url), deadline}) {}

  // The reply, waiting no later than the deadline set when the request was
  // queued. Fails as PendingReply does, except that a channel closed
  // without a reply (the session ended) is "the server connection stopped".
  ReplyResult wait() &&;

 private:
  struct Waiting {
    ReplySlotPtr slot;
    std::string server_url;
    base::SteadyClock::time_point deadline;
  };
  std::variant<ReplyResult, Waiting> state_;
};

// A new blocking reply channel.
std::pair<ReplySender, PendingReply> make_reply_channel();
// A new reply channel awaited through an AsyncReply until `deadline`.
std::pair<ReplySender, AsyncReply> make_async_reply_channel(std::string server_url,
                                                            base::SteadyClock::time_point deadline);

}  // namespace norle::server
