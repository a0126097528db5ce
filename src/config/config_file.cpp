/*
 * Locates the configuration files, reads them and picks text settings out of them.
 * read_config_object is the strict reader that reports what went wrong; the two readers after it
 * drop that error, so a broken file acts like one without settings. Values then pass through
 * counting_text, which treats a blank string like a missing member.
 */
#include "config_file.h"

#include "norle/base/utf8.h"
#include "norle/base/white_space.h"
#include "norle/config/env.h"
#include "norle/json/read_value.h"
#include "norle/platform/read_file.h"

namespace norle::config {

namespace fs = std::filesystem;

std::optional<fs::path> global_config_dir() {
  std::optional<fs::path> home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".norle";
}

std::optional<fs::path> global_config_path() {
  std::optional<fs::path> dir = global_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "config.json";
}

fs::path repo_config_path(const fs::path& checkout_root) {
  return checkout_root / ".norle" / "config.json";
}

base::Result<json::Object> read_config_object(const fs::path& path) {
  std::optional<std::string> bytes = NORLE_TRY(platform::read_file_if_exists(path));
  // Only a missing file ends here; one that exists but is empty goes on to the parser.
  if (!bytes) return json::Object();
  // Checked before parsing so that bad encoding gets its own message and not a JSON error.
  if (!base::is_valid_utf8(*bytes)) {
    return base::Error(path.string() + " is not valid UTF-8");
  }
  // The added context names the file, which the parser is never given.
  json::Value value = NORLE_TRY(json::parse_value(*bytes, json::Input::Bytes).with_context([&] {
    return "parsing " + path.string();
  }));
  if (value.kind() != json::Value::Kind::Object) {
    return base::Error(path.string() + " does not hold a JSON object");
  }
  return std::move(value.as_object());
}

json::Object read_config_value(const fs::path& path) {
  base::Result<json::Object> config = read_config_object(path);
  if (!config.ok()) return json::Object();
  return std::move(*config);
}

json::Object read_global_config() {
  std::optional<fs::path> path = global_config_path();
  if (!path) return json::Object();
  return read_config_value(*path);
}

std::optional<std::string> counting_text(const json::Value* value) {
  // The null test lets config_string pass on the result of find directly, so a missing member
  // needs no check there.
  if (value == nullptr || value->kind() != json::Value::Kind::String) return std::nullopt;
  const std::string_view trimmed = base::trim_white_space(value->as_string());
  if (trimmed.empty()) return std::nullopt;
  // Copied because `trimmed` only points into the JSON value, which may not live as long as the
  // result.
  return std::string(trimmed);
}

std::optional<std::string> config_string(const json::Object& config, std::string_view name) {
  return counting_text(config.find(name));
}

}  // namespace norle::config
