// A small blocking WebSocket client for the test server's own tests.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>
#include <string>

#include "norle/json/json.h"
#include "norle/protocol/wire/norle_client_message.h"
#include "norle/test_server/recording.h"

namespace norle::test_server {

struct ClientFrame {
  FrameKind kind = FrameKind::Text;
  std::string bytes;  // for a close or an error, its reason
};

// Exactly one of the two streams is made, in the constructor, and every later call reaches it
// through with(). No time limit is set on either, so read() blocks until a message comes or the
// connection ends.
class TestClient {
 public:
  // Connects to 127.0.0.1:`port`; over TLS when `trusted_pem` is given,
  // trusting that certificate alone and checking the name "127.0.0.1".
  // Returns the error text of a failed connect in `error`.
  TestClient(std::uint16_t port, std::optional<std::string> trusted_pem = std::nullopt,
             std::string target = "/ws?repo=r1")
      : tls_(boost::asio::ssl::context::tls_client) {
    namespace asio = boost::asio;
    boost::system::error_code ec;
    asio::ip::tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), port);
    if (trusted_pem) {
      tls_.add_certificate_authority(asio::buffer(*trusted_pem), ec);
      tls_.set_verify_mode(asio::ssl::verify_peer);
      // The stream takes its trust and verify settings from `tls_` as it is created, so both are
      // set before this.
      secure_.emplace(io_, tls_);
      auto& stream = secure_->next_layer();
      // verify_peer checks only the certificate's chain; the name is compared because of this
      // call, which must come before the TLS handshake.
      SSL_set1_host(stream.native_handle(), "127.0.0.1");
      boost::beast::get_lowest_layer(*secure_).connect(at, ec);
      // TCP, then TLS, then the WebSocket upgrade: each step runs only if the one before left `ec`
      // clear, so `error` names the first that failed.
      if (!ec) stream.handshake(asio::ssl::stream_base::client, ec);
      if (!ec) secure_->handshake("127.0.0.1", target, ec);
    } else {
      plain_.emplace(io_);
      boost::beast::get_lowest_layer(*plain_).connect(at, ec);
      if (!ec) plain_->handshake("127.0.0.1", target, ec);
    }
    if (ec) error = ec.message();
    // Sends each message as a single frame instead of splitting long ones. The stream exists even
    // when connecting failed, so this needs no check.
    with([](auto& ws) { ws.auto_fragment(false); });
  }

  // Tells of the constructor's connect alone; later failures leave `error` as it was.
  bool connected() const { return error.empty(); }

  void send_text(std::string_view text) { write(true, text); }
  void send_binary(std::string_view bytes) { write(false, bytes); }
  // The request envelope, as the product would write it.
  void send_request(std::uint64_t id, protocol::NorleRequest request) {
    std::string text;
    json::to_compact(
        protocol::NorleClientMessage{protocol::envelopes::Request{id, std::move(request)}}, text);
    send_text(text);
  }
  void send_handshake(std::string_view token) {
    // The token is not escaped: it must be able to stand in a JSON string as it is.
    send_text(R"({"Handshake":{"client_version":"0.6.0","token":")" + std::string(token) +
              R"("}})");
  }

  // The next message; a close or a read error ends the stream.
  ClientFrame read() {
    boost::beast::flat_buffer buffer;
    boost::system::error_code ec;
    ClientFrame out;
    with([&](auto& ws) {
      ws.read(buffer, ec);
      if (ec == boost::beast::websocket::error::closed) {
        const auto& reason = ws.reason().reason;
        out = {FrameKind::Close, std::string(reason.data(), reason.size())};
      } else if (ec) {
        // The "error: " prefix tells a lost connection from a close frame, whose reason comes back
        // unchanged.
        out = {FrameKind::Close, "error: " + ec.message()};
      } else {
        out = {ws.got_text() ? FrameKind::Text : FrameKind::Binary,
               boost::beast::buffers_to_string(buffer.data())};
      }
    });
    return out;
  }

  void close() {
    boost::system::error_code ignored;
    // Waits for the peer's close frame and discards messages that arrive before it, so read the
    // wanted ones first.
    with([&](auto& ws) { ws.close(boost::beast::websocket::close_code::normal, ignored); });
  }

  std::string error;

 private:
  template <typename F>
  void with(F&& f) {
    if (secure_) f(*secure_);
    if (plain_) f(*plain_);
  }
  void write(bool text, std::string_view bytes) {
    // A failed send is not reported here.
    boost::system::error_code ignored;
    with([&](auto& ws) {
      ws.text(text);
      ws.write(boost::asio::buffer(bytes.data(), bytes.size()), ignored);
    });
  }

  // Declared before the streams, which refer to it, so that it is destroyed after them.
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  std::optional<boost::beast::websocket::stream<boost::beast::tcp_stream>> plain_;
  std::optional<boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>>
      secure_;
};

}  // namespace norle::test_server
