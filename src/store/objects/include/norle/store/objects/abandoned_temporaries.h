// The temporary files of atomic writes (platform::write_file_atomic), and
// clearing away those that writers killed mid-write left behind.
//
// A temporary is abandoned when the process its name holds is gone: no one
// else ever renames it into place. Those of live processes (this one
// included) and every other file are left alone, and folders that cannot be
// read are passed over. Every function here may be called from any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

namespace norle::store {

// Removes the abandoned temporaries directly in `folder`; returns how many.
std::size_t remove_abandoned_temporaries_in(const std::filesystem::path& folder);

// Removes the abandoned temporaries in `root` and in every folder below it
// (links are not followed), except below the folders directly in `root`
// whose names `passed_over` holds; returns how many.
std::size_t remove_abandoned_temporaries_below(const std::filesystem::path& root,
                                               std::span<const std::string_view> passed_over);

// The two above, each folder at most once per process (by its path as
// given; a folder swept by sweep_tree_once counts as swept). A writer calls
// sweep_folder_once before it makes a temporary in a folder, and whoever
// opens a store sweeps its tree once: what killed writers left goes at the
// cost of one listing per folder and process.
void sweep_folder_once(const std::filesystem::path& folder);
void sweep_tree_once(const std::filesystem::path& root,
                     std::span<const std::string_view> passed_over);

}  // namespace norle::store
