/*
 * Words a suggestion's state for a reader, and derives a repeatable id from a workstream name and
 * a change request's origin.
 */
#include "norle/store/change_request_texts.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "norle/json/json.h"
#include "norle/protocol/content_hash.h"

namespace norle::store {

std::string suggestion_state_text(const protocol::SuggestionState& state) {
  using S = protocol::SuggestionState;
  if (std::holds_alternative<S::Pending>(state.v)) return "pending";
  if (std::holds_alternative<S::Accepted>(state.v)) return "accepted";
  if (const auto* rejected = std::get_if<S::Rejected>(&state.v))
    return "rejected (" + rejected->reason + ")";
  return "stale (the symbol changed; carry it forward and stitch again)";
}

base::Uuid integration_group_id(std::string_view ws, const protocol::ChangeRequestOrigin& origin) {
  // The same workstream and origin give the same id each time, since only these two are hashed.
  std::string text(ws);
  text += '\n';
  json::to_compact(origin, text);
  const protocol::Hash hash = protocol::hash_bytes(text);
  std::array<std::uint8_t, 16> bytes;
  std::copy_n(hash.bytes.begin(), bytes.size(), bytes.begin());
  // Marks the bytes as a version 4, RFC variant UUID: 0xff becomes 0x4f here and 0xbf in byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return base::Uuid(bytes);
}

}  // namespace norle::store
