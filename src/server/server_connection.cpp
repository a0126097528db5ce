#include "norle/server/server_connection.h"

#include <utility>

#include "connection_errors.h"
#include "norle/config/run_context.h"
#include "norle/platform/named_thread.h"

namespace norle::server {

base::Result<ConnectionPtr> ServerConnection::start(ServerSettings settings, bool keep_events,
                                                    TaskBody body) {
  auto [command_sender, command_receiver] = base::make_channel<ConnCommand>();
  auto [status_sender, status_receiver] = base::make_channel<ServerStatus>();
  auto repo_id = std::make_shared<RepoIdSlot>();
  auto features = std::make_shared<FeaturesSlot>();
  auto task = std::make_shared<ConnectionTask>(ConnectionTask{
      settings, std::move(command_receiver), std::move(status_sender), repo_id, features});
  config::RtContextPtr context;
  if (config::RtContextPtr caller = config::rt_current()) {
    context = config::RtContext::for_thread(*caller);
  }
  base::Status started = platform::start_detached_thread(
      kConnectionThreadName, kConnectionStackBytes,
      [task = std::move(task), context = std::move(context), body = std::move(body)] {
        config::RtGuard guard = config::rt_enter(context);
        body(std::move(*task));
      });
  if (!started) return std::move(started).error().context("starting the server connection thread");

  std::optional<StatusReceiver> events;
  if (keep_events) events.emplace(std::move(status_receiver));
  return std::make_shared<ServerConnection>(Passkey{}, std::move(settings),
                                            std::move(command_sender), std::move(repo_id),
                                            std::move(features), std::move(events));
}

ServerConnection::ServerConnection(Passkey, ServerSettings settings, CommandSender commands,
                                   std::shared_ptr<RepoIdSlot> repo_id,
                                   std::shared_ptr<FeaturesSlot> features,
                                   std::optional<StatusReceiver> events)
    : settings_(std::move(settings)),
      commands_(std::move(commands)),
      repo_id_(std::move(repo_id)),
      features_(std::move(features)),
      events_(std::move(events)) {}

base::Status ServerConnection::queue(ConnCommand command) {
  if (!commands_.send(std::move(command))) return connection_stopped_error();
  return {};
}

std::vector<std::string> ServerConnection::allowed_secrets() const {
  std::lock_guard lock(allow_secret_mutex_);
  return allow_secret_;
}

void ServerConnection::set_allowed_secrets(std::vector<std::string> names) {
  std::lock_guard lock(allow_secret_mutex_);
  allow_secret_ = std::move(names);
}

std::optional<StatusReceiver> ServerConnection::take_events() {
  std::lock_guard lock(events_mutex_);
  return std::exchange(events_, std::nullopt);
}

base::Result<PendingWatcherReply> ServerConnection::send_watcher_request(
    protocol::WatcherRequest request) {
  auto [sender, pending] = make_watcher_reply_slot();
  NORLE_TRY(queue(WatcherRequestCommand{std::move(request), std::move(sender)}));
  return std::move(pending);
}

void ServerConnection::reconnect() { (void)commands_.send(ReconnectCommand{}); }

}  // namespace norle::server
