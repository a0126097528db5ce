// What a connection's task waits for, gathered into one queue on the task's
// own I/O context: commands (moved in by the thread that waits on the
// command queue), the session's incoming WebSocket messages, and the
// handshake deadline.
#pragma once

// clang-format off
#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp needs it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstdint>
#include <deque>
#include <string_view>
#include <variant>

#include "norle/server/conn_command.h"

namespace norle::server::detail {

// One whole WebSocket message of session `session`, in the buffer it was
// read into.
struct Incoming {
  std::uint64_t session = 0;
  boost::beast::flat_buffer message;
  bool binary = false;

  std::string_view bytes() const {
    return {static_cast<const char*>(message.data().data()), message.size()};
  }
};
// The session's read failed or the server ended it.
struct ReadEnded {
  std::uint64_t session = 0;
  boost::beast::error_code error;
};
struct DeadlinePassed {
  std::uint64_t session = 0;
};
// Every sender of the command queue is gone.
struct CommandsClosed {};

using Input = std::variant<ConnCommand, Incoming, ReadEnded, DeadlinePassed, CommandsClosed>;

// Single-threaded: used only from the I/O context's thread.
class SessionInbox {
 public:
  explicit SessionInbox(boost::asio::io_context& io) : wake_(io) {}

  void push(Input input) {
    items_.push_back(std::move(input));
    wake_.cancel();
  }

  boost::asio::awaitable<Input> next() {
    while (items_.empty()) {
      wake_.expires_at(boost::asio::steady_timer::time_point::max());
      boost::beast::error_code ignored;
      co_await wake_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
    }
    Input input = std::move(items_.front());
    items_.pop_front();
    co_return input;
  }

 private:
  std::deque<Input> items_;
  boost::asio::steady_timer wake_;
};

}  // namespace norle::server::detail
