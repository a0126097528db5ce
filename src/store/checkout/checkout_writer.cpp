#include "checkout_writer.h"

#include <memory>
#include <utility>

#include "norle/engine/apply_error.h"
#include "norle/platform/files.h"
#include "norle/protocol/values/content_hash.h"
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
std::optional<fs::path> find_temporaries_folder(const fs::path& root, const fs::path& folder) {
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

ContentFill blob_content(const protocol::Hash& blob, const engine::ObjectStore& store) {
  return [blob, &store](const base::ByteSink& sink) -> base::Status {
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
  };
}

CheckoutWriter::CheckoutWriter(fs::path root, platform::FlushBatch* batch)
    : root_(std::move(root)), batch_(batch), paths_(root_) {}

base::Result<CheckoutWriter::Prepared> CheckoutWriter::prepare(std::string_view path) {
  CheckoutPathResolver::Resolved resolved = NORLE_TRY(paths_.resolve(path, true));
  Prepared prepared{std::move(resolved.path), {}, platform::TempName::Hidden};
  platform::Files& files = platform::files();
  // A link at the end leads inside the checkout (resolved above): the file
  // it leads to is replaced, not the link.
  const bool through_link = resolved.entry && resolved.entry->kind == platform::FileKind::Link;
  if (through_link) prepared.target = NORLE_TRY(files.canonical(prepared.target));
  const fs::path folder = prepared.target.parent_path();
  if (through_link || !paths_.is_known_folder(folder)) {
    prepared.made = NORLE_TRY(files.create_folders(folder));
    paths_.add_folders(prepared.made);
  }
  platform::AtomicWriteOptions& options = prepared.options;
  options.mode = platform::NewFileMode::LikeReplaced;
  if (std::optional<fs::path> temps = temporaries_folder(folder)) {
    options.temp_name = platform::TempName::Anonymous;
    options.temp_folder = std::move(*temps);
  }
  options.batch = batch_;
  return prepared;
}

base::Status CheckoutWriter::write_content(const Prepared& prepared, const ContentFill& fill) {
  base::Status written = platform::write_file_atomic_from(prepared.target, fill, prepared.options);
  if (!written.ok()) return named_after_target(std::move(written).error(), prepared.target);
  return base::ok_status();
}

base::Status CheckoutWriter::finish(const Prepared& prepared) {
  if (batch_ == nullptr) return platform::sync_new_folders(prepared.made);
  batch_->add_new_folders(prepared.made);
  return base::ok_status();
}

void CheckoutWriter::take_back(const Prepared& prepared) {
  batch_->cancel(prepared.target);
  platform::Files& files = platform::files();
  for (auto folder = prepared.made.rbegin(); folder != prepared.made.rend(); ++folder) {
    if (!files.remove_folder(*folder).ok()) break;
    paths_.forget_folder(*folder);
  }
}

base::Status CheckoutWriter::write(std::string_view path, const ContentFill& fill) {
  const Prepared prepared = NORLE_TRY(prepare(path));
  NORLE_TRY(write_content(prepared, fill));
  return finish(prepared);
}

base::Status CheckoutWriter::remove(std::string_view path) {
  const fs::path target = NORLE_TRY(paths_.resolve(path, false)).path;
  platform::Files& files = platform::files();
  NORLE_TRY(files.remove(target));
  // The folders of `path` from the deepest up; the root is not one of them.
  for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
       slash = path.rfind('/', slash - 1)) {
    const fs::path folder = root_ / path.substr(0, slash);
    // A folder a waiting write goes into is not empty.
    if (batch_ != nullptr && batch_->holds_below(folder)) break;
    if (!files.remove_folder(folder).ok()) break;
    paths_.forget_folder(folder);
  }
  return base::ok_status();
}

std::optional<fs::path> CheckoutWriter::temporaries_folder(const fs::path& folder) {
  const auto known = temporaries_.find(folder.native());
  if (known != temporaries_.end()) return known->second;
  std::optional<fs::path> found = find_temporaries_folder(root_, folder);
  temporaries_.emplace(folder.native(), found);
  return found;
}

}  // namespace norle::store
