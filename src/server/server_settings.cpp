#include "norle/server/server_settings.h"

#include <optional>
#include <string>
#include <utility>

#include "norle/config/remote_url.h"
#include "norle/config/settings.h"

namespace norle::server {

base::Result<ServerSettings> resolve_server_settings(const std::filesystem::path& root) {
  ServerSettings settings;
  settings.server_url = config::service_url(true, &root);
  settings.platform_url = config::service_url(false, &root);
  std::optional<std::string> token = config::auth_token();
  if (!token) {
    return base::Error(
        "Not logged in: run 'norle login' (or set NORLE_TOKEN) to work with the "
        "Norle server at " +
        config::display_url(settings.server_url) + ".");
  }
  settings.token = std::move(*token);
  config::warn_plain_http(settings.server_url);
  settings.root = root;
  return settings;
}

}  // namespace norle::server
