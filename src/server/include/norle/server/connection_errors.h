// The error kinds of the server connection and the tests on them.
#pragma once

#include <optional>
#include <string>

#include "norle/base/error.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/protocol/wire/server_error.h"

namespace norle::server {

// An error kind that carries one text and is shown as that text alone.
template <typename Kind>
class TextErrorKind final : public base::ErrorPayload {
 public:
  explicit TextErrorKind(std::string text) : text_(std::move(text)) {}
  std::string message() const override { return text_; }

 private:
  std::string text_;
};

// The server could not be reached, the session was lost, or a reply did not
// come in time.
using Unreachable = TextErrorKind<struct UnreachableKind>;
// The server is too old for a request.
using Unsupported = TextErrorKind<struct UnsupportedKind>;

// The server's "error" reply as an error; shown as its display text.
class ServerErrorPayload final : public base::ErrorPayload {
 public:
  explicit ServerErrorPayload(protocol::ServerError error) : error_(std::move(error)) {}
  const protocol::ServerError& error() const { return error_; }
  std::string message() const override { return error_.display_text(); }

 private:
  protocol::ServerError error_;
};

base::Error unreachable_error(std::string text);
base::Error unsupported_error(std::string text);

// "the server connection stopped": the connection's task has ended.
base::Error connection_stopped_error();
// "timed out waiting for the Norle server at <server_url>".
base::Error reply_timeout_error(std::string_view server_url);

bool is_unreachable_error(const base::Error& error);
bool is_unsupported_error(const base::Error& error);
// The server's refusal anywhere in the error's chain, or null.
const protocol::ServerError* as_server_error(const base::Error& error);
std::optional<protocol::ErrorCode> server_error_code(const base::Error& error);

// The reply, or the error made from an "error" reply.
base::Result<protocol::NorleResponse> reply_or_server_error(protocol::NorleResponse reply);

}  // namespace norle::server
