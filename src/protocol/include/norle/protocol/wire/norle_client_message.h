// NorleClientMessage: the envelope of every request sent to the Norle
// server, pairing the request with the number its reply will carry:
// {"Norle":{"id":1,"request":{"type":"get_head","workstream":"w"}}}.
// Only written; the server's replies come in NorleServerMessage.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "norle/json/describe.h"
#include "norle/protocol/requests/norle_request.h"

namespace norle::protocol {

namespace envelopes {
// A request and the number its reply will carry.
struct Request {
  std::uint64_t id = 0;
  NorleRequest request;
  friend bool operator==(const Request&, const Request&) = default;
};
}  // namespace envelopes

struct NorleClientMessage {
  std::variant<envelopes::Request> v;

  friend bool operator==(const NorleClientMessage&, const NorleClientMessage&) = default;
};

template <std::same_as<NorleClientMessage> M>
constexpr auto describe(json::Tag<M>) {
  using namespace json::schema;
  return external<M>("NorleClientMessage",
                     alt<envelopes::Request>("Norle", "Norle", req("id", &envelopes::Request::id),
                                             req("request", &envelopes::Request::request)));
}
NORLE_JSON_DECLARE(NorleClientMessage);

// Appends the text sent for `message`. Without allowed secrets it is the
// envelope's compact text, the request's keys in declaration order. With
// some, the request object also holds "allowSecret" (the list as given) and
// is written from its value form, so its keys come in byte order:
// {"Norle":{"id":1,"request":{"allowSecret":["a","b"],"type":"get_head",...}}}.
void write_request_envelope(const NorleClientMessage& message,
                            std::span<const std::string> allowed_secrets, std::string& out);

}  // namespace norle::protocol
