// A readable listing of a segmented file, for inspecting segmentation.
#pragma once

#include <string>

#include "norle/protocol/states/file_state.h"

namespace norle::analysis {

// One line "path <quoted path>" and one "status <name>", then one line per
// segment in pre-order, indented two spaces per level:
//   <segment kind> <symbol kind> <quoted qualified path> text=<bytes>
//   footer=<bytes> body=<64 hex> sig=<64 hex or ->
// Segments without an id show "-" for kind and path. Texts are quoted with
// the diagnostic escapes, so every segment takes exactly one line.
std::string format_segment_tree(const protocol::FileState& state);

}  // namespace norle::analysis
