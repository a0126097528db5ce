#include "norle/server/server_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "norle/config/run_context.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using namespace std::chrono_literals;
using test_support::kPatience;

class ServerConnectionTest : public test_support::ServerTest {};

protocol::NorleEvent drafted() {
  protocol::events::DraftCarried carried;
  carried.workstream = "main";
  carried.rev = 3;
  carried.device = "laptop";
  return {carried};
}

TEST_F(ServerConnectionTest, ANewConnectionRunsItsTaskOnANamedThreadThatOpensNothingByItself) {
  ConnectionPtr conn = start_forwarding();
  base::Received<std::string> started = log_->started.recv_for(kPatience);
  ASSERT_EQ(started.status, base::RecvStatus::Value);
  EXPECT_EQ(*started.value, "norle-server-co");
  EXPECT_TRUE(conn->is_open());
  EXPECT_TRUE(no_command_taken());
  std::optional<StatusReceiver> events = conn->take_events();
  ASSERT_TRUE(events);
  EXPECT_EQ(events->recv_for(0ms).status, base::RecvStatus::TimedOut) << "no status by itself";

  conn->reconnect();
  EXPECT_TRUE(std::holds_alternative<ReconnectCommand>(next_command()));

  conn.reset();  // the last handle: the queue closes and the task ends
  expect_task_ended();
  EXPECT_EQ(events->recv_for(kPatience).status, base::RecvStatus::Closed);
}

TEST_F(ServerConnectionTest, TheEventReceiverIsTakenOnceAndCarriesTheTasksStatus) {
  base::Result<ConnectionPtr> started = ServerConnection::start(
      settings(), true,
      test_support::scripted_task(log_, [](ConnCommand&&, test_support::TaskView& task) {
        task.events->send(Connected{});
        task.events->send(Event{std::make_unique<protocol::NorleEvent>(drafted())});
        task.events->send(Disconnected{"closed by the server"});
      }));
  ASSERT_TRUE(started);
  ConnectionPtr conn = *started;
  std::optional<StatusReceiver> events = conn->take_events();
  ASSERT_TRUE(events);
  EXPECT_FALSE(conn->take_events());
  conn->reconnect();
  base::Received<ServerStatus> first = events->recv_for(kPatience);
  ASSERT_EQ(first.status, base::RecvStatus::Value);
  EXPECT_EQ(*first.value, ServerStatus{Connected{}});
  base::Received<ServerStatus> second = events->recv_for(kPatience);
  ASSERT_EQ(second.status, base::RecvStatus::Value);
  EXPECT_EQ(*second.value, ServerStatus{Event{std::make_unique<protocol::NorleEvent>(drafted())}});
  base::Received<ServerStatus> third = events->recv_for(kPatience);
  ASSERT_EQ(third.status, base::RecvStatus::Value);
  EXPECT_EQ(*third.value, ServerStatus{Disconnected{"closed by the server"}});

  EXPECT_FALSE(start_forwarding(false)->take_events()) << "a connection that kept no events";
}

TEST_F(ServerConnectionTest, TheThreadRunsUnderASnapshotOfTheCallersEnvironment) {
  set_env("NORLE_PROBE", "at start");
  base::Channel<std::string> seen;
  base::Result<ConnectionPtr> started = ServerConnection::start(
      settings(), true,
      test_support::scripted_task(log_, [&seen](ConnCommand&&, test_support::TaskView&) {
        base::Result<std::string> value = config::rt_env_var("NORLE_PROBE");
        seen.send(value ? *value : "unset");
      }));
  ASSERT_TRUE(started);
  set_env("NORLE_PROBE", "changed later");
  (*started)->reconnect();
  EXPECT_EQ(seen.recv_for(kPatience).value, "at start");
  started->reset();
  expect_task_ended();
}

}  // namespace
}  // namespace norle::server
