// The walk of a checkout: the files that belong to the repository, and the
// folders visited on the way.
//
// The walk goes depth-first from the root, a folder before its contents,
// the entries of a folder in the order the file system lists them, and
// follows no symbolic link (the root itself excepted). Under ".norle" only
// the folder itself and its "decisions" folder with everything below it are
// taken, whatever the ignore rules say; everywhere else an entry the ignore
// rules ignore is left out, and an ignored folder is not entered. A file or
// folder that would be taken but whose name is not valid UTF-8 is left out
// too, with a warning on the error stream (once per process and path): no
// repository path names it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norle/platform/files.h"

namespace norle::store {

// Paths are kept as plain text in the platform's form: a list of ten
// thousand std::filesystem::path values costs more to build (each splits
// itself into parts) than the walk's system calls.
struct CheckoutWalk {
  // Regular files, and symbolic links that do not lead to a folder (dangling
  // ones included), as the root joined with the path relative to it.
  std::vector<std::string> files;
  // Every folder visited, the root first.
  std::vector<std::string> dirs;
};

// A file of a walk that examines each file as its folder is read: its path
// as CheckoutWalk::files gives it, and what examining it gave, links not
// followed; none for a symbolic link.
struct ExaminedFile {
  std::string path;
  std::optional<platform::FileInfo> info;
};

class IgnoreRules;

// Whether the walk, with these rules, lists the entry at `rel` (relative to
// the root; `is_dir` for a real folder): `rel` is valid UTF-8, and every
// folder above it and the entry itself pass the ".norle" rule and the
// ignore rules.
bool walk_would_take(const IgnoreRules& rules, std::string_view rel, bool is_dir);

// Never fails: entries and folders that cannot be read are passed over.
CheckoutWalk walk_checkout(const std::filesystem::path& root);
// The files of walk_checkout, each examined through its folder, in the
// same order; an entry that cannot be examined is passed over.
std::vector<ExaminedFile> walk_checkout_examined(const std::filesystem::path& root);

}  // namespace norle::store
