#include "norle/store/checkout_walk.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "norle/base/utf8.h"
#include "norle/config/run_context.h"
#include "norle/platform/files.h"
#include "norle/protocol/values/text_escape.h"
#include "norle/store/ignore_rules.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStateDirName = ".norle";
constexpr std::string_view kDecisionsDirName = "decisions";

// A link counts as a file, unless it leads to a folder: then it is left out.
enum class Kind : unsigned char { File, Dir };

bool under_state_dir(std::string_view rel) {
  return rel.starts_with(kStateDirName) &&
         (rel.size() == kStateDirName.size() || rel[kStateDirName.size()] == '/');
}

// The second part of a path under ".norle", or "" for ".norle" itself.
std::string_view second_part(std::string_view rel) {
  if (rel.size() == kStateDirName.size()) return {};
  std::string_view rest = rel.substr(kStateDirName.size() + 1);
  return rest.substr(0, rest.find('/'));
}

// Whether an entry whose folder was taken is taken itself, its name aside.
bool entry_taken(const IgnoreRules& rules, std::string_view rel, bool is_dir) {
  if (under_state_dir(rel)) {
    if (rel.size() == kStateDirName.size()) return is_dir;
    return second_part(rel) == kDecisionsDirName;
  }
  if (!rules.has_patterns()) return true;
  return rules.matched(rel, is_dir) != IgnoreMatch::Ignore;
}

// `path` as messages show it: escaped, each byte of an ill-formed UTF-8
// sequence as \xHH.
std::string shown_path(std::string_view path) {
  std::string shown;
  std::size_t run = 0;  // start of the well-formed text not yet shown
  const base::Utf8Chars chars = base::utf8_chars(path);
  for (auto it = chars.begin(); it != chars.end(); ++it) {
    if (it->valid) continue;
    protocol::append_escaped(shown, path.substr(run, it.offset() - run));
    for (std::size_t i = 0; i < it->length; ++i) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(path[it.offset() + i]));
      shown += hex;
    }
    run = it.offset() + it->length;
  }
  protocol::append_escaped(shown, path.substr(run));
  return shown;
}

// A name that is not UTF-8 names no repository path: such a file or folder
// is left out (renamed, it would name another file on other devices), with
// a warning once per process.
void warn_left_out(const std::string& full, std::string_view rel) {
  static std::mutex mutex;
  static std::unordered_set<std::string> warned;
  {
    std::lock_guard lock(mutex);
    if (!warned.insert(full).second) return;
  }
  config::rt_eprint("warning: '" + shown_path(rel) +
                        "' is left out of the repository: its name is not valid UTF-8",
                    true);
}

// Reads a folder's entries and keeps those that belong to the repository
// while the folder's handle is open; the handle is closed before going
// down, so that a deep tree cannot run out of handles. (Reading folders on
// several threads was measured slower on a loaded machine.)
class Walker {
 public:
  Walker(const fs::path& root, CheckoutWalk& out)
      : root_(root.native()), rules_(IgnoreRules::load(root)), out_(out) {}

  void run() {
    out_.dirs.emplace_back(root_);
    walk_folder(root_, std::string());
  }

 private:
  struct Taken {
    std::string rel;
    Kind kind;
  };

  std::string join(std::string_view rel) const {
    std::string full = root_;
    if (!full.empty() && full.back() != '/') full.push_back('/');
    full.append(rel);
    return full;
  }

  std::vector<Taken> read_folder(const std::string& full, const std::string& rel) const {
    std::vector<Taken> out;
    base::Result<std::vector<platform::FolderEntry>> listed = platform::files().list(full);
    if (!listed.ok()) return out;
    for (platform::FolderEntry& entry : *listed) {
      std::string child_rel = rel.empty() ? entry.name : rel + '/' + entry.name;
      const Kind kind = entry.kind == platform::FileKind::Folder ? Kind::Dir : Kind::File;
      if (entry.kind == platform::FileKind::Link && platform::is_folder(join(child_rel))) continue;
      if (!taken(child_rel, kind)) continue;
      if (!base::is_valid_utf8(entry.name)) {
        warn_left_out(join(child_rel), child_rel);
        continue;
      }
      out.push_back({std::move(child_rel), kind});
    }
    return out;
  }

  void walk_folder(const std::string& full, const std::string& rel) {
    for (Taken& entry : read_folder(full, rel)) {
      if (entry.kind == Kind::Dir) {
        std::string child_full = join(entry.rel);
        out_.dirs.push_back(child_full);
        walk_folder(child_full, entry.rel);
        continue;
      }
      out_.files.push_back(join(entry.rel));
    }
  }

  bool taken(std::string_view rel, Kind kind) const {
    return entry_taken(rules_, rel, kind == Kind::Dir);
  }

  const std::string root_;
  const IgnoreRules rules_;
  CheckoutWalk& out_;
};

}  // namespace

bool walk_would_take(const IgnoreRules& rules, std::string_view rel, bool is_dir) {
  if (!base::is_valid_utf8(rel)) return false;
  for (std::size_t slash = rel.find('/'); slash != std::string_view::npos;
       slash = rel.find('/', slash + 1)) {
    if (!entry_taken(rules, rel.substr(0, slash), true)) return false;
  }
  return entry_taken(rules, rel, is_dir);
}

CheckoutWalk walk_checkout(const fs::path& root) {
  CheckoutWalk walk;
  Walker(root, walk).run();
  return walk;
}

}  // namespace norle::store
