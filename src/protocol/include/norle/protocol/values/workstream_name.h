// Workstream names and the file names made from them.
//
// A valid workstream name is 1 to 100 bytes of parts joined by single '/';
// every part is non-empty, is not "." or "..", and holds only ASCII letters,
// digits, '-', '_' and '.'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::protocol {

inline constexpr std::size_t kMaxWorkstreamNameBytes = 100;

// Succeeds when `name` may name a new workstream. Otherwise fails with the
// first of these sentences for the user (<name> in escaped form; the parts
// are checked from left to right, so the first bad part wins):
//   "a workstream name can't be empty"
//   "workstream names are at most 100 characters"   (the limit counts bytes)
//   "'<name>' has a '<part>' part"                  a "." or ".." part
//   "'<name>' has an empty part (no leading, trailing or double '/')"
//   "'<name>' is not a valid workstream name: use letters, digits, '-', '_',
//    '.' and '/' between parts"
base::Status check_workstream_name(std::string_view name);

// `name` as one directory or file name: the bytes A-Z, a-z, 0-9, '-', '.'
// and '_' stay, every other byte becomes '%' and its value in two upper-case
// hex digits. The names "." and ".." have each dot written as "%2E", so the
// result never names the folder itself or its parent. One-to-one: distinct
// names never share a result. Never fails; the empty name gives "".
std::string encode_workstream_dir_name(std::string_view name);

}  // namespace norle::protocol
