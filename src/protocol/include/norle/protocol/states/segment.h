// Segments: the nodes of a segmented file, with their three hashes.
//
// The full text of a segment is its `text`, then the full text of each child
// in order, then its `footer`. A leaf has no children and an empty footer.
//
// Hashes:
//   body hash     a leaf: the plain hash of its normalised text; otherwise the
//                 framed hash "norle/container-body/v2" of the normalised
//                 text and the normalised footer (children take no part).
//   content hash  without children: the body hash; otherwise the framed hash
//                 "norle/container-content/v1" of the body hash, the child
//                 count and each child's content hash.
//   segment hash  the framed hash "norle/segment/v2" of the kind name, the id
//                 (a presence flag 0 or 1, then file, qualified path and kind
//                 name), the text and footer exactly as stored, the child
//                 count and each child's segment hash.
// The stored `body_hash` and `sig_hash` take part in none of them; every
// hash is computed from the texts.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "norle/protocol/states/symbol.h"
#include "norle/protocol/values/hash.h"

namespace norle::protocol {

struct Segment {
  SegmentKind kind = SegmentKind::Symbol;
  // Present on named symbols and on the whole-file segment.
  std::optional<SymbolId> id;
  // A leaf's whole text; a container's header, before its first child.
  std::string text;
  // A container's text after its last child; empty for leaves.
  std::string footer;
  // Set by the constructors; a record read from JSON or a pack carries the
  // stored value, which is not recomputed.
  Hash body_hash;
  // The signature's hash as the segmenter computed it.
  std::optional<Hash> sig_hash;
  std::vector<Segment> children;

  // A leaf (empty footer, no children) with its body hash computed.
  static Segment new_leaf(SegmentKind kind, std::optional<SymbolId> id, std::string text,
                          std::optional<Hash> sig_hash);
  // A container with its body hash computed.
  static Segment new_container(SegmentKind kind, std::optional<SymbolId> id, std::string text,
                               std::vector<Segment> children, std::string footer,
                               std::optional<Hash> sig_hash);

  // The body hash, computed from `text` and `footer` (not the stored field).
  Hash compute_body_hash() const;
  Hash content_hash() const;
  // The segment hash.
  Hash hash() const;

  // Appends the full text to `out`.
  void render_into(std::string& out) const;
  // The full text.
  std::string render() const;

  // Calls `visit(const Segment&)` on this segment, then walks each child in
  // order (depth-first pre-order).
  template <typename Visitor>
  void walk(Visitor&& visit) const {
    visit(*this);
    for (const Segment& child : children) child.walk(visit);
  }

  friend bool operator==(const Segment&, const Segment&) = default;
};

}  // namespace norle::protocol
