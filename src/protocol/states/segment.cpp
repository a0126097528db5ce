/*
 * Builds segment trees, hashes them at three levels of detail and turns them back into text. The
 * factories store a body hash over a segment's own text and footer; content_hash() adds the
 * content of the children, and hash() also takes in kind, id and the exact text. These hashes are
 * computed from the fields on each call and do not read the stored body_hash or sig_hash.
 */
#include "norle/protocol/states/segment.h"

#include "norle/protocol/values/content_hash.h"

namespace norle::protocol {
namespace {

// Counts exactly the bytes render_into() appends, so render() can reserve the whole output at
// once.
std::size_t full_size(const Segment& segment) {
  std::size_t size = segment.text.size() + segment.footer.size();
  for (const Segment& child : segment.children) size += full_size(child);
  return size;
}

}  // namespace

Segment Segment::new_leaf(SegmentKind kind, std::optional<SymbolId> id, std::string text,
                          std::optional<Hash> sig_hash) {
  Segment segment;
  segment.kind = kind;
  segment.id = std::move(id);
  segment.text = std::move(text);
  segment.sig_hash = sig_hash;
  segment.body_hash = segment.compute_body_hash();
  return segment;
}

Segment Segment::new_container(SegmentKind kind, std::optional<SymbolId> id, std::string text,
                               std::vector<Segment> children, std::string footer,
                               std::optional<Hash> sig_hash) {
  Segment segment;
  segment.kind = kind;
  segment.id = std::move(id);
  segment.text = std::move(text);
  segment.footer = std::move(footer);
  segment.sig_hash = sig_hash;
  segment.children = std::move(children);
  // Must follow the assignments above, since the hash reads text, footer and children.
  segment.body_hash = segment.compute_body_hash();
  return segment;
}

Hash Segment::compute_body_hash() const {
  // Without children and footer the hash is untagged. A footer alone switches to the tagged form,
  // so "x" with footer "}" differs from a plain "x".
  if (children.empty() && footer.empty()) return hash_normalized_text(text);
  ContentHasher hasher = tagged_hasher("norle/container-body/v2");
  // The length prefixes keep the boundary between the items: "a" then "bc" does not hash like "ab"
  // then "c".
  hash_write_prefixed(hasher, normalize_for_hash(text));
  hash_write_prefixed(hasher, normalize_for_hash(footer));
  return hash_finish(hasher);
}

Hash Segment::content_hash() const {
  if (children.empty()) return compute_body_hash();
  ContentHasher hasher = tagged_hasher("norle/container-content/v1");
  hash_write_prefixed(hasher, compute_body_hash());
  hash_write_prefixed(hasher, std::uint64_t{children.size()});
  for (const Segment& child : children) hash_write_prefixed(hasher, child.content_hash());
  return hash_finish(hasher);
}

Hash Segment::hash() const {
  ContentHasher hasher = tagged_hasher("norle/segment/v2");
  hash_write_prefixed(hasher, name(kind));
  if (id) {
    hash_write_prefixed(hasher, std::uint64_t{1});
    hash_write_prefixed(hasher, id->file);
    hash_write_prefixed(hasher, id->qualified_path);
    hash_write_prefixed(hasher, name(id->kind));
  } else {
    hash_write_prefixed(hasher, std::uint64_t{0});
  }
  // Text goes in without normalizing, so a change in whitespace alone changes this hash even where
  // the body hash stays the same.
  hash_write_prefixed(hasher, text);
  hash_write_prefixed(hasher, footer);
  hash_write_prefixed(hasher, std::uint64_t{children.size()});
  for (const Segment& child : children) hash_write_prefixed(hasher, child.hash());
  return hash_finish(hasher);
}

// Appends to `out` without clearing it. Text "a{", child "b" and footer "}" add "a{b}".
void Segment::render_into(std::string& out) const {
  out += text;
  for (const Segment& child : children) child.render_into(out);
  out += footer;
}

std::string Segment::render() const {
  std::string out;
  out.reserve(full_size(*this));
  render_into(out);
  return out;
}

}  // namespace norle::protocol
