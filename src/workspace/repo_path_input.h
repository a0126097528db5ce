// Paths typed by the user, turned into repository paths.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"

namespace norle::workspace {

// "invalid path '<input>': <cause>"
base::Error invalid_path(std::string_view input, std::string_view cause);

// The repository path `input` names: a canonical file key, or "" for the
// whole checkout ("", ".", "./", "src/" gives "src"). An absolute path
// under `root` is taken relative to it; backslashes count as '/'. The one
// error is invalid_path with the input as typed.
base::Result<std::string> normalize_repo_path(const std::filesystem::path& root,
                                              std::string_view input);

// True when `path` is one of `targets` or lies under one; the empty
// target (the whole checkout) holds every path.
bool path_in_targets(std::string_view path, const std::vector<std::string>& targets);

// The age of a draft as a short text: "<n>s", "<n>m", "<n>h" or "<n>d",
// rounded down; a negative age is "0s".
std::string format_age(std::chrono::nanoseconds age);

}  // namespace norle::workspace
