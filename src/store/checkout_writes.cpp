#include "norle/store/checkout_writes.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <system_error>

#include "abandoned_temporaries.h"
#include "checkout_listing.h"
#include "norle/base/atomic_file.h"
#include "norle/store/checkout_files.h"
#include "norle/store/checkout_paths.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

// Below the checkout's `.norle`.
constexpr std::string_view kTemporariesFolder = "checkout-writes";

// Where a write into `folder` makes its temporary: the checkout's own
// folder under `.norle`, so that no temporary ever stands among the user's
// files, when that lies on the file system of `folder` (a rename cannot
// leave one); none, for a temporary beside the target, otherwise and in a
// checkout without `.norle` (a write never makes one).
std::optional<fs::path> temporaries_folder(const fs::path& root, const fs::path& folder) {
  const fs::path state_dir = root / ".norle";
  struct stat at;
  struct stat there;
  if (::stat(folder.c_str(), &at) != 0 || ::stat(state_dir.c_str(), &there) != 0 ||
      there.st_dev != at.st_dev) {
    return std::nullopt;
  }
  fs::path temps = state_dir / kTemporariesFolder;
  if (::stat(temps.c_str(), &there) != 0) {
    if (::mkdir(temps.c_str(), 0755) != 0 && errno != EEXIST) return std::nullopt;
    if (::stat(temps.c_str(), &there) != 0) return std::nullopt;
  }
  if (!S_ISDIR(there.st_mode) || there.st_dev != at.st_dev) return std::nullopt;
  sweep_folder_once(temps);
  return temps;
}

// Whether `folder` lists an entry named exactly `name`.
bool folder_lists(const fs::path& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (name == e->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

base::Status write_checkout_file(const fs::path& root, std::string_view path,
                                 std::string_view bytes) {
  fs::path target = NORLE_TRY(resolve_checkout_path(root, path, true));
  // A link at the end leads inside the checkout (resolved above): the file
  // it leads to is replaced, not the link.
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code error;
    target = fs::canonical(target, error);
    if (error) return base::errno_error(error.value());
  }
  std::error_code made;
  fs::create_directories(target.parent_path(), made);
  if (made) return base::errno_error(made.value());
  base::AtomicWriteOptions options(base::TempName::Hidden);
  options.mode = base::NewFileMode::LikeReplaced;
  if (std::optional<fs::path> temps = temporaries_folder(root, target.parent_path())) {
    options.temp_name = base::TempName::Anonymous;
    options.temp_folder = std::move(*temps);
  }
  base::Status written = base::write_file_atomic(target, bytes, options);
  if (written.ok()) return written;
  // The system's own error, without the writer's context texts.
  if (const base::OsError* os = written.error().find<base::OsError>()) {
    return base::errno_error(os->code());
  }
  return written;
}

base::Status remove_checkout_file(const fs::path& root, std::string_view path) {
  const fs::path target = NORLE_TRY(resolve_checkout_path(root, path, false));
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return base::errno_error(errno);
  // The folders of `path` from the deepest up; the root is not one of them.
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    if (::rmdir((root / path.substr(0, slash)).c_str()) != 0) break;
  }
  return base::ok_status();
}

bool exact_case_exists(const fs::path& root, std::string_view path) {
  fs::path at = root;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash - start);
    if (!folder_lists(at, part)) return false;
    at /= part;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

base::Result<engine::Contents> collect_checkout_files(const fs::path& root) {
  const std::vector<std::string> listed = NORLE_TRY(list_checkout_files(root));
  const CheckoutFiles files(root);
  engine::Contents contents;
  for (const std::string& path : listed) {
    base::Result<std::string> bytes = files.read(path);
    if (bytes.ok()) contents.insert_or_assign(files.key_of(path), std::move(*bytes));
  }
  return contents;
}

protocol::WorkstreamState restrict_state(const protocol::WorkstreamState& state,
                                         const std::set<std::string, std::less<>>& paths) {
  protocol::StateFiles kept;
  for (const std::string& path : paths) {
    auto it = state.files.find(path);
    if (it != state.files.end()) kept.emplace_hint(kept.end(), it->first, it->second);
  }
  return protocol::WorkstreamState::from_files(std::move(kept));
}

base::Result<engine::Contents> read_state_contents(const protocol::WorkstreamState& state,
                                                   const engine::ObjectStore& store) {
  return engine::state_contents(state, store);
}

}  // namespace norle::store
