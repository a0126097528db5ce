/*
 * Turns a path as typed into a repository key, tests keys against a list of targets, and shortens
 * ages for display. Normalizing first takes an absolute path relative to the root, then evens out
 * slashes and "./", and leaves the final check to canonical_repo_path. The empty key stands for
 * the whole checkout in both normalizing and matching.
 */
#include "norle/workspace/repo_path_input.h"

#include <algorithm>
#include <optional>

#include "norle/base/utf8.h"
#include "norle/protocol/values/repo_path.h"

namespace norle::workspace {

namespace fs = std::filesystem;

namespace {

// The part of `input` after `root` when `input` is absolute and lies under
// it (whole components), else none.
std::optional<fs::path> relative_to_root(const fs::path& root, const fs::path& input) {
  if (!input.is_absolute()) return std::nullopt;
  // Compares by component, not by character: with root "/work/checkout", the input
  // "/work/checkout-other/a.rs" stops at the last root component and is not under it.
  auto [root_end, input_at] = std::mismatch(root.begin(), root.end(), input.begin(), input.end());
  // A root given with a trailing '/' ends in an empty component.
  if (root_end != root.end() && !(std::next(root_end) == root.end() && root_end->empty())) {
    return std::nullopt;
  }
  // Stays empty when the input is the root itself, which then gives the empty key.
  fs::path rest;
  for (; input_at != input.end(); ++input_at) rest /= *input_at;
  return rest;
}

}  // namespace

base::Error invalid_path(std::string_view input, std::string_view cause) {
  return base::Error("invalid path '" + std::string(input) + "': " + std::string(cause));
}

base::Result<std::string> normalize_repo_path(const fs::path& root, std::string_view input) {
  const fs::path given(input);
  const std::optional<fs::path> under_root = relative_to_root(root, given);
  std::string text = base::decode_utf8_lossy(under_root ? under_root->native() : given.native());
  std::ranges::replace(text, '\\', '/');
  std::string_view rest = text;
  // A lone "/" stays, to be refused as absolute.
  while (rest.size() > 1 && rest.ends_with('/')) rest.remove_suffix(1);
  while (rest.starts_with("./")) rest.remove_prefix(2);
  // By now "./" has become "." and "./src/" has become "src". The whole checkout is answered here,
  // before the canonical check.
  if (rest.empty() || rest == ".") return std::string();
  base::Result<std::string> key = protocol::canonical_repo_path(rest);
  if (!key.ok()) return invalid_path(input, key.error().to_string());
  return key;
}

bool path_in_targets(std::string_view path, const std::vector<std::string>& targets) {
  return std::ranges::any_of(targets, [&](std::string_view target) {
    // The character after the prefix must be '/', so the target "src" holds "src/a.rs" but not
    // "srcx/a.rs".
    return target.empty() || path == target ||
           (path.starts_with(target) && path.size() > target.size() && path[target.size()] == '/');
  });
}

std::string format_age(std::chrono::nanoseconds age) {
  // The cast drops the fraction towards zero, so -500ms gives 0 and 59999ms gives 59.
  const std::int64_t s = std::chrono::duration_cast<std::chrono::seconds>(age).count();
  const std::int64_t v = std::max<std::int64_t>(s, 0);
  // For example, 200000 seconds divided by 86400 gives "2d".
  if (s > 86399) return std::to_string(v / 86400) + "d";
  if (s > 3599) return std::to_string(v / 3600) + "h";
  if (s > 59) return std::to_string(v / 60) + "m";
  return std::to_string(v) + "s";
}

}  // namespace norle::workspace
