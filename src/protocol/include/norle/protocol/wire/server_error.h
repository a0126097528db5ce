// The server's refusal of a request: the body of its "error" reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norle/json/describe.h"

namespace norle::protocol {

// Why the server refused.
enum class ErrorCode : std::uint8_t {
  BadRequest,
  Unauthenticated,
  Forbidden,
  NotFound,
  Conflict,
  Internal,
  Unavailable,
};

template <std::same_as<ErrorCode> C>
constexpr auto describe(json::Tag<C>) {
  return json::schema::unit_enum<C>("ErrorCode",
                                    {
                                        {C::BadRequest, "bad_request", "BadRequest"},
                                        {C::Unauthenticated, "unauthenticated", "Unauthenticated"},
                                        {C::Forbidden, "forbidden", "Forbidden"},
                                        {C::NotFound, "not_found", "NotFound"},
                                        {C::Conflict, "conflict", "Conflict"},
                                        {C::Internal, "internal", "Internal"},
                                        {C::Unavailable, "unavailable", "Unavailable"},
                                    });
}
NORLE_JSON_DECLARE(ErrorCode);

struct ServerError {
  ErrorCode code = ErrorCode::BadRequest;
  std::string message;
  // The same request may be sent again later.
  bool retryable = false;
  // The server's id for this failure, for its logs.
  std::optional<std::string> error_id;

  // "the Norle server refused: <message>", then " (error id <error_id>)"
  // when there is one; the message as it came, unquoted.
  std::string display_text() const;

  friend bool operator==(const ServerError&, const ServerError&) = default;
};

// {"code", "message", "retryable", "error_id"}: code and message required;
// retryable false when missing (null is refused) and written only when
// true; error_id absent when missing or null, and left out when absent.
template <std::same_as<ServerError> E>
constexpr auto describe(json::Tag<E>) {
  using namespace json::schema;
  return record<E>("ServerError", req("code", &E::code), req("message", &E::message),
                   def("retryable", &E::retryable).omit_if_false(),
                   def("error_id", &E::error_id).omit_if_none());
}
NORLE_JSON_DECLARE(ServerError);

}  // namespace norle::protocol
