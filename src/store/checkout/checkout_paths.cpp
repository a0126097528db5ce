/*
 * Decides whether a path relative to a checkout may be used, first by its text and then by what
 * stands on disk. The text rules refuse a path that is not normalized or that enters .git or
 * .norle, decision records aside. Resolution then goes from the root part by part, and where it
 * meets a link it applies the same part rule to the place the link leads to. Plain folders found
 * on the way are remembered, so later paths through the same resolver skip them.
 */
#include "norle/store/checkout/checkout_paths.h"

#include <errno.h>

#include <span>
#include <string>
#include <vector>

#include "checkout_path_resolver.h"
#include "norle/base/ascii.h"
#include "norle/platform/files.h"
#include "norle/protocol/values/repo_path.h"
#include "norle/protocol/values/text_escape.h"
#include "norle/store/checkout/checkout_files.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

// The parts are views into `path`, which must outlive them. For the last part the count is far too
// large and substr cuts it at the end: "a/b" gives "a", then "b". An empty text gives one empty
// part.
std::vector<std::string_view> split_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

base::Error refusal(std::string_view shown, std::string_view reason) {
  return base::Error("refusing path '" + std::string(shown) + "': " + std::string(reason));
}

// The ".git" and ".norle" part rule over `parts`; `shown` is the path the
// caller asked for, as the refusal names it.
base::Status check_parts(const std::vector<std::string_view>& parts, std::string_view shown) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (base::ascii_equal_ignoring_case(parts[i], ".git")) {
      return refusal(shown, "it is inside a .git directory");
    }
    if (base::ascii_equal_ignoring_case(parts[i], ".norle")) {
      // Needs something below .norle/decisions, so that folder itself, with two parts, is refused.
      // The case of "decisions" counts. The loop goes on after a match, so a .git or a second
      // .norle further down is still refused.
      const bool decision_record = i == 0 && parts.size() > 2 && parts[1] == "decisions";
      if (!decision_record) return refusal(shown, "it is inside Norle's own .norle/ directory");
    }
  }
  return base::ok_status();
}

base::Error write_refusal(std::string_view path, const fs::path& at, std::string_view what) {
  return base::Error("refusing to write '" + std::string(path) + "': " + at.string() + " is " +
                     std::string(what));
}

// Where the link at `at` leads, checked: inside the canonical root, and the
// place it names with the rest of the path (`rest`) obeys the part rule.
base::Status check_link(const fs::path& at, const fs::path& canonical_root,
                        std::span<const std::string_view> rest, std::string_view path) {
  const base::Result<fs::path> target = platform::files().canonical(at);
  if (!target.ok()) return write_refusal(path, at, "a dangling symbolic link");
  if (!path_is_within(*target, canonical_root)) {
    return write_refusal(path, at, "a symbolic link that leads outside the repository");
  }
  std::vector<std::string_view> parts;
  const std::string& target_text = target->native();
  const std::string& root_text = canonical_root.native();
  // A link to the root itself adds no parts, and `rest` alone is judged. A link to
  // .norle/decisions with D-1.toml left over gives three parts and passes.
  if (target_text.size() > root_text.size()) {
    std::string_view inside(target_text);
    inside.remove_prefix(root_text.size());
    while (inside.starts_with('/')) inside.remove_prefix(1);
    parts = split_parts(inside);
  }
  parts.insert(parts.end(), rest.begin(), rest.end());
  return check_parts(parts, path);
}

}  // namespace

base::Status check_relative_path(std::string_view path) {
  base::Result<std::string> canonical = protocol::canonical_repo_path(path);
  if (!canonical.ok()) return refusal(protocol::escaped(path), canonical.error().to_string());
  if (*canonical != path) return refusal(protocol::escaped(path), "not in normalized form");
  return check_parts(split_parts(path), path);
}

base::Status check_state_paths(const protocol::WorkstreamState& state) {
  for (const auto& [key, file] : state.files) NORLE_TRY(check_relative_path(key));
  return base::ok_status();
}

CheckoutPathResolver::CheckoutPathResolver(fs::path root) : root_(std::move(root)) {}

base::Result<CheckoutPathResolver::Resolved> CheckoutPathResolver::resolve(std::string_view path,
                                                                           bool for_writing) {
  NORLE_TRY(check_relative_path(path));
  platform::Files& files = platform::files();
  if (!canonical_root_) canonical_root_ = NORLE_TRY(files.canonical(root_));

  Resolved resolved{root_ / path, std::nullopt};
  const std::vector<std::string_view> parts = split_parts(path);
  fs::path at = root_;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    at /= parts[i];
    const bool last = i + 1 == parts.size();
    // The last part is examined even when it is a known folder, since its entry belongs to the
    // result.
    if (!last && folders_.contains(at.native())) continue;
    const base::Result<platform::FileInfo> info = files.info(at, platform::Links::NoFollow);
    if (!info.ok()) {
      const int err = platform::error_code_of(info.error());
      // Nothing can exist below a missing part, so the path is accepted without an entry. Below a
      // plain file the error is ENOTDIR instead, which is reported.
      if (err == ENOENT) break;
      return platform::file_error(err, "checking", at);
    }
    // Without for_writing a link at the end is left unchecked: a removal takes the link itself,
    // wherever it leads.
    if (info->kind == platform::FileKind::Link && (!last || for_writing)) {
      NORLE_TRY(check_link(at, *canonical_root_,
                           std::span<const std::string_view>(parts).subspan(i + 1), path));
    }
    if (last) {
      resolved.entry = *info;
    } else if (info->kind == platform::FileKind::Folder) {
      // A link is not remembered, because its check depends on the rest of the path: through a
      // link to .norle, decisions/D-2.toml passes and config.json does not.
      folders_.insert(at.native());
    }
  }
  return resolved;
}

bool CheckoutPathResolver::is_known_folder(const fs::path& folder) const {
  return folders_.contains(folder.native());
}

void CheckoutPathResolver::add_folders(const std::vector<fs::path>& made) {
  // Lookups compare the text of the path, so a folder told under another spelling is examined
  // again.
  for (const fs::path& folder : made) folders_.insert(folder.native());
}

void CheckoutPathResolver::forget_folder(const fs::path& folder) {
  folders_.erase(folder.native());
}

base::Result<fs::path> resolve_checkout_path(const fs::path& root, std::string_view path,
                                             bool for_writing) {
  return NORLE_TRY(CheckoutPathResolver(root).resolve(path, for_writing)).path;
}

}  // namespace norle::store
