// What travels on a connection's two queues: the commands to its task and
// the status items the task reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "norle/base/channel_ends.h"
#include "norle/protocol/events/norle_event.h"
#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/wire/watcher_request.h"
#include "norle/server/reply_channel.h"
#include "norle/server/watcher_reply.h"

namespace norle::server {

// A request for the Norle server; the task writes it with the allow-secret
// list copied when the command was made.
struct NorleRequestCommand {
  ReplySender reply;
  std::vector<std::string> allow_secret;
  protocol::NorleRequest request;
};

// A request of the watcher coordination protocol, sent as one text message
// and answered in order from the session's watcher-protocol replies.
struct WatcherRequestCommand {
  protocol::WatcherRequest request;
  WatcherReplySender reply;
};

// Makes an idle task start a session; a connected one ignores it.
struct ReconnectCommand {};

// One piece of a blob upload, sent as a binary frame.
struct BlobPieceCommand {
  ReplySender reply;
  std::string bytes;
  protocol::Hash hash;
  std::uint32_t index = 0;
};

using ConnCommand =
    std::variant<NorleRequestCommand, WatcherRequestCommand, ReconnectCommand, BlobPieceCommand>;

// A session finished its handshake.
struct Connected {
  friend bool operator==(const Connected&, const Connected&) = default;
};
// A session ended, or a reconnect could not start one.
struct Disconnected {
  std::string reason;
  friend bool operator==(const Disconnected&, const Disconnected&) = default;
};

// An event the server pushed.
struct Event {
  std::unique_ptr<protocol::NorleEvent> event;  // never null
  friend bool operator==(const Event& a, const Event& b) { return *a.event == *b.event; }
};

using ServerStatus = std::variant<Connected, Disconnected, Event>;

using CommandSender = base::ChannelSender<ConnCommand>;
using CommandReceiver = base::ChannelReceiver<ConnCommand>;
using StatusSender = base::ChannelSender<ServerStatus>;
using StatusReceiver = base::ChannelReceiver<ServerStatus>;

}  // namespace norle::server
