// Gathering requests into one batch without sending any twice.
#pragma once

#include <vector>

#include "norle/protocol/requests/norle_request.h"

namespace norle::protocol {

// Appends to `batch`, in queue order, each request of `queued` that equals
// no request already in the batch, those appended before it included.
void append_new_requests(std::vector<NorleRequest>& batch, std::vector<NorleRequest>&& queued);

}  // namespace norle::protocol
