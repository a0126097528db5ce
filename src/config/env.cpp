/*
 * Reads settings from environment variables and turns them into text, paths and numbers. Unset,
 * malformed or out-of-range values are not reported: they become no value, or the default in
 * part_sizes and retry_backoff_ms, both of which read through env_u64.
 */
#include "norle/config/env.h"

#include <charconv>
#include <cstdlib>

#include "norle/base/white_space.h"
#include "norle/config/run_context.h"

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
  // USERPROFILE is tried only when HOME is unset. An empty HOME stops the search and gives no
  // directory.
  if (!home) home = rt_env_var_os("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(std::move(*home));
}

std::optional<std::uint64_t> env_u64(std::string_view name) {
  const base::Result<std::string> value = rt_env_var(name);
  if (!value.ok()) return std::nullopt;
  std::string_view digits = *value;
  // from_chars does not accept a plus sign, so one is dropped here; a second, as in `++5`, fails
  // the digit test below.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole text must be used up, so `2k` gives no value, and neither does a number too large
  // for 64 bits.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

PartSizes part_sizes() {
  const std::optional<std::uint64_t> n = env_u64("NORLE_PART_BYTES");
  if (!n || *n < 1024) return {};
  return {*n, *n};
}

TraceFiles trace_files() {
  return TraceFiles{rt_env_var_os("NORLE_LOCK_LOG").value_or(std::string()),
                    rt_env_var_os("NORLE_REQUEST_LOG").value_or(std::string()),
                    std::getenv("NORLE_LOCK_LOG_BACKTRACE") != nullptr};
}

std::uint64_t retry_backoff_ms() {
  return env_u64("NORLE_RETRY_BACKOFF_MS").value_or(kDefaultRetryBackoffMs);
}

}  // namespace norle::config
