/*
 * Lists the symbols of `after` whose signature hash is new or differs from the one under the same
 * file key in `before`, sorted and without duplicates. Symbols that are gone, or have no signature
 * now, are not listed.
 */
#include <map>
#include <set>

#include "norle/engine/carry_changes.h"

namespace norle::engine {

using protocol::Segment;
using protocol::SymbolId;

std::vector<SymbolId> signature_changes(const protocol::WorkstreamState& after,
                                        const protocol::WorkstreamState& before) {
  std::set<SymbolId> changed;
  for (const auto& [key, file] : after.files) {
    // The earlier signature of each id (its first segment in pre-order).
    std::map<const SymbolId*, const std::optional<protocol::Hash>*,
             decltype([](const SymbolId* a, const SymbolId* b) { return *a < *b; })>
        earlier;
    if (const auto old = before.files.find(key); old != before.files.end()) {
      for (const Segment& top : old->second->segments) {
        top.walk([&](const Segment& s) {
          // The map points into `before` and compares the ids themselves, so nothing is copied.
          if (s.id) earlier.emplace(&*s.id, &s.sig_hash);
        });
      }
    }
    for (const Segment& top : file->segments) {
      top.walk([&](const Segment& s) {
        if (!s.id || !s.sig_hash) return;
        const auto was = earlier.find(&*s.id);
        // A symbol that had no signature earlier counts as changed, as does each signed symbol of
        // a file with a new key.
        if (was == earlier.end() || *was->second != s.sig_hash) changed.insert(*s.id);
      });
    }
  }
  return {changed.begin(), changed.end()};
}

}  // namespace norle::engine
