/*
 * Serves one WebSocket connection with two coroutines on the server's io context: serve reads and
 * drain writes. serve takes the connection through TLS (when used), the upgrade and the accept,
 * then hands each message to handle, which deals with the handshake first and asks the responder
 * afterwards. Answers go through enqueue into the outbox, which a single drain empties in order.
 * The session's own state has no lock and belongs to the server's thread; what tests see is
 * changed through Core::update.
 */
#include "session.h"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/bytes.h"
#include "norle/json/json.h"
#include "norle/protocol/wire/frames.h"
#include "norle/protocol/wire/norle_server_message.h"
#include "norle/protocol/wire/watcher_request.h"
#include "responder.h"

namespace norle::test_server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One message as it goes on the wire: `bytes`, then the payload of
// `reply_frame` from where it is kept.
struct Wire {
  // False sends a binary message.
  bool text = true;
  // When set, drain sends a normal close and ignores the other fields.
  bool close = false;
  std::string bytes;
  // Holds a share of the payload's owner, so the bytes stay valid until the write is over.
  std::optional<outgoing::ReplyFrame> reply_frame = std::nullopt;
};

std::string server_text(protocol::NorleServerMessage message) {
  std::string out;
  json::to_compact(message, out);
  return out;
}

// The wire messages of `message`; a reply is addressed to `reply_id`.
std::vector<Wire> to_wire(Outgoing message, std::uint64_t reply_id) {
  using protocol::NorleServerMessage;
  namespace env = protocol::envelopes;
  // Stays empty for a Drop, which enqueue handles before it gets here.
  std::vector<Wire> out;
  std::visit(
      [&](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, outgoing::Reply>) {
          std::string text =
              server_text(NorleServerMessage{env::Reply{reply_id, std::move(m.response)}});
          if (m.part_size == 0) {
            out.push_back(Wire{true, false, std::move(text)});
            return;
          }
          auto frames = protocol::split_into_part_frames(reply_id, text, 0, m.part_size);
          for (std::string& frame : *frames) out.push_back(Wire{false, false, std::move(frame)});
        } else if constexpr (std::is_same_v<M, outgoing::ReplyFrame>) {
          // The head is 12 bytes, 4 of tag and 8 of id. The payload is not copied behind it; drain
          // writes both as one message.
          base::ByteWriter head;
          head.write_raw("NLR1");
          head.write_u64(reply_id);
          out.push_back(Wire{false, false, head.take(), std::move(m)});
        } else if constexpr (std::is_same_v<M, outgoing::Event>) {
          out.push_back(
              Wire{true, false, server_text(NorleServerMessage{env::Event{std::move(m.event)}})});
        } else if constexpr (std::is_same_v<M, outgoing::Watcher>) {
          std::string text;
          json::to_compact(m.response, text);
          out.push_back(Wire{true, false, std::move(text)});
        } else if constexpr (std::is_same_v<M, outgoing::RawText>) {
          out.push_back(Wire{true, false, std::move(m.text)});
        } else if constexpr (std::is_same_v<M, outgoing::RawBinary>) {
          out.push_back(Wire{false, false, std::move(m.bytes)});
        } else if constexpr (std::is_same_v<M, outgoing::Close>) {
          out.push_back(Wire{true, true, {}});
        }
      },
      std::move(message));
  return out;
}

// The coroutines hold the shared pointers that keep a session alive, while the core has only a
// weak one. It therefore goes away once serve and any running drain have finished.
template <class Socket>
class Session final : public SessionHandle, public std::enable_shared_from_this<Session<Socket>> {
 public:
  // `args` build the stream: the socket, and for TLS the context too.
  template <typename... Args>
  Session(TestServer::Core& core, std::size_t index, Args&&... args)
      : core_(core), index_(index), ws_(std::forward<Args>(args)...) {}

  // Takes the pointer by value so that the coroutine's frame owns a share while serve is
  // suspended.
  static asio::awaitable<void> run(std::shared_ptr<Session> self) { co_await self->serve(); }

  // Starts a drain only when none runs, since a WebSocket stream allows one write at a time. With
  // an "Ok" and two pushed frames after the handshake, the first call starts the drain and the
  // next two only append. A Drop skips the queue and acts at once.
  void enqueue(Outgoing message, std::uint64_t reply_id) override {
    if (std::holds_alternative<outgoing::Drop>(message)) return drop("dropped by the test server");
    for (Wire& wire : to_wire(std::move(message), reply_id)) outbox_.push_back(std::move(wire));
    if (writing_) return;
    writing_ = true;
    asio::co_spawn(core_.io, drain(this->shared_from_this()), asio::detached);
  }

  void abort() override { drop("server stopped"); }
  std::size_t index() const override { return index_; }

 private:
  asio::awaitable<void> serve() {
    error_code ec;
    // Errors land in `ec` instead of being thrown, so it has to be checked after each co_await
    // that uses this.
    auto on_error = asio::redirect_error(asio::use_awaitable, ec);
    if constexpr (std::is_same_v<Socket, TlsSocket>) {
      co_await ws_.next_layer().async_handshake(asio::ssl::stream_base::server, on_error);
      if (ec) co_return end("TLS handshake failed: " + ec.message());
    }
    beast::flat_buffer buffer;
    http::request<http::empty_body> upgrade;
    // The upgrade request is read here, not inside async_accept, so that its target and header
    // names can be recorded even if the accept then fails.
    co_await http::async_read(ws_.next_layer(), buffer, upgrade, on_error);
    if (ec) co_return end("no upgrade request: " + ec.message());
    core_.update([&](Recording& r) {
      // The record must exist before the session starts, as this indexes without adding.
      ConnectionRecord& c = r.connections[index_];
      c.target = std::string(upgrade.target());
      for (const auto& field : upgrade) c.header_names.emplace_back(field.name_string());
    });
    ws_.read_message_max(core_.options.message_limit);
    // Sends each message as one WebSocket frame, however large.
    ws_.auto_fragment(false);
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(20);
    // A quiet connection is not ended by the stream itself; each message read calls touch for the
    // server's own idle limit.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    co_await ws_.async_accept(upgrade, on_error);
    if (ec) co_return end("upgrade failed: " + ec.message());

    // One buffer for every message: it keeps the size of the largest.
    beast::flat_buffer message;
    for (;;) {
      message.clear();
      co_await ws_.async_read(message, on_error);
      if (ec == websocket::error::closed) {
        const auto& reason = ws_.reason().reason;
        co_return end("closed by the client", std::string(reason.data(), reason.size()));
      }
      if (ec) co_return end(ec.message());
      // Frames read ahead of a drop are never handled.
      if (dropped_) co_return;
      core_.touch();
      const bool text = ws_.got_text();
      // Points into the reused buffer and holds only until the next clear, so whatever is kept
      // from it must be copied.
      const std::string_view bytes(static_cast<const char*>(message.data().data()), message.size());
      // Recorded before it is handled, so a frame is in the recording before any answer to it is
      // queued.
      if (core_.options.record_messages) {
        record(text ? FrameKind::Text : FrameKind::Binary, std::string(bytes));
      }
      handle(text, bytes);
    }
  }

  // Closing the socket makes a pending read fail, and serve then calls end a second time. As end
  // has already run here, `reason` stands and not the read error.
  void drop(std::string reason) {
    dropped_ = true;
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    end(std::move(reason));
  }

  void record(FrameKind kind, std::string bytes) {
    core_.update([&](Recording& r) {
      r.frames.push_back(ReceivedFrame{index_, kind, std::move(bytes)});
    });
  }

  // Ends the connection's record, after its close frame when it got one.
  void end(std::string reason, std::optional<std::string> close_reason = std::nullopt) {
    core_.update([&](Recording& r) {
      // Added whatever record_messages says, and in the same update as the end, so a waiter never
      // sees one without the other.
      if (close_reason) {
        r.frames.push_back(ReceivedFrame{index_, FrameKind::Close, std::move(*close_reason)});
      }
      ConnectionRecord& c = r.connections[index_];
      // The first reason given is kept.
      if (c.ended) return;
      c.ended = true;
      c.end_reason = std::move(reason);
    });
  }

  void send_all(Answers answers) {
    for (Outgoing& item : answers.items) enqueue(std::move(item), answers.request_id);
  }

  void handle(bool text, std::string_view bytes) {
    // Until a handshake is accepted, binary messages are recorded at most and get no answer.
    if (!handshaken_) {
      // After a handshake left unanswered, nothing is answered.
      if (text && !greeted_) answer_handshake(bytes);
      return;
    }
    if (text) return send_all(answer_text(core_, index_, bytes));
    // Blob pieces are told apart by their tag; other binary messages go to the part assembler.
    if (bytes.substr(0, 4) == "NLB1") {
      for (Answers& answers : answer_blob_frame(core_, bytes)) send_all(std::move(answers));
      return;
    }
    auto whole = assembler_.accept(bytes);
    if (!whole.ok()) {
      const std::string fault = "bad part frame: " + whole.error().to_string();
      core_.update([&](Recording& r) { r.faults.push_back(fault); });
      // The close is queued, so answers already in the outbox go out before it.
      return enqueue(outgoing::Close{}, 0);
    }
    // An empty result means more parts are to come. A completed text is answered just as if it had
    // arrived in one message.
    if (*whole) send_all(answer_text(core_, index_, **whole));
  }

  void answer_handshake(std::string_view text) {
    namespace wr = protocol::watcher_responses;
    auto request = json::from_text<protocol::WatcherRequest>(text);
    const auto* hello =
        request.ok() ? std::get_if<protocol::watcher_requests::Handshake>(&request->v) : nullptr;
    // greeted_ stays false here, so the client may still send a proper handshake on this
    // connection.
    if (hello == nullptr) {
      return enqueue(outgoing::Watcher{{wr::Error{"expected a handshake"}}}, 0);
    }
    greeted_ = true;
    // Recorded before the answer is chosen, so refused and unanswered handshakes show their token
    // too.
    core_.update([&](Recording& r) { r.connections[index_].token = hello->token; });
    const HandshakeAnswer& answer = core_.options.script.handshake;
    // With greeted_ set and handshaken_ not, later messages are read but never answered.
    if (std::holds_alternative<handshake::Silent>(answer)) return;
    if (std::holds_alternative<handshake::Close>(answer)) return enqueue(outgoing::Close{}, 0);
    std::string refusal;
    // A scripted rejection comes before the token check, so its reason is the one sent.
    if (const auto* reject = std::get_if<handshake::Reject>(&answer)) {
      refusal = reject->reason;
    } else if (core_.options.expected_token && hello->token != core_.options.expected_token) {
      refusal = "invalid token";
    }
    if (!refusal.empty()) {
      // Queued ahead of the close, so the client can read the reason first.
      enqueue(outgoing::Watcher{{wr::Error{std::move(refusal)}}}, 0);
      return enqueue(outgoing::Close{}, 0);
    }
    handshaken_ = true;
    core_.update([&](Recording& r) { r.connections[index_].accepted = true; });
    enqueue(outgoing::Watcher{{wr::Ok{}}}, 0);
    // Each item is copied, as the script's list serves every accepted connection.
    for (const Outgoing& item : core_.options.script.after_handshake) enqueue(item, 0);
  }

  static asio::awaitable<void> drain(std::shared_ptr<Session> self) {
    error_code ec;
    auto on_error = asio::redirect_error(asio::use_awaitable, ec);
    while (!self->outbox_.empty()) {
      // Moved into the coroutine's frame, which keeps the bytes in place during the write while
      // enqueue may change the outbox.
      Wire wire = std::move(self->outbox_.front());
      self->outbox_.pop_front();
      if (wire.close) {
        co_await self->ws_.async_close(websocket::close_code::normal, on_error);
        // Nothing can be sent after a close, so what was queued behind it is discarded.
        self->outbox_.clear();
        break;
      }
      // The text flag is a setting of the stream, so it is set again for each message.
      self->ws_.text(wire.text);
      const std::string_view payload =
          wire.reply_frame ? wire.reply_frame->payload() : std::string_view();
      // Both buffers form a single message; without a reply frame the second is empty and adds
      // nothing.
      const std::array<asio::const_buffer, 2> buffers{asio::buffer(wire.bytes),
                                                      asio::buffer(payload)};
      co_await self->ws_.async_write(buffers, on_error);
      // After a failed write the rest is discarded; recording the connection's end is left to
      // serve or drop.
      if (ec) {
        self->outbox_.clear();
        break;
      }
    }
    // Nothing suspends between finding the outbox empty and this line, so a message is either seen
    // by the loop or starts a new drain.
    self->writing_ = false;
  }

  TestServer::Core& core_;
  std::size_t index_;
  Socket ws_;
  std::deque<Wire> outbox_;
  bool writing_ = false;
  bool greeted_ = false;  // a handshake arrived
  // Set only when the handshake is accepted; opens the way to the responder.
  bool handshaken_ = false;
  // Stops serve from handling a message that was read before the drop.
  bool dropped_ = false;
  // Keeps the parts received so far between messages, separately for each connection.
  protocol::PartAssembler assembler_;
};

template <class Socket, typename... Args>
void spawn(TestServer::Core& core, std::size_t index, Args&&... args) {
  auto session = std::make_shared<Session<Socket>>(core, index, std::forward<Args>(args)...);
  // Stored before the pointer is moved into the coroutine below; appending keeps the newest
  // session last.
  core.sessions.push_back(session);
  asio::co_spawn(core.io, Session<Socket>::run(std::move(session)), asio::detached);
}

}  // namespace

// `index` must be the place of this connection's record in the recording. TLS is chosen for the
// whole server, by whether the core has a context.
void serve_connection(TestServer::Core& core, std::size_t index, asio::ip::tcp::socket socket) {
  if (core.tls) {
    spawn<TlsSocket>(core, index, std::move(socket), *core.tls);
  } else {
    spawn<PlainSocket>(core, index, std::move(socket));
  }
}

}  // namespace norle::test_server
