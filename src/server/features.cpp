#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "connection_errors.h"
#include "norle/server/server_connection.h"

namespace norle::server {
namespace {

// The feature list an answer to capabilities gives; none when the server
// did not answer.
std::optional<std::vector<std::string>> features_of(ReplyResult&& answer) {
  if (answer) {
    if (auto* caps = std::get_if<protocol::responses::Capabilities>(&answer->v)) {
      return std::move(caps->features);
    }
    return std::vector<std::string>{};
  }
  // An old server that does not know the request refuses it.
  if (is_unsupported_error(answer.error()) || as_server_error(answer.error()) != nullptr) {
    return std::vector<std::string>{};
  }
  return std::nullopt;
}

}  // namespace

bool ServerConnection::load_features(Timeout timeout) {
  if (features_known()) return true;
  protocol::NorleRequest ask{protocol::requests::Capabilities{
      .parts = true, .unavailable = true, .resolution_points = true}};
  if (std::optional<std::vector<std::string>> list =
          features_of(request_within(std::move(ask), timeout))) {
    // The task may have stored the session's list meanwhile: that one stays.
    features_->set_if_absent(std::move(*list));
  }
  return features_known();
}

bool ServerConnection::has_feature(std::string_view name) const {
  return features_->holds([name](const std::vector<std::string>& features) {
    return std::ranges::find(features, name) != features.end();
  });
}

bool ServerConnection::supports(std::string_view name) {
  return load_features(kFeaturesTimeout) && has_feature(name);
}

}  // namespace norle::server
