/*
 * Opens a client WebSocket step by step in a coroutine: resolve, TCP connect, TLS handshake where
 * the stream type has one, then the upgrade. One timer spans all the steps; when it fires it sets
 * a flag and aborts the running step, and the check after each step reports that as a timeout.
 * Both overloads of open_websocket share one template. A TLS stream has to be built on a context
 * from make_tls_context beforehand for the configured roots to count in its handshake.
 */
#include "websocket_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <cstddef>
#include <string>
#include <type_traits>

namespace norle::server::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A client masks what it sends through a buffer of this size, and a message
// longer than it goes out as frames of this size: large pieces of blobs take
// few frames and few writes.
constexpr std::size_t kWriteBufferBytes = 1048576;

// `ws` and `target` are held by reference, so the caller must keep both alive until the coroutine
// has finished.
template <class Ws>
asio::awaitable<OpenOutcome> open_any(Ws& ws, const WebSocketTarget& target,
                                      std::chrono::seconds limit, std::uint64_t message_limit) {
  auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream& tcp_layer = beast::get_lowest_layer(ws);
  tcp::resolver resolver(executor);
  OpenOutcome outcome;

  // Closing the socket makes whichever step is running fail.
  asio::steady_timer limit_timer(executor, limit);
  bool timed_out = false;
  limit_timer.async_wait([&](beast::error_code ec) {
    if (ec) return;
    timed_out = true;
    // Resolving does not use the socket, so closing that alone would not stop it.
    resolver.cancel();
    tcp_layer.close();
  });
  auto finish = [&](beast::error_code ec) {
    limit_timer.cancel();
    outcome.error = ec;
    outcome.timed_out = timed_out;
    return outcome;
  };

  beast::error_code ec;
  auto endpoints = co_await resolver.async_resolve(target.host, target.port,
                                                   asio::redirect_error(asio::use_awaitable, ec));
  // The flag is tested besides `ec` because the limit can pass just as a step succeeds, with the
  // socket already closed. An aborted step would report a cancellation, so the error is replaced
  // by timed_out.
  if (ec || timed_out) co_return finish(timed_out ? asio::error::timed_out : ec);
  co_await tcp_layer.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec || timed_out) co_return finish(timed_out ? asio::error::timed_out : ec);
  // A request leaves at once, not held back for the last one's ACK.
  beast::error_code ignored;
  tcp_layer.socket().set_option(tcp::no_delay(true), ignored);

  if constexpr (std::is_same_v<Ws, TlsWebSocket>) {
    SSL* ssl = ws.next_layer().native_handle();
    // Must come before the handshake: the name travels in the client's first message and lets the
    // server choose the matching certificate.
    if (SSL_set_tlsext_host_name(ssl, target.host.c_str()) != 1) {
      co_return finish(
          beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
    }
    ws.next_layer().set_verify_mode(asio::ssl::verify_peer);
    // Checking the chain alone would accept a valid certificate of another host; this callback
    // also compares the name.
    ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(target.host));
    co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client,
                                             asio::redirect_error(asio::use_awaitable, ec));
    if (ec || timed_out) co_return finish(timed_out ? asio::error::timed_out : ec);
  }

  ws.read_message_max(message_limit);
  ws.write_buffer_bytes(kWriteBufferBytes);
  // The stream's own handshake and idle timeouts are off, and so are its keep-alive pings;
  // limit_timer bounds the handshake instead.
  ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                websocket::stream_base::none(), false});
  // The upgrade request carries nothing of our own.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  // The target keeps an IPv6 host without brackets, and the header needs them back: "::1" with
  // port 9 becomes "[::1]:9". The port is named even when it is the default.
  const bool bracketed = target.host.find(':') != std::string::npos;
  const std::string host_header =
      (bracketed ? "[" + target.host + "]" : target.host) + ":" + target.port;
  co_await ws.async_handshake(host_header, target.path,
                              asio::redirect_error(asio::use_awaitable, ec));
  if (ec || timed_out) co_return finish(timed_out ? asio::error::timed_out : ec);
  // The TCP layer has a timeout of its own; with it off, an open session may stay idle for any
  // length of time.
  tcp_layer.expires_never();
  co_return finish({});
}

}  // namespace

asio::ssl::context make_tls_context(const WireSettings& wire) {
  asio::ssl::context context(asio::ssl::context::tls_client);
  // The settings' roots in place of OpenSSL's own look at the environment.
  const std::string file = wire.cert_file.value_or(X509_get_default_cert_file());
  const std::string dirs = wire.cert_dir.value_or(X509_get_default_cert_dir());
  // The store still belongs to the context, so it is not freed here.
  X509_STORE* store = SSL_CTX_get_cert_store(context.native_handle());
  // A file or folder that is missing adds no roots; that is no error here.
  if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file())) {
    X509_LOOKUP_load_file(lookup, file.c_str(), X509_FILETYPE_PEM);
  }
  // Certificates in the folder are found by file names made from the subject's hash, and read when
  // a check needs them.
  if (X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir())) {
    X509_LOOKUP_add_dir(lookup, dirs.c_str(), X509_FILETYPE_PEM);
  }
  // A missing file leaves entries in the thread's OpenSSL error queue, where a later ERR_get_error
  // would take them for its own failure.
  ERR_clear_error();
  context.set_verify_mode(asio::ssl::verify_peer);
  return context;
}

asio::awaitable<OpenOutcome> open_websocket(PlainWebSocket& ws, const WebSocketTarget& target,
                                            std::chrono::seconds limit,
                                            std::uint64_t message_limit) {
  // No coroutine itself: it hands on the awaitable of open_any, references included.
  return open_any(ws, target, limit, message_limit);
}

asio::awaitable<OpenOutcome> open_websocket(TlsWebSocket& ws, const WebSocketTarget& target,
                                            std::chrono::seconds limit,
                                            std::uint64_t message_limit) {
  return open_any(ws, target, limit, message_limit);
}

}  // namespace norle::server::detail
