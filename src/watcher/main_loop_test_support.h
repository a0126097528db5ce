// Test surroundings of the main loop: the test server's answers to the
// loop's requests, and a connection whose real task talks to the test
// server through a gate that closes its event queue when the test says,
// so that run_main_loop returns.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "norle/base/channel_ends.h"
#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/protocol/wire/server_error.h"
#include "norle/server/connection_task.h"
#include "norle/test_server/test_server.h"
#include "task_thread.h"

namespace norle::watcher {

inline protocol::NorleResponse error_reply(std::string message) {
  protocol::ServerError refused;
  refused.code = protocol::ErrorCode::NotFound;
  refused.message = std::move(message);
  return {std::move(refused)};
}

// What the test server answers to the main loop's requests.
struct LoopAnswers {
  std::string user = "ada";
  protocol::NorleResponse renewal{protocol::responses::Renewed{0, 300}};
  // None: an error reply.
  std::optional<protocol::WorkstreamInfo> workstream;
  // The server closes the connection right after the first renewal's reply.
  bool close_after_first_renewal = false;
};

inline test_server::Fallback answer_loop_requests(LoopAnswers answers) {
  auto renewals = std::make_shared<std::atomic<int>>(0);
  return [answers = std::move(answers), renewals](const test_server::ReceivedRequest& received)
             -> std::optional<std::vector<test_server::Outgoing>> {
    const auto answer = [](protocol::NorleResponse response) {
      return std::vector<test_server::Outgoing>{test_server::reply(std::move(response))};
    };
    const auto& v = received.request.v;
    if (std::holds_alternative<protocol::requests::Whoami>(v)) {
      return answer({protocol::responses::Whoami{answers.user, "repo-1", {}}});
    }
    if (std::holds_alternative<protocol::requests::RenewLeases>(v)) {
      std::vector<test_server::Outgoing> out = answer(answers.renewal);
      if (answers.close_after_first_renewal && renewals->fetch_add(1) == 0) {
        out.push_back(test_server::outgoing::Close{});
      }
      return out;
    }
    if (std::holds_alternative<protocol::requests::GetWorkstream>(v)) {
      if (!answers.workstream) return answer(error_reply("no such workstream"));
      return answer({protocol::responses::Workstream{*answers.workstream}});
    }
    return std::nullopt;
  };
}

using test_server::requests_of;

// Stands between a real connection task and the connection's event queue.
class StatusGate {
 public:
  StatusGate(server::StatusSender outer, bool pass_connected)
      : outer_(std::move(outer)), pass_connected_(pass_connected) {}

  // Hands `status` on, unless the queue is closed or it is a Connected item
  // the gate keeps back.
  void forward(server::ServerStatus status) {
    std::lock_guard lock(mutex_);
    if (!outer_) return;
    if (!pass_connected_ && std::holds_alternative<server::Connected>(status)) return;
    outer_->send(std::move(status));
    ++passed_;
    close_if_done();
  }

  // Closes the event queue once `count` items have passed (at once when
  // they have).
  void close_after(std::size_t count) {
    std::lock_guard lock(mutex_);
    limit_ = count;
    close_if_done();
  }

 private:
  void close_if_done() {
    if (limit_ && passed_ >= *limit_) outer_.reset();
  }

  std::mutex mutex_;
  std::optional<server::StatusSender> outer_;
  const bool pass_connected_;
  std::size_t passed_ = 0;
  std::optional<std::size_t> limit_;
};

// A task body: run_server_connection on a task of its own, whose commands
// are this connection's and whose status items pass through a gate made
// from this connection's event queue (handed to `made`).
inline server::TaskBody gated_task(bool pass_connected,
                                   std::function<void(std::shared_ptr<StatusGate>)> made) {
  return [pass_connected, made = std::move(made)](server::ConnectionTask task) {
    auto commands = base::make_channel<server::ConnCommand>();
    auto statuses = base::make_channel<server::ServerStatus>();
    auto gate = std::make_shared<StatusGate>(std::move(task.events), pass_connected);
    made(gate);
    std::optional<server::CommandSender> to_real(std::move(commands.first));
    std::thread real = start_task_thread(
        [inner = std::make_shared<server::ConnectionTask>(server::ConnectionTask{
             task.settings, std::move(commands.second), std::move(statuses.first), task.repo_id,
             task.features})] { server::run_server_connection(std::move(*inner)); });
    std::thread pass(
        [gate, received = std::make_shared<server::StatusReceiver>(std::move(statuses.second))] {
          while (std::optional<server::ServerStatus> status = received->recv()) {
            gate->forward(std::move(*status));
          }
        });
    while (std::optional<server::ConnCommand> command = task.commands.recv()) {
      to_real->send(std::move(*command));
    }
    to_real.reset();
    real.join();
    pass.join();
  };
}

}  // namespace norle::watcher
