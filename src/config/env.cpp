#include "norle/config/env.h"

#include <charconv>

#include "norle/base/white_space.h"
#include "norle/config/rt.h"

namespace norle::config {

std::optional<std::string> env_value(std::string_view name) {
  base::Result<std::string> value = rt_env_var(name);
  if (!value.ok()) return std::nullopt;
  const std::string_view trimmed = base::trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::filesystem::path> home_dir() {
  std::optional<std::string> home = rt_env_var_os("HOME");
  if (!home) home = rt_env_var_os("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(std::move(*home));
}

PartSizes part_sizes() {
  const base::Result<std::string> value = rt_env_var("NORLE_PART_BYTES");
  if (!value.ok()) return {};
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return {};
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n < 1024) return {};
  return {n, n};
}

}  // namespace norle::config
