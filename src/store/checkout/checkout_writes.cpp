/*
 * Writes, removes and looks up single files of a checkout, and gathers file contents from the disk
 * or from a stored state. A write or a removal makes a CheckoutWriter for that one call, with no
 * batch to leave flushing to. Collecting lists the checkout first and then reads path by path.
 * Nothing is kept here between calls.
 */
#include "norle/store/checkout/checkout_writes.h"

#include <vector>

#include "checkout_listing.h"
#include "checkout_writer.h"
#include "norle/platform/files.h"
#include "norle/store/checkout/checkout_files.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

// Whether `folder` lists an entry named exactly `name`.
bool folder_lists(const fs::path& folder, std::string_view name) {
  const base::Result<std::vector<platform::FolderEntry>> listed = platform::files().list(folder);
  // A path that cannot be listed, a plain file for one, counts as having no such entry.
  if (!listed.ok()) return false;
  for (const platform::FolderEntry& entry : *listed) {
    if (entry.name == name) return true;
  }
  return false;
}

}  // namespace

base::Status write_checkout_file(const fs::path& root, std::string_view path,
                                 std::string_view bytes) {
  return CheckoutWriter(root, nullptr).write(path, [bytes](const base::ByteSink& sink) {
    return sink(bytes);
  });
}

base::Status remove_checkout_file(const fs::path& root, std::string_view path) {
  return CheckoutWriter(root, nullptr).remove(path);
}

bool exact_case_exists(const fs::path& root, std::string_view path) {
  fs::path at = root;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    // In the last part `slash` is npos, and substr cuts the overlong count at the end: "a/b" gives
    // "a", then "b".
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
    // A listed file that cannot be read is left out without an error.
    if (bytes.ok()) contents.insert_or_assign(files.key_of(path), std::move(*bytes));
  }
  return contents;
}

protocol::WorkstreamState restrict_state(const protocol::WorkstreamState& state,
                                         const std::set<std::string, std::less<>>& paths) {
  protocol::StateFiles kept;
  for (const std::string& path : paths) {
    auto it = state.files.find(path);
    // `paths` ascends, so the end is the right hint for each insertion.
    if (it != state.files.end()) kept.emplace_hint(kept.end(), it->first, it->second);
  }
  return protocol::WorkstreamState::from_files(std::move(kept));
}

base::Result<engine::Contents> read_state_contents(const protocol::WorkstreamState& state,
                                                   const engine::ObjectStore& store) {
  return engine::state_contents(state, store);
}

}  // namespace norle::store
