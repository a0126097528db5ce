// The one-shot reply slot of a watcher-protocol request.
//
// The task answers the oldest waiting slot with each watcher-protocol reply
// the server sends, so answers follow the order the requests went out; a
// session that ends answers every waiting slot with its error.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "norle/base/channel.h"
#include "norle/base/error.h"
#include "norle/protocol/wire/watcher_response.h"
#include "norle/server/reply_channel.h"

namespace norle::server {

using WatcherReplyResult = base::Result<protocol::WatcherResponse>;
using WatcherReplySlotPtr = std::shared_ptr<base::ReplySlot<WatcherReplyResult>>;

// The sending end; dropping it unanswered closes the slot.
using WatcherReplySender = SlotSender<WatcherReplyResult>;

// The waiting end.
class PendingWatcherReply {
 public:
  explicit PendingWatcherReply(WatcherReplySlotPtr slot) : slot_(std::move(slot)) {}

  // The answer, or the task's error, waiting no later than `deadline`.
  // Fails with "timed out waiting for the Norle server at <server_url>"
  // when none came in time, and at once with "the server connection
  // stopped" when the slot was dropped unanswered.
  WatcherReplyResult wait_until(std::string_view server_url,
                                base::SteadyClock::time_point deadline) &&;

 private:
  WatcherReplySlotPtr slot_;
};

std::pair<WatcherReplySender, PendingWatcherReply> make_watcher_reply_slot();

}  // namespace norle::server
