/*
 * Prints a file state as a path line, a status line and then one line per segment in pre-order,
 * each child indented two spaces deeper than its parent.
 */
#include "norle/analysis/segment_tree_text.h"

#include <string_view>

#include "norle/json/escape.h"
#include "norle/protocol/states/file_state_json.h"

namespace norle::analysis {
namespace {

using protocol::Segment;

// Text and footer appear as byte counts and the hashes in full. A missing id or signature hash
// prints dashes, so each line keeps the same number of fields.
void format_segment(const Segment& segment, std::size_t level, std::string& out) {
  out.append(2 * level, ' ');
  out += protocol::name(segment.kind);
  if (segment.id) {
    out += ' ';
    out += protocol::name(segment.id->kind);
    out += ' ';
    // Written escaped, so a line break inside a name cannot split the segment's line.
    json::write_diag_string(out, segment.id->qualified_path);
  } else {
    out += " - -";
  }
  out += " text=";
  out += std::to_string(segment.text.size());
  out += " footer=";
  out += std::to_string(segment.footer.size());
  out += " body=";
  out += segment.body_hash.to_hex();
  out += " sig=";
  out += segment.sig_hash ? segment.sig_hash->to_hex() : "-";
  out += '\n';
  for (const Segment& child : segment.children) format_segment(child, level + 1, out);
}

}  // namespace

std::string format_segment_tree(const protocol::FileState& state) {
  std::string out = "path ";
  json::write_diag_string(out, state.path);
  out += "\nstatus ";
  out += protocol::name(state.status);
  out += '\n';
  for (const Segment& segment : state.segments) format_segment(segment, 0, out);
  return out;
}

}  // namespace norle::analysis
