// Clearing away what writers killed mid-write left in an object store.
#include <array>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "norle/base/atomic_file.h"
#include "norle/engine/fs_store.h"
#include "norle/platform/process.h"

namespace norle::engine {
namespace {

namespace fs = std::filesystem;

// Removes the abandoned temporaries directly in `dir`; counts them into
// `removed` and adds the folders below it to `folders` when asked.
void sweep_folder(const fs::path& dir, std::size_t& removed, std::vector<fs::path>* folders) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::optional<std::uint32_t> writer =
        base::temporary_file_writer(entry.path().filename().native());
    std::error_code entry_ec;
    if (writer) {
      if (*writer != platform::current_pid() && entry.is_regular_file(entry_ec) &&
          !platform::process_alive(*writer) && fs::remove(entry.path(), entry_ec)) {
        ++removed;
      }
    } else if (folders && entry.is_directory(entry_ec)) {
      folders->push_back(entry.path());
    }
  }
}

}  // namespace

std::size_t remove_abandoned_temporaries(const fs::path& root) {
  std::size_t removed = 0;
  constexpr std::array kKinds = {ObjectKind::Blob, ObjectKind::Changeset, ObjectKind::State};
  for (const ObjectKind kind : kKinds) {
    std::vector<fs::path> folders;
    sweep_folder(root / folder_name(kind), removed, &folders);
    for (const fs::path& folder : folders) sweep_folder(folder, removed, nullptr);
  }
  return removed;
}

}  // namespace norle::engine
