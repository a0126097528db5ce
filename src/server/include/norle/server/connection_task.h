// The state a connection's thread runs on, and the body that runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "norle/server/conn_command.h"
#include "norle/server/server_settings.h"
#include "norle/server/shared_slot.h"

namespace norle::server {

// Moved into the connection's thread when it starts, and owned by it. The
// task ends when `commands` reports every sender gone; dropping the state
// closes the event queue.
struct ConnectionTask {
  ServerSettings settings;
  CommandReceiver commands;
  StatusSender events;
  std::shared_ptr<RepoIdSlot> repo_id;
  std::shared_ptr<FeaturesSlot> features;
};

// The body of a connection's thread, run under the starter's run-time
// context when it had one. It answers every command's reply sender, or
// drops it, and returns when the task ends.
using TaskBody = std::function<void(ConnectionTask)>;

// The real body: it opens a WebSocket session to the Norle server for the
// first command that finds it idle, and carries commands, replies and
// events until the session ends; it returns when every sender is gone.
void run_server_connection(ConnectionTask task);

// The largest message and frame a session accepts: with part sizes set,
// max(part threshold, 16 MiB) + 64 KiB; else 32 MiB.
std::uint64_t session_message_limit(const WireSettings& wire);

}  // namespace norle::server
