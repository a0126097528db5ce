#include "norle/config/repo_identity.h"

#include "config_file.h"
#include "norle/config/env.h"
#include "norle/config/remote_url.h"
#include "norle/json/writer.h"
#include "norle/platform/atomic_file.h"

namespace norle::config {
namespace {

namespace fs = std::filesystem;

// The remote chosen from "remotes": "origin", else the only member.
const json::Value* chosen_remote(const json::Object& remotes) {
  if (const json::Value* origin = remotes.find("origin")) return origin;
  if (remotes.size() == 1) return &remotes.begin()->value;
  return nullptr;
}

}  // namespace

std::optional<std::string> repo_id(const fs::path* checkout_root) {
  if (std::optional<std::string> id = env_value("NORLE_REPO_ID")) return id;
  if (checkout_root == nullptr) return std::nullopt;
  return config_string(read_config_value(repo_config_path(*checkout_root)), "repo_id");
}

std::optional<std::string> remote_key(const fs::path& checkout_root) {
  const json::Object config = read_config_value(repo_config_path(checkout_root));
  if (std::optional<std::string> repo = config_string(config, "repo")) {
    if (std::optional<std::string> key = normalize_remote_url(*repo)) return key;
  }
  const json::Value* remotes = config.find("remotes");
  if (remotes == nullptr || remotes->kind() != json::Value::Kind::Object) return std::nullopt;
  const json::Value* remote = chosen_remote(remotes->as_object());
  if (remote == nullptr || remote->kind() != json::Value::Kind::String) return std::nullopt;
  return normalize_remote_url(remote->as_string());
}

std::optional<std::string> lookup_repo_ids(const fs::path& checkout_root, std::string_view key) {
  const json::Object config = read_config_value(repo_config_path(checkout_root));
  const json::Value* ids = config.find("repo_ids");
  if (ids == nullptr || ids->kind() != json::Value::Kind::Object) return std::nullopt;
  std::optional<std::string> id = counting_text(ids->as_object().find(key));
  if (!id || !is_valid_repo_id(*id)) return std::nullopt;
  return id;
}

base::Status store_repo_id(const fs::path& checkout_root, std::string_view key,
                           std::string_view id) {
  const fs::path path = repo_config_path(checkout_root);
  json::Object config = NORLE_TRY(read_config_object(path).context(
      "Not caching the repository id in an unreadable configuration file"));
  json::Value* ids = config.find("repo_ids");
  if (ids == nullptr || ids->kind() != json::Value::Kind::Object) {
    ids = &config.insert_or_assign("repo_ids", json::Object());
  }
  ids->as_object().insert_or_assign(std::string(key), json::Value(id));

  std::string text;
  json::write_pretty(json::Value(std::move(config)), text);
  return platform::write_file_atomic(path, text).with_context([&] {
    return "Failed to write " + path.string();
  });
}

}  // namespace norle::config
