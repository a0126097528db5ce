// Replacing a file's content all at once.
#pragma once

#include <filesystem>
#include <string_view>

#include "norle/base/error.h"

namespace norle::base {

// Replaces `target` with a file holding exactly `bytes`, so that a reader
// (or a crash) sees either the old content or the new, never a mix.
//
// The bytes go to a new sibling "<name>.tmp-<pid>-<uuid>" (mode 0644 less
// the umask), are flushed to disk, and the sibling is renamed over
// `target`; then the directory is flushed. On failure the sibling is
// removed, `target` keeps its old content (unless only the final directory
// flush failed, after the rename), and the error names the step and path,
// within the context "writing <target>".
//
// With `TempName::Anonymous` the sibling is named ".tmp-<pid>-<uuid>"
// instead, not after the target.
enum class TempName { AfterTarget, Anonymous };
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         TempName temp_name = TempName::AfterTarget);

}  // namespace norle::base
