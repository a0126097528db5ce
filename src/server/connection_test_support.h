// The real connection task against the test server on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "norle/platform/named_thread.h"
#include "norle/server/connection_task.h"
#include "norle/server/server_connection.h"
#include "norle/test_server/test_server.h"
#include "server_test_support.h"

namespace norle::server::test_support {

inline constexpr std::uint64_t kAnnouncementId = 18446744073709551615u;

// The payloads of the frames of `kind`, in arrival order.
inline std::vector<std::string> frames_of(const test_server::Recording& recording,
                                          test_server::FrameKind kind) {
  std::vector<std::string> out;
  for (const test_server::ReceivedFrame& frame : recording.frames) {
    if (frame.kind == kind) out.push_back(frame.bytes);
  }
  return out;
}

inline ::testing::AssertionResult is_reply(const ReplyResult& got,
                                           const protocol::NorleResponse& expected) {
  if (!got) return ::testing::AssertionFailure() << "error: " << got.error().to_string();
  if (*got != expected) return ::testing::AssertionFailure() << "another reply";
  return ::testing::AssertionSuccess();
}

class ConnectionTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    set_env("NORLE_REPO_ID", "repo-1");
  }
  // Each test ends only after its connection threads have: a thread still
  // running at exit would show its TLS state as leaked.
  void TearDown() override {
    conn_.reset();
    EXPECT_TRUE(connection_threads_end()) << "a connection thread is still running";
    ServerTest::TearDown();
  }

  test_server::TestServer& serve(test_server::TestServerOptions options = {}) {
    tls_ = options.tls.has_value();
    options.idle_limit = std::chrono::seconds(120);
    options.hard_limit = std::chrono::seconds(300);
    auto started = test_server::TestServer::start(std::move(options));
    EXPECT_TRUE(started.ok()) << started.error().to_string();
    server_ = std::move(started).value();
    return *server_;
  }

  // The address the settings name: http or https where the server says ws
  // or wss.
  std::string server_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(server_->port());
  }

  ConnectionPtr connect(std::string url) {
    connected_url_ = url;
    ServerSettings with_url = settings();
    with_url.server_url = std::move(url);
    base::Result<ConnectionPtr> started =
        ServerConnection::start(std::move(with_url), true, run_server_connection);
    EXPECT_TRUE(started) << started.error().to_string();
    conn_ = started ? *started : nullptr;
    events_.emplace(*conn_->take_events());
    return conn_;
  }
  ConnectionPtr connect() { return connect(server_url()); }

  ServerStatus next_status() {
    base::Received<ServerStatus> got = events_->recv_for(kPatience);
    EXPECT_EQ(got.status, base::RecvStatus::Value) << "no status item";
    return got.value ? std::move(*got.value) : ServerStatus{Disconnected{"<none>"}};
  }
  // The answer to a watcher-protocol request queued on the connection.
  WatcherReplyResult watcher_answer(base::Result<PendingWatcherReply> pending) {
    if (!pending) return std::move(pending).error();
    return std::move(*pending).wait_until(connected_url_, base::SteadyClock::now() + kPatience);
  }

  // What the event queue holds right now: a value, nothing yet, or closed.
  base::RecvStatus status_now() { return events_->recv_for(std::chrono::seconds(0)).status; }

  // The recording once `done` holds for it; fails the test when it never
  // does.
  test_server::Recording recorded_when(
      const std::function<bool(const test_server::Recording&)>& done) {
    EXPECT_TRUE(server_->wait_for(done, kPatience)) << "the server never saw it";
    return server_->recording();
  }
  test_server::Recording recorded_frames(std::size_t count) {
    return recorded_when(
        [count](const test_server::Recording& r) { return r.frames.size() >= count; });
  }

  static bool connection_threads_end() {
    const std::string name(kConnectionThreadName.substr(0, platform::kThreadNameMax));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      bool running = false;
      std::error_code ec;
      for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        running = running || comm == name;
      }
      if (!running) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The "type" of every request the server read, in order, without the
  // connection's own (capabilities, subscribe).
  std::vector<std::string> request_types() const {
    std::vector<std::string> out;
    for (const test_server::ReceivedRequest& received : server_->recording().requests) {
      const std::string_view type = request_type_name(received.request);
      if (type != "capabilities" && type != "subscribe") out.emplace_back(type);
    }
    return out;
  }
  // The requests of that variant the server read, in order.
  template <class R>
  std::vector<R> requests_of() const {
    return test_server::requests_of<R>(server_->recording());
  }

  // Declared first, dropped last: the connection ends before its server.
  std::unique_ptr<test_server::TestServer> server_;
  bool tls_ = false;
  ConnectionPtr conn_;
  std::string connected_url_;  // the last connection's server URL
  std::optional<StatusReceiver> events_;
};

}  // namespace norle::server::test_support
