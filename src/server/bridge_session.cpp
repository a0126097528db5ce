/*
 * Runs one WebSocket session with the Norle server, from an open socket to its end. A reader
 * coroutine and a deadline timer push inputs into the inbox of the TaskContext, tagged with the
 * session number, and one loop takes these and the commands in turn, so the session's state
 * changes in one place. A command becomes a message whose reply sender waits in pending_ by id or
 * in watchers_ by age; incoming messages are matched to those senders or passed on as events. The
 * session ends as Idle when the connection fails, or as TaskEnds when the command queue closes.
 */
#include "bridge_session.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "connection_errors.h"
#include "norle/json/json.h"
#include "norle/protocol/wire/frames.h"
#include "norle/protocol/wire/norle_client_message.h"
#include "norle/protocol/wire/norle_server_message.h"
#include "norle/protocol/wire/watcher_request.h"
#include "norle/protocol/wire/watcher_response.h"

namespace norle::server::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

// The id under which the capabilities answer arrives. Ids of requests come from a counter and
// would have to reach the top of the 64-bit range to meet it, and both reply paths test for it
// before they look in pending_.
constexpr std::uint64_t kCapabilitiesId = std::numeric_limits<std::uint64_t>::max();
// Counted from the start of run(), so it also covers sending the first command.
constexpr auto kHandshakeLimit = 20s;

// The server ended the connection, by a close message or by ending the stream, as opposed to a
// failure in transit. read_ended words its texts by this.
bool is_clean_end(const beast::error_code& ec) {
  return ec == websocket::error::closed || ec == beast::http::error::end_of_stream ||
         ec == asio::error::eof;
}

// Reads whole messages into the inbox until the session is over.
template <class Ws>
asio::awaitable<void> read_messages(std::shared_ptr<Ws> ws, std::shared_ptr<bool> alive,
                                    SessionInbox* inbox, std::uint64_t session) {
  for (;;) {
    // A fresh buffer for each message, because the inbox takes the last one over whole.
    beast::flat_buffer buffer;
    beast::error_code ec;
    co_await ws->async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    // Has to come before any use of the inbox: the read may complete after stop(), when this
    // session must push nothing more.
    if (!*alive) co_return;
    if (ec) {
      inbox->push(ReadEnded{session, ec});
      co_return;
    }
    inbox->push(Incoming{session, std::move(buffer), ws->got_binary()});
  }
}

// An ending of the session: what its waiters get and what Disconnected says.
struct Ending {
  base::Error error;
  std::string reason;
};

// For endings where the waiters get a full sentence and Disconnected a short reason.
Ending unreachable_ending(std::string text, std::string reason) {
  return Ending{unreachable_error(std::move(text)), std::move(reason)};
}
// With `unreachable` false the error is a plain one, as for a server that answered but refused the
// connection.
Ending same_text(std::string text, bool unreachable) {
  // Copies the text, which the next line then moves away.
  base::Error error = unreachable ? unreachable_error(text) : base::Error(text);
  return Ending{std::move(error), std::move(text)};
}
Ending connection_failed(const beast::error_code& ec) {
  return unreachable_ending("connection to the Norle server failed: " + ec.message(), ec.message());
}

// Beast allows one read and one write in progress at a time. Reads are made in read_messages
// alone, and writes are awaited one after the other from run(), so neither overlaps its own kind.
// Code that writes from another coroutine would break this.
template <class Ws>
class BridgeSession {
 public:
  BridgeSession(TaskContext& cx, std::shared_ptr<Ws> ws, std::uint64_t session,
                config::PartSizes parts, asio::any_io_executor executor)
      : cx_(cx),
        ws_(std::move(ws)),
        session_(session),
        parts_(parts),
        deadline_(executor),
        alive_(std::make_shared<bool>(true)) {}

  // Carries `first` before looking at the inbox, so its message leaves ahead of those of queued
  // commands. Commands are sent even while the handshake is unanswered; handshaking_ changes just
  // how incoming messages and endings are read.
  asio::awaitable<SessionEnd> run(ConnCommand first) {
    // The detached reader shares ownership of the socket and the flag, so it can finish after the
    // bridge is gone.
    asio::co_spawn(deadline_.get_executor(), read_messages(ws_, alive_, &cx_.inbox, session_),
                   asio::detached);
    deadline_.expires_after(kHandshakeLimit);
    // Captures no `this`, since the handler can run after the bridge is destroyed. A cancelled
    // wait arrives with an error and pushes nothing.
    deadline_.async_wait([alive = alive_, inbox = &cx_.inbox, session = session_](auto ec) {
      if (!ec && *alive) inbox->push(DeadlinePassed{session});
    });
    std::optional<Ending> ending = co_await carry(std::move(first));
    while (!ending) {
      Input input = co_await cx_.inbox.next();
      if (auto* command = std::get_if<ConnCommand>(&input)) {
        ending = co_await carry(std::move(*command));
      } else if (std::holds_alternative<CommandsClosed>(input)) {
        // Commands queued earlier have been carried by now; no Disconnected event is sent on this
        // path.
        co_await close();
        co_return SessionEnd::TaskEnds;
      } else if (auto* incoming = std::get_if<Incoming>(&input)) {
        // The inbox can still hold inputs of an earlier session; the number keeps them from ending
        // or feeding this one. The two branches below do the same.
        if (incoming->session == session_) ending = take(*incoming);
      } else if (auto* ended = std::get_if<ReadEnded>(&input)) {
        if (ended->session == session_) ending = read_ended(ended->error);
      } else if (auto* passed = std::get_if<DeadlinePassed>(&input)) {
        // The timer's input may already be queued when the server's Ok is taken, and cancelling
        // cannot call it back, so the handshake state is checked again here.
        if (passed->session == session_ && handshaking_) {
          ending = same_text("the Norle server did not answer the handshake", true);
        }
      }
    }
    end(std::move(*ending));
    co_return SessionEnd::Idle;
  }

 private:
  // Sends one command. No value means that the session goes on, an Ending that the write failed.
  asio::awaitable<std::optional<Ending>> carry(ConnCommand command) {
    if (auto* request = std::get_if<NorleRequestCommand>(&command)) {
      const std::uint64_t id = cx_.next_request_id++;
      std::string text;
      protocol::write_request_envelope(protocol::NorleClientMessage{protocol::envelopes::Request{
                                           id, std::move(request->request)}},
                                       request->allow_secret, text);
      // Registered before sending, so that if the write fails, end() finds this waiter and answers
      // it.
      pending_.insert_or_assign(id, std::move(request->reply));
      std::optional<std::vector<std::string>> frames =
          protocol::split_into_part_frames(id, text, parts_.threshold, parts_.part_size);
      // No frames means that the text goes out whole, as one text message; otherwise each frame is
      // a binary message, and the first failed write stops the rest.
      if (!frames) co_return co_await send(text, false);
      for (const std::string& frame : *frames) {
        if (std::optional<Ending> failed = co_await send(frame, true)) co_return failed;
      }
      co_return std::nullopt;
    }
    if (auto* watcher = std::get_if<WatcherRequestCommand>(&command)) {
      std::string text;
      json::to_compact(watcher->request, text);  // writing cannot fail
      // Watcher messages carry no id and their answers are matched by age, so senders must be
      // queued in the order in which the messages are written.
      watchers_.push_back(std::move(watcher->reply));
      co_return co_await send(text, false);
    }
    if (auto* piece = std::get_if<BlobPieceCommand>(&command)) {
      const std::uint64_t id = cx_.next_request_id++;
      pending_.insert_or_assign(id, std::move(piece->reply));
      // The frame's header, then the piece's bytes where they are.
      const std::string header = protocol::encode_blob_frame(id, piece->hash, piece->index, {});
      // The buffers refer to `header` and to the command's bytes without copying. Both live in
      // this coroutine's frame, which awaits the write to its end.
      co_return co_await send({asio::buffer(header), asio::buffer(piece->bytes)}, true);
    }
    co_return std::nullopt;  // a reconnect while a session is open
  }

  asio::awaitable<std::optional<Ending>> send(std::string_view bytes, bool binary) {
    // The empty second buffer lets a single run of bytes share the overload below.
    co_return co_await send({asio::buffer(bytes.data(), bytes.size()), asio::const_buffer()},
                            binary);
  }
  // One message of the bytes of `parts`, one after the other.
  asio::awaitable<std::optional<Ending>> send(std::array<asio::const_buffer, 2> parts,
                                              bool binary) {
    beast::error_code ec;
    // A setting of the stream, not of the write, so it is set anew for each message.
    ws_->binary(binary);
    co_await ws_->async_write(parts, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return connection_failed(ec);
    co_return std::nullopt;
  }

  // Sorts a message by phase and kind. During the handshake only text counts. Later, text is JSON,
  // while a binary message is either a reply frame carrying blob data or one part of a longer
  // text.
  std::optional<Ending> take(Incoming& incoming) {
    if (handshaking_) {
      if (incoming.binary) return std::nullopt;
      return take_handshake_answer(incoming.bytes());
    }
    if (!incoming.binary) {
      take_text(incoming.bytes());
      return std::nullopt;
    }
    if (std::optional<protocol::ReplyFrame> reply = protocol::parse_reply_frame(incoming.bytes())) {
      // A frame whose id has no waiter is dropped, and still returns below instead of reaching the
      // assembler.
      if (std::optional<ReplySender> sender = take_pending(reply->request_id)) {
        protocol::responses::BlobData blob;
        blob.data.assign(reply->payload.begin(), reply->payload.end());
        sender->deliver(protocol::NorleResponse{std::move(blob)});
      }
      return std::nullopt;
    }
    base::Result<std::optional<std::string>> whole = assembler_.accept(incoming.bytes());
    // A part that cannot be accepted ends the whole session, unlike an unreadable text reply,
    // which fails one waiter.
    if (!whole.ok()) {
      const std::string text = whole.error().to_string();
      return unreachable_ending("bad reply from the Norle server: " + text, text);
    }
    // No value means that further parts are awaited. A completed text is handled just like one
    // that came in a single message.
    if (whole.value()) take_text(*whole.value());
    return std::nullopt;
  }

  std::optional<Ending> take_handshake_answer(std::string_view text) {
    base::Result<protocol::WatcherResponse> answer =
        json::from_text<protocol::WatcherResponse>(text);
    // Text that is no watcher response is skipped and the wait goes on; the deadline bounds it.
    if (!answer.ok()) return std::nullopt;
    if (std::holds_alternative<protocol::watcher_responses::Ok>(answer.value().v)) {
      // From here on messages go to the reply and event handling, and the deadline no longer
      // applies.
      handshaking_ = false;
      deadline_.cancel();
      cx_.task.events.send(Connected{});
      return std::nullopt;
    }
    if (const auto* refused = std::get_if<protocol::watcher_responses::Error>(&answer.value().v)) {
      // Not marked unreachable: the server was reached and said no.
      return same_text("the Norle server rejected the connection: " + refused->reason, false);
    }
    return std::nullopt;
  }

  // Tries the text as a Norle message first. If that fails but a reply id could be read, the
  // failure goes to that id's waiter; without an id the text is tried as a watcher response, and
  // dropped if it is none.
  void take_text(std::string_view text) {
    protocol::ServerMessageReading reading = protocol::read_server_message(text);
    if (reading.message.ok()) {
      protocol::NorleServerMessage& message = reading.message.value();
      if (auto* event = std::get_if<protocol::envelopes::Event>(&message.v)) {
        cx_.task.events.send(
            Event{std::make_unique<protocol::NorleEvent>(std::move(event->event))});
      } else {
        // std::get throws for anything but a Reply, so a further kind of server message needs its
        // own branch before this one.
        take_reply(std::get<protocol::envelopes::Reply>(message.v));
      }
      return;
    }
    if (reading.reply_id) {
      if (*reading.reply_id == kCapabilitiesId) {
        // An unreadable capabilities answer counts as no features, so the features are still set.
        cx_.task.features->set({});
      } else if (std::optional<ReplySender> sender = take_pending(*reading.reply_id)) {
        sender->deliver(base::Error(reading.message.error().to_string())
                            .context("bad reply from the Norle server"));
      }
      return;
    }
    base::Result<protocol::WatcherResponse> watcher =
        json::from_text<protocol::WatcherResponse>(text);
    if (watcher.ok()) take_watcher_answer(std::move(watcher).value());
  }

  // Pushed notices take no waiter; every other answer goes to the oldest.
  void take_watcher_answer(protocol::WatcherResponse answer) {
    namespace wr = protocol::watcher_responses;
    // Handing a notice to a waiter would shift every later answer to the wrong one.
    if (std::holds_alternative<wr::HeatmapSnapshot>(answer.v) ||
        std::holds_alternative<wr::Notification>(answer.v)) {
      return;
    }
    if (!watchers_.empty()) {
      // Taken off the queue before delivery, so each sender is used once.
      WatcherReplySender oldest = std::move(watchers_.front());
      watchers_.pop_front();
      oldest.deliver(std::move(answer));
      return;
    }
    // A refusal nobody asked for is the server failing to read one of our
    // Norle requests.
    const auto* refused = std::get_if<wr::Error>(&answer.v);
    if (refused == nullptr || pending_.empty()) return;
    // The refusal carries no id to look up. With a single request pending, that one gets it.
    auto any = pending_.begin();
    ReplySender sender = std::move(any->second);
    pending_.erase(any);
    sender.deliver(unsupported_error("the Norle server could not read the request (" +
                                     refused->reason + "); it needs a newer Norle server"));
  }

  void take_reply(protocol::envelopes::Reply& reply) {
    if (reply.id == kCapabilitiesId) {
      // Another kind of response under this id gives a null pointer here, and with it an empty
      // feature list.
      auto* capabilities = std::get_if<protocol::responses::Capabilities>(&reply.response.v);
      cx_.task.features->set(capabilities ? std::move(capabilities->features)
                                          : std::vector<std::string>());
      return;
    }
    if (std::optional<ReplySender> sender = take_pending(reply.id)) {
      sender->deliver(std::move(reply.response));
    }
  }

  // Removes the waiter as it hands it over, so a second reply with the same id finds nobody and is
  // dropped.
  std::optional<ReplySender> take_pending(std::uint64_t id) {
    auto found = pending_.find(id);
    if (found == pending_.end()) return std::nullopt;
    std::optional<ReplySender> sender(std::move(found->second));
    pending_.erase(found);
    return sender;
  }

  // Picks the texts by two questions: was the end clean, and was the handshake still open. During
  // the handshake the waiters and Disconnected get the same sentence; afterwards Disconnected gets
  // the short reason.
  std::optional<Ending> read_ended(const beast::error_code& ec) {
    if (!is_clean_end(ec)) {
      if (handshaking_) {
        return same_text("connection to the Norle server failed: " + ec.message(), true);
      }
      return connection_failed(ec);
    }
    if (handshaking_) {
      return same_text("the Norle server closed the connection during the handshake", true);
    }
    return unreachable_ending("the Norle server closed the connection", "closed by the server");
  }

  // Answers every waiter, reports the end and lets go of the socket.
  void end(Ending ending) {
    // Copies of the error go to the waiters before `ending` gives up its reason, and Disconnected
    // follows once they have been answered.
    fail_pending_with_error(ending.error);
    cx_.task.events.send(Disconnected{std::move(ending.reason)});
    stop();
  }

  void fail_pending_with_error(const base::Error& error) {
    for (auto& [id, sender] : pending_) sender.deliver(error);
    // Emptied so that no sender can be answered a second time.
    pending_.clear();
    for (WatcherReplySender& waiter : watchers_) waiter.deliver(error);
    watchers_.clear();
  }

  // The queue closed: a close message without a code, its outcome ignored;
  // the waiters see their channels closed.
  asio::awaitable<void> close() {
    // Bounds the closing handshake, so a server that never answers it cannot hold up the end of
    // the task.
    beast::get_lowest_layer(*ws_).expires_after(2s);
    beast::error_code ignored;
    co_await ws_->async_close(websocket::close_code::none,
                              asio::redirect_error(asio::use_awaitable, ignored));
    pending_.clear();
    watchers_.clear();
    stop();
  }

  // Lowers the flag before cancelling and closing, so that the reader and the timer handler, when
  // these wake them, leave without touching the inbox.
  void stop() {
    *alive_ = false;
    deadline_.cancel();
    beast::get_lowest_layer(*ws_).close();
  }

  TaskContext& cx_;
  // Shared with read_messages, whose last read may still be completing when the bridge is
  // destroyed.
  std::shared_ptr<Ws> ws_;
  const std::uint64_t session_;
  const config::PartSizes parts_;
  asio::steady_timer deadline_;
  // On the heap, not a plain member, because the reader and the timer handler look at it after the
  // bridge may be gone.
  std::shared_ptr<bool> alive_;
  // Cleared once, by the server's Ok, and not set again in this session.
  bool handshaking_ = true;
  // Keyed by the id written into the request.
  std::unordered_map<std::uint64_t, ReplySender> pending_;
  std::deque<WatcherReplySender> watchers_;  // oldest first
  // One per session, so parts of a text cut off by a disconnect never mix with those of the next
  // connection.
  protocol::PartAssembler assembler_{protocol::kPartBufferLimit};
};

}  // namespace

template <class Ws>
asio::awaitable<SessionEnd> run_bridge(TaskContext& cx, std::shared_ptr<Ws> ws,
                                       std::uint64_t session, config::PartSizes parts,
                                       ConnCommand first) {
  // The bridge gives its timer and reader the executor that this coroutine runs on.
  auto executor = co_await asio::this_coro::executor;
  // Lives in this coroutine's frame until run() returns, and both ways out of run() pass through
  // stop().
  BridgeSession<Ws> bridge(cx, std::move(ws), session, parts, executor);
  co_return co_await bridge.run(std::move(first));
}

// The template's body is visible in this source file alone, so callers elsewhere can link only
// against the two socket types instantiated here.
template asio::awaitable<SessionEnd> run_bridge<PlainWebSocket>(TaskContext&,
                                                                std::shared_ptr<PlainWebSocket>,
                                                                std::uint64_t, config::PartSizes,
                                                                ConnCommand);
template asio::awaitable<SessionEnd> run_bridge<TlsWebSocket>(TaskContext&,
                                                              std::shared_ptr<TlsWebSocket>,
                                                              std::uint64_t, config::PartSizes,
                                                              ConnCommand);

}  // namespace norle::server::detail
