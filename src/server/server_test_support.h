// Test surroundings of the server connection: a checkout in a temporary
// folder under a private run-time context that records what is printed,
// and scripted connection tasks that run on the connection's real thread.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norle/base/channel.h"
#include "norle/config/run_context.h"
#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/server/connection_task.h"
#include "norle/server/server_connection.h"
#include "norle/test_support/file_text.h"
#include "norle/test_support/temp_dir.h"

namespace norle::server::test_support {

using namespace std::chrono_literals;

// Long enough never to pass in a healthy run; tests never wait it out.
inline constexpr auto kPatience = 20s;

using norle::test_support::read_text;
using norle::test_support::write_text;

class RecordingSink final : public config::RtSink {
 public:
  void write(bool is_stderr, std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    (is_stderr ? err_ : out_) += bytes;
  }
  std::string err() const {
    std::lock_guard lock(mutex_);
    return err_;
  }
  std::string take_err() {
    std::lock_guard lock(mutex_);
    return std::exchange(err_, std::string());
  }

 private:
  mutable std::mutex mutex_;
  std::string out_;
  std::string err_;
};

// What a scripted task knows of its connection, for the script to act on.
struct TaskView {
  StatusSender* events;
  std::shared_ptr<FeaturesSlot> features;
};

// Commands a scripted task took, in order, handed to the test's thread.
struct TaskLog {
  base::Channel<ConnCommand> taken;
  base::Channel<std::string> started;  // each task's thread name
  base::Channel<int> ended;
};

// Runs `script` on the connection's thread for every command it takes, and
// ends when the command queue closes.
using Script = std::function<void(ConnCommand&&, TaskView&)>;

inline std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

inline TaskBody scripted_task(std::shared_ptr<TaskLog> log, Script script) {
  return [log = std::move(log), script = std::move(script)](ConnectionTask task) {
    log->started.send(thread_name());
    {
      ConnectionTask owned = std::move(task);
      TaskView view{&owned.events, owned.features};
      while (std::optional<ConnCommand> command = owned.commands.recv()) {
        script(std::move(*command), view);
      }
    }
    log->ended.send(1);
  };
}

// A task that hands every command to the test's thread to answer.
inline TaskBody forwarding_task(const std::shared_ptr<TaskLog>& log) {
  return scripted_task(
      log, [log](ConnCommand&& command, TaskView&) { log->taken.send(std::move(command)); });
}

// A task that ends at once, dropping its queues.
inline TaskBody ended_task(std::shared_ptr<TaskLog> log) {
  return [log = std::move(log)](ConnectionTask task) {
    { ConnectionTask gone = std::move(task); }
    log->ended.send(1);
  };
}

inline protocol::NorleRequest get_head(std::string workstream) {
  return {protocol::requests::GetHead{.workstream = std::move(workstream)}};
}

inline protocol::NorleResponse head_reply(std::string workstream, std::uint64_t seq) {
  protocol::responses::Head head;
  head.workstream = std::move(workstream);
  head.seq = seq;
  return {std::move(head)};
}

inline protocol::NorleResponse error_reply(std::string message) {
  protocol::ServerError refused;
  refused.code = protocol::ErrorCode::NotFound;
  refused.message = std::move(message);
  return {std::move(refused)};
}

// A checkout in a temporary folder and a run-time context on the test's
// thread whose environment holds only what the test sets (a token among
// it) and whose output is recorded.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / ".norle");
    sink_ = std::make_shared<RecordingSink>();
    ctx_ = std::make_shared<config::RtContext>(
        "server-test",
        config::RtEnv{{"HOME", (root_ / "home").string()},
                      {"NORLE_TOKEN", "tok1"},
                      {"NORLE_SERVER_URL", "https://norle.example"},
                      {"NORLE_PLATFORM_URL", "https://platform.example"}},
        sink_);
    guard_.emplace(config::rt_enter(ctx_));
  }
  void TearDown() override { guard_.reset(); }

  void set_env(std::string name, std::string value) {
    ctx_->set_env(std::move(name), std::move(value));
  }
  void unset_env(std::string_view name) { ctx_->remove_env(name); }

  ServerSettings settings(std::string token = "tok1") const {
    return {"https://norle.example", "https://platform.example", std::move(token), root_,
            read_wire_settings()};
  }

  // A new connection whose task forwards its commands to log_.
  ConnectionPtr start_forwarding(bool keep_events = true) {
    base::Result<ConnectionPtr> started =
        ServerConnection::start(settings(), keep_events, forwarding_task(log_));
    EXPECT_TRUE(started) << started.error().to_string();
    return started ? std::move(*started) : nullptr;
  }

  // The next command a task took; fails the test when none comes.
  ConnCommand next_command() {
    base::Received<ConnCommand> got = log_->taken.recv_for(kPatience);
    EXPECT_EQ(got.status, base::RecvStatus::Value) << "no command reached the task";
    if (!got.value) return ReconnectCommand{};
    return std::move(*got.value);
  }
  NorleRequestCommand next_request() {
    ConnCommand command = next_command();
    auto* request = std::get_if<NorleRequestCommand>(&command);
    EXPECT_NE(request, nullptr) << "the command is no Norle request";
    if (request == nullptr) return {ReplySender(nullptr), {}, {}};
    return std::move(*request);
  }
  // Runs `ask` on another thread under this test's run-time context.
  template <typename F>
  auto ask_async(F ask) {
    return std::async(std::launch::async, [ctx = ctx_, ask = std::move(ask)]() mutable {
      config::RtGuard guard = config::rt_enter(ctx);
      return ask();
    });
  }
  bool no_command_taken() { return log_->taken.recv_for(0ms).status == base::RecvStatus::TimedOut; }
  void expect_task_ended() {
    EXPECT_EQ(log_->ended.recv_for(kPatience).status, base::RecvStatus::Value)
        << "the task did not end";
  }

  norle::test_support::TempDir temp_{"norle-server"};
  const std::filesystem::path root_ = temp_.path();
  std::shared_ptr<RecordingSink> sink_;
  config::RtContextPtr ctx_;
  std::optional<config::RtGuard> guard_;
  std::shared_ptr<TaskLog> log_ = std::make_shared<TaskLog>();
};

}  // namespace norle::server::test_support
