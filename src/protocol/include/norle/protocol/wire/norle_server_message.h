// NorleServerMessage: every JSON text message the Norle server sends on
// its WebSocket, except the coordination replies: a reply to one request,
// {"Norle":{"id":<its request's number>,"response":{"type":...}}}, or an
// event pushed unasked, {"NorleEvent":{"type":...}}.
//
// Only read, from one whole text message; only whitespace may follow.
// Errors inside a reply carry the position where reading stopped; errors
// inside an event's body carry none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "norle/base/error.h"
#include "norle/json/describe.h"
#include "norle/protocol/events/norle_event.h"
#include "norle/protocol/responses/norle_response.h"

namespace norle::protocol {

namespace envelopes {
// A reply; `id` is the number of the request it answers.
struct Reply {
  std::uint64_t id = 0;
  NorleResponse response;
  friend bool operator==(const Reply&, const Reply&) = default;
};
struct Event {
  NorleEvent event;
  friend bool operator==(const Event&, const Event&) = default;
};
}  // namespace envelopes

struct NorleServerMessage {
  std::variant<envelopes::Reply, envelopes::Event> v;

  friend bool operator==(const NorleServerMessage&, const NorleServerMessage&) = default;
};

constexpr auto describe(json::Tag<NorleServerMessage>) {
  using namespace json::schema;
  using namespace envelopes;
  return external<NorleServerMessage>(
      "NorleServerMessage",
      alt<Reply>("Norle", "Norle", req("id", &Reply::id), req("response", &Reply::response)),
      newtype_alt<Event, &Event::event>("NorleEvent", "NorleEvent"));
}
NORLE_JSON_DECLARE(NorleServerMessage);

// One server text read as an envelope.
struct ServerMessageReading {
  base::Result<NorleServerMessage> message;
  // When the message does not read but is a reply whose "id" does: that
  // id, so that the request waiting for it fails at once (with "bad reply
  // from the Norle server: <error>") instead of waiting out its deadline.
  std::optional<std::uint64_t> reply_id;
};

ServerMessageReading read_server_message(std::string_view text);

}  // namespace norle::protocol
