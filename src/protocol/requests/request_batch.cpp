/*
 * Merges queued requests into a batch, keeping their order and leaving out those equal to one
 * already there.
 */
#include "norle/protocol/requests/request_batch.h"

#include <algorithm>
#include <utility>

namespace norle::protocol {

void append_new_requests(std::vector<NorleRequest>& batch, std::vector<NorleRequest>&& queued) {
  for (NorleRequest& r : queued) {
    // The search includes requests appended earlier in this loop, so repeats within the queue are
    // dropped too.
    if (std::find(batch.begin(), batch.end(), r) == batch.end()) batch.push_back(std::move(r));
  }
}

}  // namespace norle::protocol
