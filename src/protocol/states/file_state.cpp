/*
 * Answers questions about a file held as a tree of segments: its hash, its text and where a symbol
 * is. A withheld file is handled first in hash and render, which use its recorded hash and a
 * placeholder text instead of the segments. Lookups and flatten_segments return pointers into the
 * segment tree, so they hold only while it is unchanged.
 */
#include "norle/protocol/states/file_state.h"

#include "norle/protocol/values/content_hash.h"

namespace norle::protocol {
namespace {

constexpr std::string_view kPlaceholderStart =
    "[norle] The content of this file was removed by a lawful purge (";
constexpr std::string_view kPlaceholderEnd = ").\n";

// The first segment in pre-order below `segments` that `match` accepts.
template <typename Match>
const Segment* find_first(const std::vector<Segment>& segments, const Match& match) {
  // A segment is tested before its children, and these before the next sibling, so an outer match
  // wins.
  for (const Segment& segment : segments) {
    if (match(segment)) return &segment;
    if (const Segment* found = find_first(segment.children, match)) return found;
  }
  return nullptr;
}

}  // namespace

Hash FileState::hash() const {
  if (withheld) return withheld->hash;
  ContentHasher hasher = tagged_hasher("norle/file/v1");
  if (blob) {
    // The label and hash are written only with a blob; without one the segment count follows the
    // tag directly.
    hash_write_prefixed(hasher, std::string_view("blob"));
    hash_write_prefixed(hasher, *blob);
  }
  hash_write_prefixed(hasher, std::uint64_t{segments.size()});
  for (const Segment& segment : segments) hash_write_prefixed(hasher, segment.hash());
  return hash_finish(hasher);
}

std::string purge_placeholder(const base::Uuid& purge) {
  std::string out;
  // 36 is the length of a UUID written with hyphens.
  out.reserve(kPlaceholderStart.size() + 36 + kPlaceholderEnd.size());
  out += kPlaceholderStart;
  out += purge.to_string();
  out += kPlaceholderEnd;
  return out;
}

std::string FileState::render() const {
  if (withheld) return purge_placeholder(withheld->purge);
  std::string out;
  for (const Segment& segment : segments) segment.render_into(out);
  return out;
}

bool FileState::is_purge_placeholder(std::string_view text) const {
  // The whole text must match, purge id and final newline included.
  return withheld && text == purge_placeholder(withheld->purge);
}

std::vector<const Segment*> FileState::flatten_segments() const {
  std::vector<const Segment*> out;
  for (const Segment& segment : segments) {
    segment.walk([&out](const Segment& s) { out.push_back(&s); });
  }
  return out;
}

const Segment* FileState::find_segment(const SymbolId& id) const {
  return find_first(segments, [&id](const Segment& s) { return s.id && *s.id == id; });
}

const Segment* FileState::find_by_qualified_path(std::string_view qualified_path) const {
  // The kind is not compared, so the first of several segments sharing a path is returned.
  return find_first(segments, [qualified_path](const Segment& s) {
    return s.id && s.id->qualified_path == qualified_path;
  });
}

}  // namespace norle::protocol
