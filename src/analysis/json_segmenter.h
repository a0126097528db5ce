// The member-level segmenter for JSON and JSONC files.
//
// A file whose top level is one object becomes: the trivia "<leading>" (up
// to and including the top-level "{" and the rest of its line), one
// `property` symbol per member, trivia separators "<sep:<next member>>"
// between members (from a value's end through the "," and the rest of its
// line), and the trivia "<trailing>" (from the last value's end to the end
// of the file). A member whose value is an object is a container whose
// children are the object's members, named "<parent>.<key>". Keys are
// escaped with escape_json_key. Comments and trailing commas are accepted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "norle/protocol/states/file_state.h"

namespace norle::analysis {

// Content longer than this is declined.
inline constexpr std::size_t kMaxJsonSegmentBytes = 2097152;

// The segmented file with status `parsed` and stable ids (matched against
// `previous`, which may be null), or none when the content is declined: too
// long, not a single well-formed object, nested deeper than 64 objects and
// arrays, or not rendering back byte for byte.
std::optional<protocol::FileState> segment_json(std::string_view path, std::string_view content,
                                                const protocol::FileState* previous);

// segment_json in two steps: the segments with their plain names (members
// by key, every separator "<sep>"), or none when declined; then the ids
// matched against `previous` (may be null) and the separators named.
std::optional<protocol::FileState> cut_json(std::string_view path, std::string_view content);
void name_json_segments(protocol::FileState& state, const protocol::FileState* previous);

// The member name of a key: "#" as "%23", "%" as "%25", "." as "%2E", "<"
// as "%3C", ">" as "%3E"; the empty key as "%22%22".
std::string escape_json_key(std::string_view key);

}  // namespace norle::analysis
