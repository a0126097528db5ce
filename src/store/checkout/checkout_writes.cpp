#include "norle/store/checkout/checkout_writes.h"

#include <memory>
#include <optional>
#include <vector>

#include "checkout_listing.h"
#include "norle/engine/apply_error.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/checkout/checkout_files.h"
#include "norle/store/checkout/checkout_paths.h"
#include "norle/store/objects/abandoned_temporaries.h"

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
  platform::Files& files = platform::files();
  const fs::path state_dir = root / ".norle";
  const base::Result<platform::FileInfo> at = files.info(folder);
  const base::Result<platform::FileInfo> state = files.info(state_dir);
  if (!at.ok() || !state.ok() || state->device != at->device) return std::nullopt;
  fs::path temps = state_dir / kTemporariesFolder;
  base::Result<platform::FileInfo> there = files.info(temps);
  if (!there.ok()) {
    if (!files.create_folders(temps).ok()) return std::nullopt;
    there = files.info(temps);
    if (!there.ok()) return std::nullopt;
  }
  if (there->kind != platform::FileKind::Folder || there->device != at->device) return std::nullopt;
  sweep_folder_once(temps);
  return temps;
}

// Whether `folder` lists an entry named exactly `name`.
bool folder_lists(const fs::path& folder, std::string_view name) {
  const base::Result<std::vector<platform::FolderEntry>> listed = platform::files().list(folder);
  if (!listed.ok()) return false;
  for (const platform::FolderEntry& entry : *listed) {
    if (entry.name == name) return true;
  }
  return false;
}

// The error of a failed write: one in the temporary is told as the
// target's, which the user knows; the temporary is gone.
base::Error named_after_target(base::Error error, const fs::path& target) {
  const auto* failed = error.find<platform::AtomicWriteError>();
  if (failed == nullptr || failed->step() != platform::AtomicWriteStep::WriteTemporary) {
    return error;
  }
  return platform::file_error(std::make_shared<const platform::AtomicWriteError>(
                                  failed->step(), platform::error_code_of(error)),
                              "writing", target);
}

}  // namespace

base::Status write_checkout_file(const fs::path& root, std::string_view path,
                                 std::string_view bytes, platform::FlushBatch* batch) {
  return write_checkout_file_from(
      root, path, [bytes](const base::ByteSink& sink) { return sink(bytes); }, batch);
}

base::Status write_checkout_blob(const fs::path& root, std::string_view path,
                                 const protocol::Hash& blob, const engine::ObjectStore& store,
                                 platform::FlushBatch* batch) {
  return write_checkout_file_from(
      root, path,
      [&](const base::ByteSink& sink) -> base::Status {
        protocol::ContentHasher hasher;
        std::optional<base::Error> failed;
        const base::Result<bool> found =
            store.read_pieces(engine::ObjectKind::Blob, blob, [&](std::string_view piece) {
              if (failed) return;
              hasher.update(piece.data(), piece.size());
              if (base::Status kept = sink(piece); !kept.ok()) failed = std::move(kept).error();
            });
        if (failed) return std::move(*failed);
        if (!found.ok()) return engine::apply_error_from_store(found.error());
        if (!*found) return engine::apply_error({engine::ApplyError::MissingBlob{blob}});
        if (hasher.finish() != blob) {
          return engine::apply_error_from_store(
              engine::store_error({engine::StoreError::Corrupt{engine::ObjectKind::Blob, blob}}));
        }
        return base::ok_status();
      },
      batch);
}

base::Status write_checkout_file_from(
    const fs::path& root, std::string_view path,
    const std::function<base::Status(const base::ByteSink&)>& fill, platform::FlushBatch* batch) {
  fs::path target = NORLE_TRY(resolve_checkout_path(root, path, true));
  platform::Files& files = platform::files();
  // A link at the end leads inside the checkout (resolved above): the file
  // it leads to is replaced, not the link.
  const base::Result<platform::FileInfo> own = files.info(target, platform::Links::NoFollow);
  if (own.ok() && own->kind == platform::FileKind::Link)
    target = NORLE_TRY(files.canonical(target));
  const std::vector<fs::path> made = NORLE_TRY(files.create_folders(target.parent_path()));
  platform::AtomicWriteOptions options(platform::TempName::Hidden);
  options.mode = platform::NewFileMode::LikeReplaced;
  if (std::optional<fs::path> temps = temporaries_folder(root, target.parent_path())) {
    options.temp_name = platform::TempName::Anonymous;
    options.temp_folder = std::move(*temps);
  }
  options.batch = batch;
  base::Status written = platform::write_file_atomic_from(target, fill, options);
  if (!written.ok()) return named_after_target(std::move(written).error(), target);
  if (batch != nullptr) {
    batch->add_new_folders(made);
    return base::ok_status();
  }
  return platform::sync_new_folders(made);
}

base::Status remove_checkout_file(const fs::path& root, std::string_view path,
                                  const platform::FlushBatch* batch) {
  const fs::path target = NORLE_TRY(resolve_checkout_path(root, path, false));
  platform::Files& files = platform::files();
  NORLE_TRY(files.remove(target));
  // The folders of `path` from the deepest up; the root is not one of them.
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    const fs::path folder = root / path.substr(0, slash);
    // A folder a waiting write goes into is not empty.
    if (batch != nullptr && batch->holds_below(folder)) break;
    if (!files.remove_folder(folder).ok()) break;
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
