// The small texts and ids that notices show for suggestions and change
// requests.
#pragma once

#include <string>
#include <string_view>

#include "norle/base/uuid.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/suggestion.h"

namespace norle::store {

// "pending", "accepted", "rejected (<reason>)" or "stale (the symbol
// changed; carry it forward and stitch again)".
std::string suggestion_state_text(const protocol::SuggestionState& state);

// The id of the integration group of `origin` in ws, the same for the same
// two: the first 16 bytes of the BLAKE3 hash of "<ws>\n" and the origin's
// compact JSON, marked as a version 4 UUID of the RFC 4122 variant.
base::Uuid integration_group_id(std::string_view ws, const protocol::ChangeRequestOrigin& origin);

}  // namespace norle::store
