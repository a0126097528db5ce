// One HTTP GET with a bearer token, for the hosted platform's API.
//
// A new client per call. Redirects are not followed, so the token goes to
// the address given and no other; only http and https are spoken. Proxies
// come from HTTP_PROXY / HTTPS_PROXY / ALL_PROXY (lower-case names first)
// and NO_PROXY, read through the run-time context. The token is never put
// into an error text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::server {

struct HttpReply {
  long status = 0;
  std::string body;
  // Why the body stopped short (the limit passed, the peer went away).
  std::optional<std::string> body_error;
};

// The reply, whatever its status, within `limit` for the whole exchange.
// Fails with the HTTP client's error text when no status came.
base::Result<HttpReply> http_get_with_bearer(const std::string& url, std::string_view token,
                                             std::chrono::seconds limit);

// "<code> <standard reason phrase>", or "<code> <unknown status code>".
std::string http_status_text(long status);

}  // namespace norle::server
