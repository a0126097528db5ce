// What the test server says: the answer to each handshake, frames pushed
// right after it, and a list of expected requests with their answers.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "norle/protocol/events/norle_event.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/protocol/wire/server_error.h"
#include "norle/protocol/wire/watcher_response.h"

namespace norle::test_server {

namespace outgoing {
// A reply envelope carrying the id of the request being answered. With
// `part_size` above 0 it goes as NLP1 part frames of that many bytes.
struct Reply {
  protocol::NorleResponse response;
  std::uint64_t part_size = 0;
};
// An NLR1 reply frame for the request being answered. Copies share the
// payload: a range of a stored blob goes out from where the blob is kept.
class ReplyFrame {
 public:
  explicit ReplyFrame(std::string payload)
      : owner_(std::make_shared<const std::string>(std::move(payload))), payload_(*owner_) {}
  // `payload` lies in `owner`.
  ReplyFrame(std::shared_ptr<const std::string> owner, std::string_view payload)
      : owner_(std::move(owner)), payload_(payload) {}

  std::string_view payload() const { return payload_; }

 private:
  std::shared_ptr<const std::string> owner_;
  std::string_view payload_;
};
struct Event {
  protocol::NorleEvent event;
};
struct Watcher {
  protocol::WatcherResponse response;
};
// Bytes sent as they are, for malformed input.
struct RawText {
  std::string text;
};
struct RawBinary {
  std::string bytes;
};
// A close message with the normal close code.
struct Close {};
// The connection dropped at once, without a close message.
struct Drop {};
}  // namespace outgoing

using Outgoing =
    std::variant<outgoing::Reply, outgoing::ReplyFrame, outgoing::Event, outgoing::Watcher,
                 outgoing::RawText, outgoing::RawBinary, outgoing::Close, outgoing::Drop>;

namespace handshake {
// Answers "Ok" (or refuses when the server expects another token).
struct Accept {};
// Answers {"Error":"<reason>"} and closes.
struct Reject {
  std::string reason;
};
// Never answers.
struct Silent {};
// Closes the connection instead of answering.
struct Close {};
}  // namespace handshake

using HandshakeAnswer =
    std::variant<handshake::Accept, handshake::Reject, handshake::Silent, handshake::Close>;

// One expected request and what is sent back. `request_type` is the
// request's "type" tag ("blob_piece" for an NLB1 frame); empty matches any.
struct Exchange {
  std::string request_type;
  std::vector<Outgoing> answers;
};

struct Script {
  HandshakeAnswer handshake = handshake::Accept{};
  // Sent after every accepted handshake, in order.
  std::vector<Outgoing> after_handshake;
  // Consumed in order, across connections.
  std::deque<Exchange> exchanges;
  // What is sent for each coordination request after the handshake, in
  // order: one list per request.
  std::deque<std::vector<Outgoing>> watcher_answers;
};

// A reply to the request being answered.
inline Outgoing reply(protocol::NorleResponse response) {
  return outgoing::Reply{std::move(response), 0};
}

// The server's refusal of a request: an error with `code` and `message`.
inline protocol::NorleResponse refusal(protocol::ErrorCode code, std::string message) {
  protocol::ServerError error;
  error.code = code;
  error.message = std::move(message);
  return protocol::NorleResponse{std::move(error)};
}

}  // namespace norle::test_server
