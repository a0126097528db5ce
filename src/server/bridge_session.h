// One open session: the loop that carries commands out and replies, events
// and status items in, from the first command until the session ends or
// the command queue closes.
#pragma once

// clang-format off
#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp needs it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "norle/config/env.h"
#include "norle/server/connection_task.h"
#include "session_inbox.h"
#include "websocket_stream.h"

namespace norle::server::detail {

// What outlives sessions: the task's state and its request counter.
struct TaskContext {
  ConnectionTask& task;
  SessionInbox& inbox;
  std::uint64_t next_request_id = 1;
  std::uint64_t session_serial = 0;
};

enum class SessionEnd { Idle, TaskEnds };

// Runs session number `session` over `ws`, whose three opening messages
// have been sent, in its handshake phase; answers every waiter when the
// session ends.
template <class Ws>
boost::asio::awaitable<SessionEnd> run_bridge(TaskContext& cx, std::shared_ptr<Ws> ws,
                                              std::uint64_t session, config::PartSizes parts,
                                              ConnCommand first);

extern template boost::asio::awaitable<SessionEnd> run_bridge<PlainWebSocket>(
    TaskContext&, std::shared_ptr<PlainWebSocket>, std::uint64_t, config::PartSizes, ConnCommand);
extern template boost::asio::awaitable<SessionEnd> run_bridge<TlsWebSocket>(
    TaskContext&, std::shared_ptr<TlsWebSocket>, std::uint64_t, config::PartSizes, ConnCommand);

}  // namespace norle::server::detail
