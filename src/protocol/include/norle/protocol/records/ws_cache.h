// WsCache: what the server cache keeps of one workstream: the server's
// last description of it, the history brought in and the head it was
// brought in up to.
//
// JSON form, written pretty in its cache file: {"info", "synced_head",
// "history", "base"}, absent values as null except "base", left out when
// absent. Every key may be missing ({} is the empty cache); "history" null
// is refused.
#pragma once

#include <optional>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct WsCache {
  std::optional<WorkstreamInfo> info;
  // The head up to which history, changesets, states and blobs were last
  // brought in; none before the first complete sync.
  std::optional<Hash> synced_head;
  std::vector<NorledEntry> history;  // oldest first, from `base` when there is one
  // Where the history starts when it does not start at the beginning.
  std::optional<Hash> base;

  friend bool operator==(const WsCache&, const WsCache&) = default;
};

template <std::same_as<WsCache> C>
constexpr auto describe(json::Tag<C>) {
  using namespace json::schema;
  return record<C>("WsCache", def("info", &C::info), def("synced_head", &C::synced_head),
                   def("history", &C::history), def("base", &C::base).omit_if_none());
}
NORLE_JSON_DECLARE(WsCache);

}  // namespace norle::protocol
