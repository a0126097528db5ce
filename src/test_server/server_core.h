// The test server's state shared by its thread and its callers.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "norle/test_server/test_server.h"

namespace norle::test_server {

// One open connection, for messages sent from outside its own reads.
class SessionHandle {
 public:
  virtual ~SessionHandle() = default;
  // The connection's place in the recording.
  virtual std::size_t index() const = 0;
  // Sends `message` after what is queued; a reply goes to `reply_id`.
  virtual void enqueue(Outgoing message, std::uint64_t reply_id) = 0;
  // Drops the connection at once.
  virtual void abort() = 0;
};

struct TestServer::Core {
  explicit Core(TestServerOptions given);

  // Everything below the lock is guarded by it; the rest belongs to the
  // server's thread.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Recording recording;
  StopReason stop_reason = StopReason::Running;

  TestServerOptions options;
  std::optional<boost::asio::ssl::context> tls;
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor{io};
  boost::asio::steady_timer idle_timer{io};
  boost::asio::steady_timer hard_timer{io};
  std::vector<std::weak_ptr<SessionHandle>> sessions;  // newest last

  // Runs `change` on the recording under the lock and wakes the waiters.
  template <typename F>
  void update(F&& change) {
    {
      std::lock_guard lock(mutex);
      change(recording);
    }
    changed.notify_all();
  }
  // Something arrived: the idle limit counts from now.
  void touch();
  // Stops the thread's loop (on the server's thread).
  void halt(StopReason reason);
};

// Accepts connections until the server stops (on the server's thread).
void start_accepting(TestServer::Core& core);

}  // namespace norle::test_server
