/*
 * Starts a draft on a base head, stamped with the current time, and defines the drafts' JSON
 * engines.
 */
#include "norle/protocol/states/draft.h"

#include "norle/json/json.h"

namespace norle::protocol {

Draft Draft::create(const Hash& base_head) {
  Draft draft;
  draft.base_head = base_head;
  draft.updated_at = base::Timestamp::now();
  return draft;
}

NORLE_JSON_DEFINE(SeenVersion);
NORLE_JSON_DEFINE(Awaiting);
NORLE_JSON_DEFINE(Draft);

}  // namespace norle::protocol
