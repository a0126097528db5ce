// Canonical file keys: the form in which a repository path names a file of a
// workstream state.
//
// A canonical file key is relative to the repository root, valid UTF-8, 1 to
// 1024 bytes, one or more parts joined by single '/'; no part is empty, "."
// or ".."; it holds no control character (U+0000..U+001F, U+007F..U+009F)
// and no backslash, and neither begins nor ends with white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::protocol {

inline constexpr std::size_t kMaxRepoPathBytes = 1024;

// The canonical file key of `path`, given by a user, a file walker, a
// segmenter or a stored record. Empty parts, "." parts and a trailing '/'
// are dropped. The first failing check gives the error, a sentence for the
// user (<p> is `path` with white space removed at both ends):
//   "empty path"                              nothing but white space
//   "'<p>' contains control characters"       <p> in escaped form
//   "'<p>' is not valid UTF-8"                <p> in escaped form
//   "'<p>' is absolute; use a path relative to the repository root"
//                                             begins with '/' or '\', or a
//                                             letter and ':'
//   "'<p>' escapes the repository ('..' is not allowed)"
//   "'<p>' does not name a file"              no part left
//   "path is too long"                        the key is over 1024 bytes
// and, because a file name may hold any of these, so that the key would
// name another file or would not survive being canonicalised again:
//   "'<path>' would give a file key that begins or ends with white space"
//                                             <path> as given, escaped form
//   "'<p>' contains a backslash; use '/' between parts"
//   "'<p>' would give a file key that reads as an absolute path"
//                                             ("./C:x" gives "C:x")
// Backslashes count as separators for the absolute and ".." checks, so
// "C:\x" and "a\..\b" get those messages. A returned key comes back
// unchanged when canonicalised again.
base::Result<std::string> canonical_repo_path(std::string_view path);

}  // namespace norle::protocol
