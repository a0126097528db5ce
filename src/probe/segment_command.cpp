/*
 * Turns a file's text into a printed tree of its segments, optionally offering an earlier state
 * for reuse. run_segment gathers the input: it checks the argument count, loads the earlier state
 * if a file is named, then reads the text from standard input. segment_command works on those
 * strings alone, so a test can call it directly.
 */
#include "segment_command.h"

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "norle/analysis/language.h"
#include "norle/analysis/segment_file.h"
#include "norle/analysis/segment_tree_text.h"
#include "norle/json/json.h"
#include "norle/platform/files.h"
#include "norle/platform/read_file.h"
#include "norle/protocol/states/file_state_json.h"

namespace norle::probe {
namespace {

base::Result<std::string> read_whole_file(std::string_view path) {
  std::optional<std::string> bytes = NORLE_TRY(platform::read_file_if_exists(path));
  // A file that does not exist comes back as an empty optional and not as an error, so the ENOENT
  // error is made here.
  if (!bytes) return platform::file_error(ENOENT, "reading", path);
  return std::move(*bytes);
}

}  // namespace

CommandOutcome segment_command(std::string_view path, std::string_view content,
                               const std::string* previous_json) {
  std::optional<protocol::FileState> previous;
  if (previous_json != nullptr) {
    auto read = json::from_bytes<protocol::FileState>(*previous_json);
    if (!read.ok()) return refused(std::move(read).error().context("previous state"));
    previous = std::move(*read);
  }
  const protocol::FileState state = analysis::segment_file(
      path, content, analysis::language_for_path(path), previous ? &*previous : nullptr);
  return {0, analysis::format_segment_tree(state)};
}

int run_segment(Args args) {
  if (args.empty() || args.size() > 2) return print("segment", {2, {}});
  std::optional<std::string> previous;
  if (args.size() == 2) {
    auto text = read_whole_file(args[1]);
    if (!text.ok()) return print("segment", refused(text.error()));
    previous = std::move(*text);
  }
  return print("segment", segment_command(args[0], read_stdin(), previous ? &*previous : nullptr));
}

}  // namespace norle::probe
