/*
 * Turns a segment that has an id into an anchor with hex hashes, labels anchors, and recognises
 * decision file paths.
 */
#include "norle/protocol/records/decision_anchor.h"

#include "norle/protocol/values/shape_hash.h"

namespace norle::protocol {

std::optional<Anchor> Anchor::from_segment(const Segment& segment) {
  if (!segment.id) return std::nullopt;
  Anchor anchor{segment.id->file, segment.id->qualified_path,
                segment.id->kind, segment.body_hash.to_hex(),
                std::nullopt,     protocol::shape_hash(segment).to_hex()};
  if (segment.sig_hash) anchor.sig_hash = segment.sig_hash->to_hex();
  return anchor;
}

std::string Anchor::label() const {
  std::string out;
  out.reserve(file.size() + 2 + symbol.size());
  out += file;
  out += "::";
  out += symbol;
  return out;
}

bool is_decision_path(std::string_view path) {
  return path.starts_with(".norle/decisions/") && path.ends_with(".toml");
}

}  // namespace norle::protocol
