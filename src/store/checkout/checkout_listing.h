// Listing a checkout's files and their metadata: through the disk watch
// registered for the checkout when there is one, else from the file system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "norle/base/error.h"
#include "norle/store/checkout/checkout_files.h"
#include "norle/store/checkout/checkout_walk.h"

namespace norle::store {

// The checkout's files as full paths: the sync point of the disk watch
// registered for exactly this root (its error passed on), else the files
// of walk_checkout.
base::Result<std::vector<std::string>> list_checkout_files(const std::filesystem::path& root);

// As list_checkout_files, each file with what examining it as its folder
// was read gave, where that is what file_stat_or_watch would look at: not
// for a symbolic link, and for none while a disk watch is registered.
base::Result<std::vector<ExaminedFile>> list_checkout_files_examined(
    const std::filesystem::path& root);

// Size and last-write time of a listed file: from the disk watch that
// covers it, else from `files` (which follows only links that stay inside).
base::Result<FileStat> file_stat_or_watch(const std::string& path, const CheckoutFiles& files);

}  // namespace norle::store
