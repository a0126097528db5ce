/*
 * Reads and writes the mirror's two files below the checkout. Loading turns each failure into the
 * empty state, while the writers return theirs to the caller. Both writers replace their file
 * atomically and share the options that create the folder.
 */
#include "mirror_state.h"

#include "norle/json/json.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/platform/read_file.h"

namespace norle::watcher {

namespace fs = std::filesystem;

NORLE_JSON_DEFINE(Ran);
NORLE_JSON_DEFINE(MirrorState);

namespace {

fs::path mirror_folder(const fs::path& root) { return root / ".norle" / "mirror"; }

platform::AtomicWriteOptions with_folder() {
  platform::AtomicWriteOptions options;
  options.create_parents = true;
  return options;
}

}  // namespace

fs::path mirror_state_path(const fs::path& root) { return mirror_folder(root) / "state.json"; }

fs::path changed_list_path(const fs::path& root) { return mirror_folder(root) / "changed.txt"; }

MirrorState load_mirror_state(const fs::path& root) {
  base::Result<std::optional<std::string>> bytes =
      platform::read_file_if_exists(mirror_state_path(root));
  // A read error and a missing file are treated alike, so callers cannot tell them apart.
  if (!bytes.ok() || !bytes->has_value()) return {};
  base::Result<MirrorState> state = json::from_bytes<MirrorState>(**bytes);
  if (!state.ok()) return {};
  return *std::move(state);
}

std::string mirror_state_text(const MirrorState& state) {
  std::string text;
  json::to_pretty(state, text);
  return text;
}

base::Status save_mirror_state(const fs::path& root, const MirrorState& state) {
  return platform::write_file_atomic(mirror_state_path(root), mirror_state_text(state),
                                     with_folder());
}

base::Status write_changed_list(const fs::path& root, const std::vector<std::string>& paths) {
  std::size_t size = 0;
  // One more byte per path for its line end: "a b.txt" and "src/a.rs" need 7 + 1 + 8 + 1 = 17.
  for (const std::string& path : paths) size += path.size() + 1;
  std::string text;
  text.reserve(size);
  for (const std::string& path : paths) {
    text += path;
    text += '\n';
  }
  const fs::path list = changed_list_path(root);
  base::Status written = platform::write_file_atomic(list, text, with_folder());
  // The result of the removal is dropped so that the caller gets the error of the write.
  if (!written.ok()) (void)platform::files().remove(list);
  return written;
}

}  // namespace norle::watcher
