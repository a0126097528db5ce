// Writing and reading the files under `.norle`, and record files in their
// pretty JSON form.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/json/json.h"

namespace norle::store {

// Replaces the file at `path` with `bytes` so that a reader sees the old
// content or the new, never a part: through a temporary ".tmp-<pid>-<uuid>"
// beside it, renamed over it; missing folders are made first, and the
// first write of the process into a folder clears away what killed writers
// left there (sweep_folder_once). Errors:
// "<path> has no parent directory", "creating <folder>: <error>",
// "writing <temporary>: <error>" (the temporary file removed again) and
// "saving <path>: <error>" (the old file untouched).
base::Status write_atomic(const std::filesystem::path& path, std::string_view bytes);

// Clears away, once per process, the temporaries that writers killed
// mid-write left anywhere under the state directory `state_dir`
// (sweep_tree_once); the decision records' folder, whose files are
// the checkout's, is passed over. Opening a checkout's store calls it, so
// that the store verifies after any crash.
void sweep_abandoned_temporaries(const std::filesystem::path& state_dir);

// The whole file, or none when it does not exist; any other failure is
// "reading <path>: <error>".
base::Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// `bytes` read as one T, failing with the reader's error (line and column
// included) under "parsing <path>".
template <class T>
base::Result<T> parse_record(const std::filesystem::path& path, std::string_view bytes) {
  return json::from_bytes<T>(bytes).with_context([&] { return "parsing " + path.string(); });
}

// Writes `record` as pretty JSON (two spaces per level, no line feed at the
// end) with write_atomic.
template <class T>
base::Status save_json(const std::filesystem::path& path, const T& record) {
  std::string text;
  text.reserve(128);
  json::to_pretty(record, text);
  return write_atomic(path, text);
}

// The record in the file at `path`, or none when the file does not exist.
template <class T>
base::Result<std::optional<T>> read_json(const std::filesystem::path& path) {
  std::optional<std::string> bytes = NORLE_TRY(read_file_if_exists(path));
  if (!bytes) return std::optional<T>();
  return std::optional<T>(NORLE_TRY(parse_record<T>(path, *bytes)));
}

}  // namespace norle::store
