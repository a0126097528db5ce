/*
 * Builds the acting identity from the run-time configuration, with an agent and its model only
 * when an agent name is set.
 */
#include "norle/store/local/actor.h"

#include "norle/config/defaults.h"
#include "norle/config/settings.h"

namespace norle::store {

Actor Actor::from_env() {
  Actor actor{config::user_name(), config::agent_slug(), std::nullopt};
  if (std::optional<std::string> name = config::agent_name()) {
    actor.agent = protocol::AgentInfo{
        std::move(*name), config::agent_model().value_or(std::string(config::kDefaultAgentModel))};
  }
  return actor;
}

}  // namespace norle::store
