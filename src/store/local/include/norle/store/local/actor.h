// The identity on whose behalf repository operations run and operation-log
// entries are written.
#pragma once

#include <optional>
#include <string>

#include "norle/protocol/records/agent_info.h"

namespace norle::store {

struct Actor {
  std::string user;
  // The session's name.
  std::string session;
  // Present only when an agent acts for the user.
  std::optional<protocol::AgentInfo> agent;

  // This process's identity, read afresh from the run-time context: the
  // user name, the session name, and the agent named by NORLE_AGENT with
  // the model of NORLE_AGENT_MODEL, "default" without one (each trimmed;
  // blank counts as unset). Cannot fail.
  static Actor from_env();

  friend bool operator==(const Actor&, const Actor&) = default;
};

}  // namespace norle::store
