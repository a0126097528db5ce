// norle-probe oplog: the operation log of a checkout, through the store.
//
//   norle-probe oplog verify <checkout>
//       reads <checkout>/.norle/oplog.jsonl and prints "entries: <n>" and
//       "chain: ok", or "chain: broken at entry <k>" (counted from 1), each
//       followed by a line feed; a log that does not read prints "error"
//       and the exact error text, with exit status 1.
//   norle-probe oplog append <checkout>
//       appends one entry, given on standard input as {"actor", "agent",
//       "session", "action"} ("agent" and "session" may be left out), and
//       prints the entry as its line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "model_commands.h"
#include "norle/base/error.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/oplog.h"
#include "norle/store/objects/repo.h"

namespace norle::probe {

// What `oplog append` reads.
struct OpLogAppend {
  std::string actor;
  std::optional<protocol::AgentInfo> agent;
  std::string session;
  protocol::oplog::Action action;

  friend bool operator==(const OpLogAppend&, const OpLogAppend&) = default;
};

template <std::same_as<OpLogAppend> A>
constexpr auto describe(json::Tag<A>) {
  using namespace json::schema;
  return record<A>("OpLogAppend", req("actor", &A::actor), def("agent", &A::agent),
                   def("session", &A::session), req("action", &A::action));
}
NORLE_JSON_DECLARE(OpLogAppend);

// What `oplog verify` finds: the number of entries and the first entry
// (counted from 0) whose link to the one before does not hold.
struct OpLogCheck {
  std::size_t entries = 0;
  std::optional<std::size_t> broken_at;
};

// The checkout's log read and its chain followed; the reading error of a
// log that does not read.
base::Result<OpLogCheck> check_oplog(const store::Repo& repo);

CommandOutcome oplog_command(Args args, std::string_view input);
int run_oplog(Args args);

}  // namespace norle::probe
