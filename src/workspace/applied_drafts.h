// The draft states this process applied last: the state the draft's
// operations give on its head, by the head and the draft's object id, so
// that the carry that follows an add finds the state the add applied
// instead of applying every operation again. Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "norle/engine/object_store.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::workspace {

class AppliedDrafts {
 public:
  static AppliedDrafts& global();

  // What applying `ops` (of the draft whose object id is `draft`) to `head`
  // gave, while every blob the operations create files from is still sound
  // in `store`; null otherwise, and then the operations are to be applied.
  std::shared_ptr<const protocol::WorkstreamState> find(const protocol::Hash& head,
                                                        const protocol::Hash& draft,
                                                        const std::vector<protocol::Operation>& ops,
                                                        const engine::ObjectStore& store) const;
  // The state remembered under the state id `id`, whatever its head and
  // operations; null when none is.
  std::shared_ptr<const protocol::WorkstreamState> held(const protocol::Hash& id) const;
  void remember(const protocol::Hash& head, const protocol::Hash& draft,
                std::shared_ptr<const protocol::WorkstreamState> state);
  void clear();

  static constexpr std::size_t kKept = 4;

 private:
  struct Entry {
    protocol::Hash head;
    protocol::Hash draft;
    std::shared_ptr<const protocol::WorkstreamState> state;
  };

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;  // the newest first
};

}  // namespace norle::workspace
