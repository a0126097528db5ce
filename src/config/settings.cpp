#include "norle/config/settings.h"

#include "config_file.h"
#include "norle/config/defaults.h"
#include "norle/config/env.h"
#include "norle/config/remote_url.h"
#include "norle/config/run_context.h"

namespace norle::config {
namespace {

namespace fs = std::filesystem;

bool is_slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

const json::Value* member(const json::Value* object, std::string_view name) {
  if (object == nullptr || object->kind() != json::Value::Kind::Object) return nullptr;
  return object->as_object().find(name);
}

}  // namespace

std::string user_name() {
  if (std::optional<std::string> name = env_value("NORLE_USER")) return std::move(*name);
  if (std::optional<std::string> name = global_user_name()) return std::move(*name);
  if (std::optional<std::string> name = env_value("USER")) return std::move(*name);
  if (std::optional<std::string> name = env_value("USERNAME")) return std::move(*name);
  return std::string(kDefaultUserName);
}

std::optional<std::string> global_user_name() {
  return config_string(read_global_config(), "username");
}

std::optional<std::string> agent_name() { return env_value("NORLE_AGENT"); }

std::optional<std::string> agent_model() { return env_value("NORLE_AGENT_MODEL"); }

std::string agent_slug() {
  std::optional<std::string> agent = agent_name();
  const std::string source = agent ? std::move(*agent) : user_name();
  std::string slug;
  slug.reserve(source.size());
  // The source is UTF-8 text: a non-ASCII character is one lead byte and
  // its continuation bytes, and becomes one "_".
  for (const char c : source) {
    if (is_utf8_continuation(c)) continue;
    slug.push_back(is_slug_char(c) ? c : '_');
  }
  const std::size_t first = slug.find_first_not_of('.');
  if (first == std::string::npos) return std::string(kDefaultAgentSlug);
  slug.erase(slug.find_last_not_of('.') + 1);
  slug.erase(0, first);
  return slug;
}

ServiceUrl resolve_service_url(bool server, const fs::path* checkout_root) {
  const std::string_view key = server ? "server_url" : "platform_url";
  if (std::optional<std::string> url =
          env_value(server ? "NORLE_SERVER_URL" : "NORLE_PLATFORM_URL")) {
    return {std::string(without_trailing_slashes(*url)), UrlSource::Environment};
  }
  if (checkout_root != nullptr) {
    if (std::optional<std::string> url =
            config_string(read_config_value(repo_config_path(*checkout_root)), key)) {
      return {std::string(without_trailing_slashes(*url)), UrlSource::Checkout};
    }
  }
  const json::Object global = read_global_config();
  std::optional<std::string> url = config_string(global, key);
  if (!url && !server) url = config_string(global, "url");
  if (url) return {std::string(without_trailing_slashes(*url)), UrlSource::Global};
  return {std::string(server ? kDefaultServerUrl : kDefaultPlatformUrl), UrlSource::BuiltIn};
}

std::string service_url(bool server, const fs::path* checkout_root) {
  return resolve_service_url(server, checkout_root).url;
}

std::optional<std::string> auth_token() {
  if (std::optional<std::string> token = env_value("NORLE_TOKEN")) return token;
  return config_string(read_global_config(), "token");
}

void warn_plain_http(std::string_view url) {
  if (!is_plain_http_remote(url)) return;
  std::string line = "⚠️  Warning: ";
  line += display_url(url);
  line +=
      " uses plain http:// for a non-local host; your token will be sent unencrypted. Use "
      "https://.";
  rt_print(true, line, true);
}

base::Result<bool> repo_mode(const fs::path& checkout_root) {
  std::optional<std::string> mode =
      config_string(read_config_value(repo_config_path(checkout_root)), "mode");
  if (!mode || *mode == "local") return false;
  if (*mode == "server") return true;
  return base::Error("Unknown workstream mode '" + *mode +
                     "' in .norle/config.json (expected \"local\" or \"server\").");
}

FollowSettings follow_settings(const fs::path& checkout_root) {
  const json::Object config = read_config_value(repo_config_path(checkout_root));
  const json::Value* follow = config.find("follow");
  const json::Value* mirror = member(follow, "mirror");
  FollowSettings settings;
  if (std::optional<std::string> workstream = counting_text(member(mirror, "workstream"))) {
    settings.mirror =
        MirrorSettings{std::move(*workstream), counting_text(member(mirror, "on_change"))};
  }
  const json::Value* carry = member(follow, "carry_draft");
  settings.carry_draft = !settings.mirror && carry != nullptr &&
                         carry->kind() == json::Value::Kind::Bool && carry->as_bool();
  return settings;
}

}  // namespace norle::config
