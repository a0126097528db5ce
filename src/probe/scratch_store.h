// An object store in a fresh temporary directory, removed with it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "norle/base/error.h"
#include "norle/store/fs_store.h"

namespace norle::probe {

class ScratchStore {
 public:
  // A store under $TMPDIR (or the system's temporary folder).
  static base::Result<ScratchStore> create() {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return base::Error("no temporary folder: " + ec.message());
    std::string dir = (temp / "norle-probe-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return base::errno_error(errno, "cannot make " + dir);
    return ScratchStore(std::move(dir));
  }

  ScratchStore(ScratchStore&& other) noexcept : store_(std::move(other.store_)) {
    other.store_.reset();
  }
  ScratchStore& operator=(ScratchStore&&) = delete;
  ~ScratchStore() {
    if (!store_) return;
    std::error_code ignored;
    std::filesystem::remove_all(store_->root(), ignored);
  }

  const store::FsStore& store() const { return *store_; }

 private:
  explicit ScratchStore(std::string root) : store_(store::FsStore(std::move(root))) {}

  std::optional<store::FsStore> store_;
};

}  // namespace norle::probe
