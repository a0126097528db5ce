// Cutting the text of a parsed file into segments at item boundaries.
//
// Every byte between a start and a limit lands in exactly one segment: the
// blank lines, comments and attributes before an item go with it, as does
// the rest of its last line when only blanks and one-line comments follow
// it there. A container's text runs through its opening token (and the rest
// of that line), its children cover the members and its footer holds the
// rest, so its render is exactly its source span.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "language_rules.h"
#include "norle/base/error.h"
#include "norle/protocol/states/segment.h"
#include "norle/protocol/states/symbol.h"

namespace norle::analysis {

// What one level of cutting gets from the level above.
struct CutParent {
  // The qualified prefix of the enclosing container; none at top level.
  std::optional<std::string> prefix;
  // "::" or ".", by language.
  std::string_view separator;
  // The member flag for classification.
  bool member = false;
  // The tree level of the segments cut: 0 at top level.
  std::size_t level = 0;
};

struct CutSegments {
  std::vector<protocol::Segment> segments;
  // Where the last segment ends: the start when there are no items.
  std::uint32_t end = 0;
};

// Cuts `items` (in source order) into segments from `start` up to at most
// `limit`. Fails with "bad slice <from>..<to>" when a cut would fall
// outside the text or inside a character, and with "segments nested deeper
// than <kMaxSegmentDepth> levels" when a container's members would lie
// below that level.
base::Result<CutSegments> cut_segments(const SegmentContext& context, std::span<const TSNode> items,
                                       std::uint32_t start, std::uint32_t limit,
                                       const CutParent& parent);

// Where the segment of an item that ends at `from` ends: past the rest of
// the line when only tabs, form feeds, blanks and one-line comments follow
// up to a line feed (or up to `limit`); otherwise `from` itself.
std::uint32_t segment_end_after(const SegmentContext& context, std::uint32_t from,
                                std::uint32_t limit);

// source[from, to), or "bad slice <from>..<to>" when from > to, to is past
// the end, or either is not on a character boundary.
base::Result<std::string> slice_source(std::string_view source, std::uint32_t from,
                                       std::uint32_t to);

// False for comments, Rust attributes and TypeScript decorators, whose text
// goes with the item after them.
bool is_item_node(TSNode node, Language language);

protocol::SymbolId trivia_id(std::string_view path, std::string_view name);

// "::" for Rust and PHP, "." for the others.
std::string_view member_separator(Language language);

}  // namespace norle::analysis
