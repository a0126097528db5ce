/*
 * Runs the watcher's main loop on one thread: it takes status items from the server connection,
 * prints notices and turns what it learns into follow requests on the shared state. The loop does
 * no follow work itself; it only raises flags, which the follow driver picks up. Between items it
 * renews the leases, and each reply sets the wait until the next renewal. Requests to the server
 * block the loop, so further items wait in the queue until the reply is in.
 */
#include "main_loop.h"

#include <optional>
#include <random>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "event_notices.h"
#include "lease_renewal.h"
#include "norle/base/terminal_text.h"
#include "norle/config/settings.h"
#include "norle/server/connection_pool.h"
#include "norle/store/checkout/session_file.h"
#include "say.h"

namespace norle::watcher {
namespace {

namespace ev = protocol::events;
using Clock = base::SteadyClock;

// Holds the loop's state for one connection. The current workstream and the server mode are not
// cached here but read again from the checkout when an event needs them, so a change made while
// the watcher runs is noticed.
class MainLoop {
 public:
  // root_ is read through shared_, since the parameter has been moved from by then; shared_ must
  // therefore stay declared before root_.
  MainLoop(server::ConnectionPtr connection, SharedPtr shared, std::string user,
           const LoopWaits& waits)
      : connection_(std::move(connection)),
        shared_(std::move(shared)),
        root_(shared_->root()),
        user_(std::move(user)),
        reconnect_pause_(waits.reconnect_pause),
        interval_(waits.first_renewal_interval),
        rng_(std::random_device{}()) {}

  void run(server::StatusReceiver& events) {
    // Due from the start, so the first renewal does not wait for an interval to pass.
    Clock::time_point next_renewal = Clock::now();
    // Once a renewal is due, each turn tosses a coin between it and a waiting item, so neither a
    // full queue nor a short interval can starve the other. With the queue never empty, the chance
    // that a due renewal is still waiting after three items is 1 in 8.
    std::bernoulli_distribution renewal_first(0.5);
    for (;;) {
      if (Clock::now() >= next_renewal && renewal_first(rng_)) {
        next_renewal = renew();
        continue;
      }
      // With the renewal due, this takes only an item that is there.
      base::Received<server::ServerStatus> item = events.recv_until(next_renewal);
      switch (item.status) {
        case base::RecvStatus::Value:
          handle(std::move(*item.value));
          break;
        case base::RecvStatus::TimedOut:
          next_renewal = renew();
          break;
        case base::RecvStatus::Closed:
          // The closed queue is the loop's only way out; a failed renewal or a lost connection
          // keeps it running.
          return;
      }
    }
  }

 private:
  // Renews the leases; returns when the next renewal is due.
  Clock::time_point renew() {
    server::ReplyResult reply =
        connection_->request_async(protocol::NorleRequest{protocol::requests::RenewLeases{}})
            .wait();
    RenewalOutcome outcome = renewal_outcome(reply, interval_);
    interval_ = outcome.interval;
    if (outcome.notice) say(outcome.notice->is_err, outcome.notice->text);
    // Counted from after the reply, so a slow answer pushes the next renewal back instead of
    // making it due at once.
    return Clock::now() + interval_;
  }

  void handle(server::ServerStatus status) {
    std::visit(
        [this](auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, server::Connected>) {
            on_connected();
          } else if constexpr (std::is_same_v<S, server::Disconnected>) {
            on_disconnected(s.reason);
          } else {
            on_event(*s.event);
          }
        },
        status);
  }

  void on_connected() {
    say(false, base::terminal_safe("🔗 Connected to the Norle server (as " + user_ + ")."));
    // Outside server mode the connection is announced but no follow work is requested.
    if (!checkout_in_server_mode(root_)) return;
    shared_->request_sync();
    if (!shared_->carry_draft()) return;
    // An edit saved before the file watch began, or one that could not be
    // added while the server was out of reach, has no event to come.
    shared_->request_disk_check();
    shared_->request_carry();
  }

  void on_disconnected(const std::string& reason) {
    say(true, base::terminal_safe("⚠️  Disconnected from the Norle server (" + reason +
                                  "); reconnecting"));
    // The pause holds up the whole loop, renewals included, and keeps a server that drops
    // connections from being retried without a break.
    std::this_thread::sleep_for(reconnect_pause_);
    connection_->reconnect();
  }

  void on_event(const protocol::NorleEvent& event) {
    // Read once per event, so every comparison below uses the same workstream.
    const std::string current = current_workstream_of(root_);
    if (const auto* norled = std::get_if<ev::Norled>(&event.v)) {
      if (norled->entry.workstream == current) {
        on_norled_here(norled->entry, current);
      } else {
        on_norled_elsewhere(norled->entry, current);
      }
    } else if (const auto* carried = std::get_if<ev::DraftCarried>(&event.v)) {
      // A carry reported under this device's own name is skipped, so carrying from here does not
      // ask for another carry.
      if (carried->workstream == current && carried->device != shared_->device()) {
        shared_->request_carry();  // nothing unless drafts are carried
      }
    } else if (std::optional<std::string> notice = event_notice(event, user_, current)) {
      say(false, *notice);
    }
  }

  // Prints the notice in either mode, then decides whether the files on disk should follow the new
  // entry.
  void on_norled_here(const protocol::NorledEntry& entry, const std::string& current) {
    say(false, norled_notice(entry));
    if (!checkout_in_server_mode(root_)) return;
    const std::optional<protocol::WorkstreamInfo> info = workstream_info(current);
    // Only a workstream known to inherit manually holds the sync back, and then only for an entry
    // that is not a Stitch and without a mirror. If the lookup failed, info is empty and the sync
    // is requested as usual.
    if (info && info->settings.inherit == protocol::InheritMode::Manual &&
        entry.kind != protocol::NorleKind::Stitch && !shared_->settings().mirror) {
      say(false, kInheritManualHint);
    } else {
      shared_->request_sync();
    }
  }

  // Speaks up only when the entry went to the parent of the current workstream and that workstream
  // inherits manually; a failed lookup prints nothing.
  void on_norled_elsewhere(const protocol::NorledEntry& entry, const std::string& current) {
    if (!checkout_in_server_mode(root_)) return;
    const std::optional<protocol::WorkstreamInfo> info = workstream_info(current);
    if (info && info->parent == entry.workstream &&
        info->settings.inherit == protocol::InheritMode::Manual) {
      say(false, parent_norled_notice(entry));
    }
  }

  // The server's description of `workstream`; none on an error or another
  // reply, which are not reported.
  std::optional<protocol::WorkstreamInfo> workstream_info(const std::string& workstream) {
    server::ReplyResult reply =
        connection_
            ->request_async(protocol::NorleRequest{protocol::requests::GetWorkstream{workstream}})
            .wait();
    if (!reply) return std::nullopt;
    auto* found = std::get_if<protocol::responses::Workstream>(&reply->v);
    if (found == nullptr) return std::nullopt;
    return std::move(found->workstream);
  }

  const server::ConnectionPtr connection_;
  const SharedPtr shared_;
  const std::filesystem::path root_;
  const std::string user_;
  const std::chrono::milliseconds reconnect_pause_;
  // Starts as the first renewal interval and is then replaced by each outcome; a failed renewal
  // hands the same value back.
  std::chrono::milliseconds interval_;
  std::minstd_rand rng_;
};

}  // namespace

std::string current_workstream_of(const std::filesystem::path& root) {
  // A session that cannot be loaded and one without a workstream are treated alike: both count as
  // "main".
  base::Result<store::ActiveSession> session = store::load_active_session({root, std::nullopt});
  if (!session || session->workstream_slug.empty()) return "main";
  return std::move(session->workstream_slug);
}

bool checkout_in_server_mode(const std::filesystem::path& root) {
  base::Result<bool> server_mode = config::repo_mode(root);
  // A mode that cannot be read counts as not being in server mode, so no sync is requested on a
  // doubtful configuration.
  return server_mode && *server_mode;
}

void run_main_loop(const server::ConnectionPtr& connection, const SharedPtr& shared,
                   const LoopWaits& waits) {
  // The receiver is taken before reconnecting, so without one the function returns with the
  // connection left as it was.
  std::optional<server::StatusReceiver> events = connection->take_events();
  if (!events) return;
  connection->reconnect();
  base::Result<std::string> user = connection->whoami_identity();
  // A failed identity lookup does not stop the loop; it runs with an empty user name.
  MainLoop loop(connection, shared, user ? std::move(*user) : std::string(), waits);
  loop.run(*events);
}

// Only refused settings or a refused connection give an error; after that the call blocks until
// the event queue closes and then succeeds.
base::Status follow_server(const SharedPtr& shared) {
  server::ServerSettings settings = NORLE_TRY(server::resolve_server_settings(shared->root()));
  server::ConnectionPtr connection =
      NORLE_TRY(server::connect_server(std::move(settings), server::run_server_connection));
  run_main_loop(connection, shared);
  return {};
}

}  // namespace norle::watcher
