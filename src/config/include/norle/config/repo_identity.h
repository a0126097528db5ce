// Which repository a checkout belongs to, from the settings.
//
// The server connection asks in this order: repo_id (checked with
// is_valid_repo_id); without one, remote_key, then lookup_repo_ids with that
// key; when that finds nothing it asks the platform and caches the answer
// with store_repo_id.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::config {

// NORLE_REPO_ID, else (only with a checkout root) the checkout file's
// "repo_id"; not validated.
std::optional<std::string> repo_id(const std::filesystem::path* checkout_root);

// The checkout's owner/name key: its "repo" when that normalizes, else the
// "remotes" member "origin", or the only member when there is no "origin"
// (none with two or more). See normalize_remote_url.
std::optional<std::string> remote_key(const std::filesystem::path& checkout_root);

// The checkout file's "repo_ids" member named `key`, when it counts and is a
// valid repository id.
std::optional<std::string> lookup_repo_ids(const std::filesystem::path& checkout_root,
                                           std::string_view key);

// Caches `id` under `key` in the checkout file's "repo_ids", keeping every
// other member, and rewrites the file atomically as pretty JSON (members
// sorted by name). A missing file starts empty; a file that cannot be read
// as a JSON object is left alone and the error returned. A failed write is
// an error within "Failed to write <path>".
base::Status store_repo_id(const std::filesystem::path& checkout_root, std::string_view key,
                           std::string_view id);

}  // namespace norle::config
