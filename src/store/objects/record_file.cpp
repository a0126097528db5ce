/*
 * Writes whole files through an atomic write, preceded by a sweep of the target's folder, and
 * reads them so that an absent file comes back as an empty optional instead of an error.
 */
#include "norle/store/objects/record_file.h"

#include "norle/platform/atomic_file.h"
#include "norle/platform/read_file.h"
#include "norle/store/objects/abandoned_temporaries.h"

namespace norle::store {

void sweep_abandoned_temporaries(const std::filesystem::path& state_dir) {
  static constexpr std::string_view kCheckoutFolders[] = {"decisions"};
  sweep_tree_once(state_dir, kCheckoutFolders);
}

base::Status write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  sweep_folder_once(path.parent_path());
  platform::AtomicWriteOptions options(platform::TempName::Anonymous);
  // Callers need not make the folder first; when it cannot be made, the write fails.
  options.create_parents = true;
  return platform::write_file_atomic(path, bytes, options);
}

base::Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  return platform::read_file_if_exists(path);
}

}  // namespace norle::store
