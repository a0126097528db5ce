#include "norle/server/server_settings.h"

#include <optional>
#include <string>
#include <utility>

#include "norle/config/remote_url.h"
#include "norle/config/run_context.h"
#include "norle/config/settings.h"

namespace norle::server {

WireSettings read_wire_settings() {
  WireSettings wire;
  if (config::rt_env_var_os("NORLE_PART_BYTES")) wire.parts = config::part_sizes();
  wire.cert_file = config::rt_env_var_os("SSL_CERT_FILE");
  wire.cert_dir = config::rt_env_var_os("SSL_CERT_DIR");
  wire.traces = config::trace_files();
  return wire;
}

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
  settings.wire = read_wire_settings();
  return settings;
}

}  // namespace norle::server
