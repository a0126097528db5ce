// Opening a session's WebSocket: TCP, TLS for "wss" (peer certificate
// checked against the trusted roots, SSL_CERT_FILE and SSL_CERT_DIR
// honoured, host name checked), and the upgrade request, within one time
// limit.
#pragma once

// clang-format off
#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp needs it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>

#include "norle/server/server_settings.h"
#include "norle/server/websocket_address.h"

namespace norle::server::detail {

using PlainWebSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using TlsWebSocket =
    boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

// How opening ended: `error` set on failure, `timed_out` when the time
// limit passed first.
struct OpenOutcome {
  boost::beast::error_code error;
  bool timed_out = false;
};

// A client context that verifies peers against the trusted roots of
// `wire`: its file and folder, else OpenSSL's default ones.
boost::asio::ssl::context make_tls_context(const WireSettings& wire);

// Connects `ws` to `target` and upgrades it within `limit`; on success the
// stream has no time limit of its own, accepts messages and frames of up to
// `message_limit` bytes and answers pings itself.
boost::asio::awaitable<OpenOutcome> open_websocket(PlainWebSocket& ws,
                                                   const WebSocketTarget& target,
                                                   std::chrono::seconds limit,
                                                   std::uint64_t message_limit);
boost::asio::awaitable<OpenOutcome> open_websocket(TlsWebSocket& ws, const WebSocketTarget& target,
                                                   std::chrono::seconds limit,
                                                   std::uint64_t message_limit);

}  // namespace norle::server::detail
