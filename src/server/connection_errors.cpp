/*
 * Builds the connection's errors with typed payloads and recognises them by payload type, so
 * callers can branch on a failure without parsing its text. A refusal that arrives as an ordinary
 * reply becomes such an error too, and its code can be read back later.
 */
#include "connection_errors.h"

#include <utility>
#include <variant>

#include "norle/config/remote_url.h"

namespace norle::server {

base::Error unreachable_error(std::string text) {
  return base::Error::of<Unreachable>(std::move(text));
}

base::Error unsupported_error(std::string text) {
  return base::Error::of<Unsupported>(std::move(text));
}

base::Error connection_stopped_error() {
  return unreachable_error("the server connection stopped");
}

base::Error reply_timeout_error(std::string_view server_url) {
  return unreachable_error("timed out waiting for the Norle server at " +
                           config::display_url(server_url));
}

bool is_unreachable_error(const base::Error& error) { return error.holds<Unreachable>(); }

bool is_unsupported_error(const base::Error& error) { return error.holds<Unsupported>(); }

// The result points into the payload of `error`, so it must not be used after that error is gone;
// an error with another payload gives null.
const protocol::ServerError* as_server_error(const base::Error& error) {
  const ServerErrorPayload* payload = error.find<ServerErrorPayload>();
  return payload != nullptr ? &payload->error() : nullptr;
}

std::optional<protocol::ErrorCode> server_error_code(const base::Error& error) {
  const protocol::ServerError* refused = as_server_error(error);
  if (refused == nullptr) return std::nullopt;
  return refused->code;
}

// Only a ServerError becomes a failure; a reply of another kind passes through untouched.
base::Result<protocol::NorleResponse> reply_or_server_error(protocol::NorleResponse reply) {
  if (auto* refused = std::get_if<protocol::ServerError>(&reply.v)) {
    return base::Error::of<ServerErrorPayload>(std::move(*refused));
  }
  return reply;
}

}  // namespace norle::server
