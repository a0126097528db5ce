#include "norle/server/connection_task.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "bridge_session.h"
#include "connection_errors.h"
#include "norle/config/remote_url.h"
#include "norle/config/run_context.h"
#include "norle/json/json.h"
#include "norle/protocol/wire/norle_client_message.h"
#include "norle/protocol/wire/watcher_request.h"
#include "repo_lookup.h"
#include "session_inbox.h"
#include "websocket_address.h"
#include "websocket_stream.h"

namespace norle::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;
using detail::Input;
using detail::SessionEnd;
using detail::TaskContext;

constexpr std::uint64_t kSubscribeId = 0;
constexpr std::uint64_t kCapabilitiesId = std::numeric_limits<std::uint64_t>::max();
constexpr auto kConnectLimit = 20s;

struct StartFailure {
  base::Error error;
};

// Answers the command that triggered a start that failed.
void answer_start_failure(TaskContext& cx, ConnCommand& command, const base::Error& error) {
  const std::string text = error.to_string();
  base::Error answer = is_unreachable_error(error) ? unreachable_error(text) : base::Error(text);
  if (auto* request = std::get_if<NorleRequestCommand>(&command)) {
    request->reply.deliver(std::move(answer));
  } else if (auto* watcher = std::get_if<WatcherRequestCommand>(&command)) {
    watcher->reply.deliver(std::move(answer));
  } else if (auto* piece = std::get_if<BlobPieceCommand>(&command)) {
    piece->reply.deliver(std::move(answer));
  } else {
    cx.task.events.send(Disconnected{text});
  }
}

// The handshake, the subscription and the capability announcement.
std::vector<std::string> opening_messages(const ServerSettings& settings) {
  std::vector<std::string> texts(3);
  json::to_compact(protocol::handshake_request(settings.token), texts[0]);
  json::to_compact(protocol::NorleClientMessage{protocol::envelopes::Request{
                       kSubscribeId, protocol::NorleRequest{protocol::requests::Subscribe{}}}},
                   texts[1]);
  protocol::requests::Capabilities capabilities;
  capabilities.parts = true;
  capabilities.unavailable = true;
  capabilities.resolution_points = true;
  json::to_compact(protocol::NorleClientMessage{protocol::envelopes::Request{
                       kCapabilitiesId, protocol::NorleRequest{capabilities}}},
                   texts[2]);
  return texts;
}

template <class Ws>
asio::awaitable<std::optional<SessionEnd>> open_and_run(TaskContext& cx, std::shared_ptr<Ws> ws,
                                                        const WebSocketTarget& target,
                                                        ConnCommand& first) {
  const std::string server = config::display_url(cx.task.settings.server_url);
  detail::OpenOutcome opened = co_await detail::open_websocket(
      *ws, target, kConnectLimit, session_message_limit(cx.task.settings.wire));
  if (opened.timed_out) {
    answer_start_failure(
        cx, first, unreachable_error("timed out connecting to the Norle server at " + server));
    co_return std::nullopt;
  }
  if (opened.error) {
    answer_start_failure(cx, first,
                         unreachable_error("could not reach the Norle server at " + server + " (" +
                                           opened.error.message() + ")"));
    co_return std::nullopt;
  }
  for (const std::string& text : opening_messages(cx.task.settings)) {
    beast::error_code ec;
    ws->text(true);
    co_await ws->async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      answer_start_failure(
          cx, first, unreachable_error("connection to the Norle server failed: " + ec.message()));
      beast::get_lowest_layer(*ws).close();
      co_return std::nullopt;
    }
  }
  co_return co_await detail::run_bridge(cx, std::move(ws), ++cx.session_serial,
                                        cx.task.settings.wire.parts.value_or(config::PartSizes{}),
                                        std::move(first));
}

// Starts a session for `first` and carries it; none when the start failed.
asio::awaitable<std::optional<SessionEnd>> start_session(TaskContext& cx, ConnCommand first) {
  auto fail = [&](base::Error error) {
    answer_start_failure(cx, first, error);
    return std::optional<SessionEnd>();
  };
  base::Result<std::string> repo = resolve_repo_id(cx.task.settings);
  if (!repo.ok()) co_return fail(std::move(repo).error());
  cx.task.repo_id->set(repo.value());
  base::Result<WsAddress> address = websocket_url(cx.task.settings.server_url);
  if (!address.ok()) co_return fail(std::move(address).error());
  base::Result<WebSocketTarget> target =
      parse_websocket_target(repo_websocket_url(address.value(), repo.value()));
  if (!target.ok()) co_return fail(std::move(target).error());

  auto executor = co_await asio::this_coro::executor;
  if (!target.value().tls) {
    co_return co_await open_and_run(cx, std::make_shared<detail::PlainWebSocket>(executor),
                                    target.value(), first);
  }
  asio::ssl::context tls = detail::make_tls_context(cx.task.settings.wire);
  co_return co_await open_and_run(cx, std::make_shared<detail::TlsWebSocket>(executor, tls),
                                  target.value(), first);
}

asio::awaitable<void> connect_to_server(TaskContext& cx) {
  for (;;) {
    Input input = co_await cx.inbox.next();
    if (std::holds_alternative<detail::CommandsClosed>(input)) co_return;
    auto* command = std::get_if<ConnCommand>(&input);
    if (command == nullptr) continue;  // left behind by an ended session
    std::optional<SessionEnd> ended = co_await start_session(cx, std::move(*command));
    if (ended == SessionEnd::TaskEnds) co_return;
  }
}

}  // namespace

std::uint64_t session_message_limit(const WireSettings& wire) {
  if (!wire.parts) return 33554432;
  return std::max<std::uint64_t>(wire.parts->threshold, 16777216) + 65536;
}

void run_server_connection(ConnectionTask task) {
  try {
    asio::io_context io(1);
    detail::SessionInbox inbox(io);
    TaskContext cx{task, inbox};
    // The command queue blocks its reader: one thread waits on it and hands
    // each command to the I/O context.
    auto work = asio::make_work_guard(io);
    std::thread waiter([&] {
      while (std::optional<ConnCommand> command = task.commands.recv()) {
        asio::post(io, [&inbox, command = std::make_shared<ConnCommand>(std::move(*command))] {
          inbox.push(std::move(*command));
        });
      }
      asio::post(io, [&] {
        inbox.push(detail::CommandsClosed{});
        work.reset();
      });
    });
    asio::co_spawn(io, connect_to_server(cx), asio::detached);
    io.run();
    waiter.join();
  } catch (const std::exception& e) {
    config::rt_eprint(std::string("norle: cannot start the server connection: ") + e.what(), true);
  }
}

}  // namespace norle::server
