/*
 * Starts a draft on a given head, stamped with the current time.
 */
#include "norle/protocol/draft.h"

namespace norle::protocol {

Draft Draft::create(const Hash& base_head) {
  Draft draft;
  draft.base_head = base_head;
  draft.updated_at = base::Timestamp::now();
  return draft;
}

}  // namespace norle::protocol
