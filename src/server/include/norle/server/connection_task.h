// The state a connection's thread runs on, and the body that runs it.
#pragma once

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

}  // namespace norle::server
