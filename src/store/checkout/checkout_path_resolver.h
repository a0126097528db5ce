// resolve_checkout_path for many paths of one checkout: the root made
// canonical once and each folder on the way examined once. For a pass of
// writes in which no one but the caller changes the checkout's folders,
// the caller telling of the folders it makes and removes. Not safe for
// concurrent use.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/platform/files.h"

namespace norle::store {

class CheckoutPathResolver {
 public:
  explicit CheckoutPathResolver(std::filesystem::path root);

  struct Resolved {
    std::filesystem::path path;  // the root joined with the path
    // The path's own entry (a link not followed), when it exists.
    std::optional<platform::FileInfo> entry;
  };
  // resolve_checkout_path(root, path, for_writing), with its errors.
  base::Result<Resolved> resolve(std::string_view path, bool for_writing);

  // Whether `folder` was found to be a folder, or told to be one.
  bool is_known_folder(const std::filesystem::path& folder) const;
  // The caller made these folders.
  void add_folders(const std::vector<std::filesystem::path>& made);
  // The caller removed `folder`, empty.
  void forget_folder(const std::filesystem::path& folder);

 private:
  std::filesystem::path root_;
  std::optional<std::filesystem::path> canonical_root_;
  // Full paths, each found by its own entry to be a folder, not a link.
  std::set<std::string, std::less<>> folders_;
};

}  // namespace norle::store
