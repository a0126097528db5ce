/*
 * Builds the handshake request from base::kVersion and the given token, so its token is set even
 * when empty.
 */
#include "norle/protocol/wire/watcher_request.h"

#include <utility>

#include "norle/base/version.h"
#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(WatcherRequest);

WatcherRequest handshake_request(std::string token) {
  return WatcherRequest{watcher_requests::Handshake{std::string(base::kVersion), std::move(token)}};
}

}  // namespace norle::protocol
