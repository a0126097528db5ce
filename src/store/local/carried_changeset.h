// The changeset of a change carried onto another head.
#pragma once

#include <vector>

#include "norle/protocol/states/changeset.h"

namespace norle::store {

// `from` with other operations against `base_head`: its change_id,
// created_at, author, agent, intent and why kept, its id computed anew.
inline protocol::Changeset carried_changeset(const protocol::Changeset& from,
                                             const protocol::Hash& base_head,
                                             std::vector<protocol::Operation> ops) {
  return protocol::Changeset::create({.change_id = from.change_id,
                                      .base_head = base_head,
                                      .author = from.author,
                                      .agent = from.agent,
                                      .intent = from.intent,
                                      .why = from.why,
                                      .created_at = from.created_at,
                                      .ops = std::move(ops)});
}

}  // namespace norle::store
