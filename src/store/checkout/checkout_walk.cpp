#include "norle/store/checkout/checkout_walk.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "norle/base/utf8.h"
#include "norle/config/run_context.h"
#include "norle/platform/files.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/text_escape.h"
#include "norle/store/checkout/ignore_rules.h"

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

// Reads the folders on the pool, each as soon as its parent was read,
// keeping each folder's entries that belong to the repository (its handle
// is closed once they are read, so that a deep tree cannot run out of
// handles), then lists them depth-first. With `examined`, each entry is
// examined as its folder is read and the files are listed there instead.
class Walker {
 public:
  Walker(const fs::path& root, CheckoutWalk& out, std::vector<ExaminedFile>* examined = nullptr)
      : root_(root.native()),
        rel_at_(root_.size() + (!root_.empty() && root_.back() != '/')),
        rules_(IgnoreRules::load(root)),
        out_(out),
        examined_(examined) {}

  void run() {
    folders_.push_back({root_, {}, {}});
    unread_.push_back(0);
    platform::parallel_for(platform::pool_threads(), [this](std::size_t) { read_folders(); });
    out_.dirs.reserve(folders_.size());
    if (examined_ != nullptr) {
      examined_->reserve(files_);
    } else {
      out_.files.reserve(files_);
    }
    out_.dirs.emplace_back(root_);
    list(folders_[0]);
  }

 private:
  struct Taken {
    // The root joined with the path relative to it.
    std::string full;
    Kind kind;
    std::size_t folder = 0;  // a folder's place in folders_
    // What examining the file gave, when the walk examines and it is no link.
    std::optional<platform::FileInfo> info;
  };

  struct Read {
    std::vector<Taken> taken;
    // Full and relative paths of entries left out for their names.
    std::vector<std::pair<std::string, std::string>> left_out;
  };

  struct Folder {
    std::string full;
    std::vector<Taken> taken;
    std::vector<std::pair<std::string, std::string>> left_out;
  };

  // Reads folders until none is left unread and none is being read: a
  // folder being read may bring more.
  void read_folders() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (unread_.empty()) {
        if (reading_ == 0) return;
        more_.wait(lock);
      }
      Folder& folder = folders_[unread_.back()];
      unread_.pop_back();
      ++reading_;
      lock.unlock();
      Read read = read_folder(folder);
      lock.lock();
      folder.taken = std::move(read.taken);
      folder.left_out = std::move(read.left_out);
      for (Taken& entry : folder.taken) {
        if (entry.kind != Kind::Dir) {
          ++files_;
          continue;
        }
        entry.folder = folders_.size();
        unread_.push_back(entry.folder);
        folders_.push_back({std::move(entry.full), {}, {}});
      }
      --reading_;
      more_.notify_all();
    }
  }

  std::string_view rel_of(std::string_view full) const { return full.substr(rel_at_); }

  Read read_folder(const Folder& folder) const {
    Read out;
    if (examined_ == nullptr) {
      base::Result<std::vector<platform::FolderEntry>> listed = platform::files().list(folder.full);
      if (!listed.ok()) return out;
      for (platform::FolderEntry& entry : *listed) {
        take_entry(folder, std::move(entry.name), entry.kind, std::nullopt, out);
      }
      return out;
    }
    base::Result<std::vector<platform::ExaminedEntry>> listed =
        platform::files().list_examined(folder.full);
    if (!listed.ok()) return out;
    for (platform::ExaminedEntry& entry : *listed) {
      take_entry(folder, std::move(entry.name), entry.info.kind, entry.info, out);
    }
    return out;
  }

  void take_entry(const Folder& folder, std::string name, platform::FileKind file_kind,
                  const std::optional<platform::FileInfo>& info, Read& out) const {
    std::string full;
    full.reserve(folder.full.size() + 1 + name.size());
    full.append(folder.full);
    if (!full.empty() && full.back() != '/') full.push_back('/');
    full.append(name);
    const std::string_view rel = rel_of(full);
    const Kind kind = file_kind == platform::FileKind::Folder ? Kind::Dir : Kind::File;
    const bool link = file_kind == platform::FileKind::Link;
    if (link && platform::is_folder(full)) return;
    if (!taken(rel, kind)) return;
    if (!base::is_valid_utf8(name)) {
      std::string left_rel(rel);
      out.left_out.emplace_back(std::move(full), std::move(left_rel));
      return;
    }
    out.taken.push_back({std::move(full), kind, 0, link ? std::nullopt : info});
  }

  // On the caller's thread: the warnings go to its error stream.
  void list(Folder& folder) {
    for (const auto& [full, rel] : folder.left_out) warn_left_out(full, rel);
    for (Taken& entry : folder.taken) {
      if (entry.kind == Kind::Dir) {
        Folder& child = folders_[entry.folder];
        out_.dirs.push_back(child.full);
        list(child);
        continue;
      }
      if (examined_ != nullptr) {
        examined_->push_back({std::move(entry.full), std::move(entry.info)});
      } else {
        out_.files.push_back(std::move(entry.full));
      }
    }
  }

  bool taken(std::string_view rel, Kind kind) const {
    return entry_taken(rules_, rel, kind == Kind::Dir);
  }

  const std::string root_;
  // Where a full path's part relative to the root starts.
  const std::size_t rel_at_;
  const IgnoreRules rules_;
  CheckoutWalk& out_;
  std::vector<ExaminedFile>* const examined_;
  std::mutex mutex_;
  std::condition_variable more_;
  // Every folder met, the root first; a folder stays where it is while
  // more are added.
  std::deque<Folder> folders_;
  // The folders not yet read, by place, and how many are being read.
  std::vector<std::size_t> unread_;
  std::size_t reading_ = 0;
  // The files taken so far.
  std::size_t files_ = 0;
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

std::vector<ExaminedFile> walk_checkout_examined(const fs::path& root) {
  CheckoutWalk folders;
  std::vector<ExaminedFile> files;
  Walker(root, folders, &files).run();
  return files;
}

}  // namespace norle::store
