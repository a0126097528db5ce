/*
 * Finds paths that differ between two states only in letter case and gives them their new spelling
 * on disk. The search compares the states in memory and asks the disk only about candidates.
 * Carrying out uses just the new path of each pair: rename_one lists every folder on the way to
 * learn the present spelling, so a folder already renamed for an earlier path is simply walked
 * through.
 */
#include "case_renames.h"

#include <algorithm>
#include <string_view>

#include "norle/platform/files.h"
#include "norle/platform/lower_case.h"
#include "norle/store/checkout/checkout_writes.h"
#include "norle/store/objects/dir_listing.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

bool can_examine(const fs::path& path) {
  return platform::files().info(path, platform::Links::NoFollow).ok();
}

// Whether `target` has the path `rel` or a path below it.
bool in_use(const protocol::WorkstreamState& target, const std::string& rel) {
  if (target.files.contains(rel)) return true;
  const std::string below = rel + '/';
  // The files are sorted by path, so the first key not below "src/" settles whether something lies
  // under "src"; "src-x/a" does not count.
  const auto next = target.files.lower_bound(below);
  return next != target.files.end() && next->first.starts_with(below);
}

// How `folder` lists `part`: under exactly that name, under another name
// equal to it in lower case (the first listed, put in `other`), or not.
enum class Found { Exact, Other, None };
Found find_spelling(const fs::path& folder, std::string_view part, std::string& other) {
  const std::string lower = platform::to_lower_unicode(part);
  bool have_other = false;
  for (const DirEntry& entry : read_dir_entries(folder)) {
    const std::string name = entry.name();
    // An exact entry wins even when another spelling was listed before it, so the search cannot
    // stop at the first other one.
    if (name == part) return Found::Exact;
    if (!have_other && platform::to_lower_unicode(name) == lower) {
      other = name;
      have_other = true;
    }
  }
  return have_other ? Found::Other : Found::None;
}

void rename_one(const fs::path& root, const protocol::WorkstreamState& target,
                std::string_view new_path) {
  fs::path folder = root;
  std::string walked;
  // For "docs/README.md" the parts start at 0 and 5; the next start, 15, is past the length of 14
  // and ends the loop.
  for (std::size_t start = 0; start <= new_path.size();) {
    const std::size_t slash = std::min(new_path.find('/', start), new_path.size());
    const std::string part(new_path.substr(start, slash - start));
    start = slash + 1;
    std::string other;
    const Found found = find_spelling(folder, part, other);
    if (found == Found::None) return;
    if (found == Found::Other) {
      // `walked` holds the earlier parts in their new spelling, as the target's keys have them.
      if (in_use(target, walked + other)) return;
      // A direct rename between two spellings may do nothing where the file system takes both for
      // the same file, hence the step through a third name.
      const fs::path temporary = folder / ("." + part + ".norle-rename");
      platform::Files& files = platform::files();
      if (!files.rename(folder / other, temporary).ok()) return;
      if (!files.rename(temporary, folder / part).ok()) {
        (void)files.rename(temporary, folder / other);
        return;
      }
    }
    folder /= part;
    walked += part;
    walked += '/';
  }
}

}  // namespace

CaseRenames find_case_renames(const fs::path& root, const protocol::WorkstreamState& rendered,
                              const protocol::WorkstreamState& target) {
  std::map<std::string, std::string, std::less<>> by_lower;
  for (const auto& [path, file] : rendered.files) {
    // When two rendered paths share a lower-case form, the later in path order is kept.
    by_lower.insert_or_assign(platform::to_lower_unicode(path), path);
  }
  CaseRenames renames;
  for (const auto& [path, file] : target.files) {
    if (rendered.files.contains(path)) continue;
    const auto old = by_lower.find(platform::to_lower_unicode(path));
    if (old == by_lower.end()) continue;
    if (!can_examine(root / old->second) || !can_examine(root / path)) continue;
    if (exact_case_exists(root, old->second) && exact_case_exists(root, path)) continue;
    // The target's files come in key order, so each new entry belongs at the end.
    renames.emplace_hint(renames.end(), path, old->second);
  }
  return renames;
}

void carry_out_case_renames(const fs::path& root, const protocol::WorkstreamState& target,
                            const CaseRenames& renames) {
  for (const auto& [new_path, old_path] : renames) rename_one(root, target, new_path);
}

}  // namespace norle::store
