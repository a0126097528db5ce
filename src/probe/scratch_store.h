// An object store in a fresh temporary directory, removed with it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "norle/base/error.h"
#include "norle/platform/files.h"
#include "norle/store/objects/fs_store.h"

namespace norle::probe {

class ScratchStore {
 public:
  // A store under $TMPDIR (or the system's temporary folder).
  static base::Result<ScratchStore> create() {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return base::Error("no temporary folder: " + ec.message());
    std::filesystem::path dir =
        NORLE_TRY(platform::files().create_unique_folder((temp / "norle-probe-").string()));
    return ScratchStore(std::move(dir));
  }

  ScratchStore(ScratchStore&& other) noexcept : store_(std::move(other.store_)) {
    // Moving from an optional leaves it engaged, holding a moved-from store, so it is emptied by
    // hand. An empty store_ tells the destructor that the folder has a new owner; otherwise the
    // moved-from object would still call remove_tree.
    other.store_.reset();
  }
  ScratchStore& operator=(ScratchStore&&) = delete;
  ~ScratchStore() {
    if (!store_) return;
    (void)platform::files().remove_tree(store_->root());
  }

  // Must not be called on an object that has been moved from: its optional is empty, and
  // dereferencing it is undefined behaviour.
  const store::FsStore& store() const { return *store_; }

 private:
  explicit ScratchStore(std::filesystem::path root) : store_(store::FsStore(std::move(root))) {}

  std::optional<store::FsStore> store_;
};

}  // namespace norle::probe
