/*
 * Checks one file entry of a stored state against the key it is filed under. The key is verified
 * first, then the entry's own path, and last whether blob and segments fit the status or the
 * withheld flag. The first failed check returns its error, so later ones can rely on a canonical
 * key.
 */
#include "norle/protocol/states/state_file_check.h"

#include <string>

#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/values/repo_path.h"
#include "norle/protocol/values/text_escape.h"

namespace norle::protocol {
namespace {

bool is_whole_file_segment(const Segment& segment) {
  return segment.kind == SegmentKind::File && segment.children.empty() && segment.id &&
         segment.id->kind == SymbolKind::File && segment.id->qualified_path == "<file>";
}

bool has_shape_of_status(const FileState& file) {
  switch (file.status) {
    case FileStatus::Parsed:
    case FileStatus::ParsedWithErrors:
      // A blob and segments exclude each other; having neither is accepted.
      return !file.blob || file.segments.empty();
    case FileStatus::Opaque:
    case FileStatus::Unparseable:
      // No blob is allowed, and the only segment permitted is a single childless one standing for
      // the whole file.
      return !file.blob && (file.segments.empty() ||
                            (file.segments.size() == 1 && is_whole_file_segment(file.segments[0])));
    case FileStatus::Binary:
      return file.blob && file.segments.empty();
  }
  // Reached only by a status value that no case names.
  return false;
}

std::string quote_escaped(std::string_view text) {
  std::string out = "'";
  append_escaped(out, text);
  out += '\'';
  return out;
}

}  // namespace

base::Status check_state_file(std::string_view key, const FileState& file) {
  base::Result<std::string> canonical = canonical_repo_path(key);
  if (!canonical.ok()) {
    return base::Error("invalid file key: " + canonical.error().to_string());
  }
  if (*canonical != key) {
    return base::Error("file key " + quote_escaped(key) + " is not canonical (expected '" +
                       *canonical + "')");
  }
  if (file.path != key) {
    return base::Error("file " + quote_escaped(file.path) + " is stored under key " +
                       quote_escaped(key));
  }
  if (file.withheld) {
    // Withheld files skip the shape check. Segments must be gone, and a blob may remain only for
    // Binary; a withheld Binary file without its blob also passes, though it would fail
    // has_shape_of_status().
    if (!file.segments.empty() || (file.blob && file.status != FileStatus::Binary)) {
      return base::Error("withheld file " + quote_escaped(key) + " still has content");
    }
  } else if (!has_shape_of_status(file)) {
    return base::Error("file " + quote_escaped(key) + " has status " +
                       std::string(debug_name(file.status)) + " but does not have that shape");
  }
  return base::ok_status();
}

}  // namespace norle::protocol
