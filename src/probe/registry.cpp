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
         {registry_part_one(), registry_part_two(), registry_part_three(), registry_part_four(),
          registry_part_five()})
      out.insert(out.end(), part.begin(), part.end());
    return out;
  }();
  return all;
}

}  // namespace norle::probe
