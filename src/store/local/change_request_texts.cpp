/*
 * Words a suggestion's state for display and derives a repeatable id for an integration group from
 * its workstream and origin.
 */
#include "norle/store/local/change_request_texts.h"

#include <cstdint>
#include <span>

#include "norle/json/json.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::store {

std::string suggestion_state_text(const protocol::SuggestionState& state) {
  using S = protocol::SuggestionState;
  if (std::holds_alternative<S::Pending>(state.v)) return "pending";
  if (std::holds_alternative<S::Accepted>(state.v)) return "accepted";
  if (const auto* rejected = std::get_if<S::Rejected>(&state.v))
    return "rejected (" + rejected->reason + ")";
  return "stale (the symbol changed; carry it forward and stitch again)";
}

// The same name and the same origin give the same id, so the compact JSON form must stay stable.
base::Uuid integration_group_id(std::string_view ws, const protocol::ChangeRequestOrigin& origin) {
  std::string text(ws);
  // Keeps the name apart from the JSON after it.
  text += '\n';
  json::to_compact(origin, text);
  const protocol::Hash hash = protocol::hash_bytes(text);
  // Uses the first 16 bytes of the hash, marked as UUID version 4.
  return base::Uuid::from_hash_bytes(std::span<const std::uint8_t, 16>(hash.bytes.data(), 16), 4);
}

}  // namespace norle::store
