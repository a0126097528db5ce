// Every described type, by the name the probe knows it by: the parts in
// order.
#include <vector>

#include "probe.h"
#include "registry_parts.h"

namespace norle::probe {

std::span<const Entry> entries() {
  static const std::vector<Entry> all = [] {
    std::vector<Entry> out;
    for (std::span<const Entry> part :
         {registry_states(), registry_local_store(), registry_workstreams(), registry_reviews(),
          registry_requests(), registry_responses()})
      out.insert(out.end(), part.begin(), part.end());
    return out;
  }();
  return all;
}

}  // namespace norle::probe
