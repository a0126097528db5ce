// The entries of the Norle server's history log as its log replies carry
// them: each entry chained to the one before it by id, and numbered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "norle/base/time.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/actions/action.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// One entry: who did what, when. Never read or written on its own, only
// inside a LogRecord.
struct OpLogEntry {
  Hash id;
  std::optional<Hash> prev;  // none for the first entry
  std::string actor;
  std::optional<AgentInfo> agent;  // the agent that acted for the actor
  Action action;
  base::Timestamp at;
  std::optional<std::string> via;  // how the action was made, when recorded

  friend bool operator==(const OpLogEntry&, const OpLogEntry&) = default;
};

template <std::same_as<OpLogEntry> E>
constexpr auto describe(json::Tag<E>) {
  using namespace json::schema;
  return record<E>("OpLogEntry", req("id", &E::id), def("prev", &E::prev), req("actor", &E::actor),
                   def("agent", &E::agent), req("action", &E::action), req("at", &E::at),
                   def("via", &E::via).omit_if_none());
}
NORLE_JSON_DECLARE(OpLogEntry);

// An entry with its sequence number; the entry's keys stand beside "seq"
// in one object (no array form). "seq" is checked before the entry.
struct LogRecord {
  std::uint64_t seq = 0;
  OpLogEntry entry;

  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

template <std::same_as<LogRecord> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return record<R>("LogRecord", req("seq", &R::seq), flatten("entry", &R::entry));
}
NORLE_JSON_DECLARE(LogRecord);

}  // namespace norle::protocol
