// Change-request ids, derived from content so that one conflict has one id
// on every device and in every run.
#include <string>

#include "norle/engine/carry_changes.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {
namespace {

using protocol::SymbolVersion;

// The length is given explicitly because the leading null byte would otherwise end the string at
// once. The marker keeps a side without text apart from one whose text is empty.
constexpr std::string_view kAbsentText{"\0absent", 7};

// Adds the parts both kinds of id share and finishes `hasher`, so a caller must write its own
// parts first.
base::Uuid finish_id(protocol::ContentHasher& hasher, const protocol::SymbolId& symbol,
                     const SymbolVersion& base, const SymbolVersion& this_side,
                     const SymbolVersion& other_side) {
  protocol::hash_write_prefixed(hasher, symbol.label());
  protocol::hash_write_prefixed(hasher, protocol::name(symbol.kind));
  // The order is part of the id: swapping this side and the other side generally gives a different
  // one, so callers must agree on which is which.
  for (const SymbolVersion* side : {&base, &this_side, &other_side}) {
    protocol::hash_write_prefixed(hasher, side->text ? std::string_view(*side->text) : kAbsentText);
  }
  const protocol::Hash digest = protocol::hash_finish(hasher);
  // The id is made from the first 16 bytes of the digest.
  return base::Uuid::from_hash_bytes(std::span<const std::uint8_t, 16>(digest.bytes.data(), 16));
}

}  // namespace

base::Uuid change_request_id(const protocol::SymbolId& symbol, const SymbolVersion& base,
                             const SymbolVersion& this_side, const SymbolVersion& other_side) {
  // The tag differs from the server one, so equal inputs do not share an id across the two
  // functions. Changing it would change every id made here.
  protocol::ContentHasher hasher = protocol::tagged_hasher("norle/change-request/v1");
  return finish_id(hasher, symbol, base, this_side, other_side);
}

base::Uuid server_change_request_id(std::string_view workstream, const protocol::SymbolId& symbol,
                                    const SymbolVersion& base, const SymbolVersion& this_side,
                                    const SymbolVersion& other_side) {
  protocol::ContentHasher hasher = protocol::tagged_hasher("norle/server-change-request/v1");
  // Written before the shared parts, so the same conflict in two workstreams gets two ids.
  protocol::hash_write_prefixed(hasher, workstream);
  return finish_id(hasher, symbol, base, this_side, other_side);
}

}  // namespace norle::engine
