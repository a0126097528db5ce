/*
 * Reads and writes the repository's format number, a decimal in the file "format", and takes
 * version 1 when no valid number can be read.
 */
#include <charconv>
#include <optional>
#include <string>

#include "norle/base/utf8.h"
#include "norle/base/white_space.h"
#include "norle/platform/read_file.h"
#include "norle/store/objects/record_file.h"
#include "norle/store/objects/repo.h"

namespace norle::store {
namespace {

constexpr std::uint32_t kUnversioned = 1;

// An unsigned 32-bit decimal, with an optional leading '+'.
std::optional<std::uint32_t> parse_version(std::string_view text) {
  // from_chars accepts no plus sign, so one is removed here; the digit test below then refuses
  // "++2" and "+-2".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // 4294967296 overflows and sets the error, while "2x" stops before the end; both are refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::uint32_t Repo::read_format_version() const {
  base::Result<std::optional<std::string>> text = platform::read_file_if_exists(dir_ / "format");
  // A missing file, a failed read and bytes that are not UTF-8 all count as version 1.
  if (!text.ok() || !text->has_value() || !base::is_valid_utf8(**text)) return kUnversioned;
  return parse_version(base::trim_white_space(**text)).value_or(kUnversioned);
}

base::Status Repo::write_format_version() const {
  // The newline is trimmed again on reading.
  return write_atomic(dir_ / "format", std::to_string(kFormatVersion) + "\n");
}

}  // namespace norle::store
