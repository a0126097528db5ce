#include "norle/config/config_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "norle/base/utf8.h"
#include "norle/config/env.h"
#include "norle/json/read_value.h"
#include "trim.h"

namespace norle::config {
namespace {

namespace fs = std::filesystem;

// The file's bytes, or none when it does not exist.
base::Result<std::optional<std::string>> read_file(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return base::errno_error(errno, "opening " + path.string());
  }
  std::string bytes;
  char buf[16384];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return base::errno_error(err, "reading " + path.string());
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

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
  std::optional<std::string> bytes = NORLE_TRY(read_file(path));
  if (!bytes) return json::Object();
  if (!base::is_valid_utf8(*bytes)) {
    return base::Error(path.string() + " is not valid UTF-8");
  }
  json::Value value = NORLE_TRY(json::parse_value(*bytes, json::Input::Bytes).with_context(
      [&] { return "parsing " + path.string(); }));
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
  if (value == nullptr || value->kind() != json::Value::Kind::String) return std::nullopt;
  const std::string_view trimmed = trim_white_space(value->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> config_string(const json::Object& config, std::string_view name) {
  return counting_text(config.find(name));
}

}  // namespace norle::config
