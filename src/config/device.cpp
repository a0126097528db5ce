/*
 * Chooses the name shown for this device, at most 100 characters long. A non-blank NORLE_DEVICE
 * wins and is trimmed but otherwise kept; without it, candidate_name tries the computer name, the
 * host name variable and the system in turn, and device_name strips any `.local` endings.
 */
#include "norle/config/device.h"

#include <limits.h>
#include <unistd.h>

#include <optional>
#include <string_view>

#include "norle/base/utf8.h"
#include "norle/base/white_space.h"
#include "norle/config/run_context.h"

namespace norle::config {
namespace {

constexpr std::size_t kMaxChars = 100;

std::optional<std::string> env_text(std::string_view name) {
  base::Result<std::string> value = rt_env_var(name);
  if (!value.ok()) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> system_host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The last byte is withheld from gethostname and stays zero, so the buffer is terminated even if
  // the name was cut.
  if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  const std::string name = base::decode_utf8_lossy(std::string_view(buf));
  const std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string candidate_name() {
  std::optional<std::string> named = env_text("COMPUTERNAME");
  if (!named) named = env_text("HOSTNAME");
  // A COMPUTERNAME that is set but blank still blocks HOSTNAME, and the system name is used next.
  // The blank test trims, but the returned name keeps its spaces.
  if (named && !base::trim_white_space(*named).empty()) return std::move(*named);
  if (std::optional<std::string> host = system_host_name()) return std::move(*host);
  return "this device";
}

}  // namespace

std::string device_name() {
  if (std::optional<std::string> device = env_text("NORLE_DEVICE")) {
    const std::string_view trimmed = base::trim_white_space(*device);
    if (!trimmed.empty()) return std::string(base::utf8_prefix(trimmed, kMaxChars));
  }
  const std::string candidate = candidate_name();
  std::string_view name = candidate;
  while (name.ends_with(".local")) name.remove_suffix(6);
  // Cutting comes after the suffix is removed; the other way round, a long name could keep part of
  // `.local`.
  return std::string(base::utf8_prefix(name, kMaxChars));
}

}  // namespace norle::config
