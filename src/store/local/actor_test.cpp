/*
 * Checks the identity built from the user, agent and model variables, giving each case a run-time
 * context of its own.
 */
#include "norle/store/local/actor.h"

#include <gtest/gtest.h>

#include "norle/config/run_context.h"

namespace norle::store {
namespace {

// With a blank agent name the model "m" is dropped as well and the session falls back to the user
// name. " bot " is trimmed and names both session and agent, with "default" for the missing model.
TEST(ActorTest, AgentAndModelCountOnlyWhenNotBlank) {
  using protocol::AgentInfo;
  const struct {
    config::RtEnv env;
    Actor expected;
  } cases[] = {
      {{{"NORLE_USER", "ann"}}, {"ann", "ann", std::nullopt}},
      {{{"NORLE_USER", "ann"}, {"NORLE_AGENT", "  "}, {"NORLE_AGENT_MODEL", "m"}},
       {"ann", "ann", std::nullopt}},
      {{{"NORLE_USER", "ann"}, {"NORLE_AGENT", " bot "}},
       {"ann", "bot", AgentInfo{"bot", "default"}}},
      {{{"NORLE_USER", "ann"}, {"NORLE_AGENT", "bot"}, {"NORLE_AGENT_MODEL", " m1 "}},
       {"ann", "bot", AgentInfo{"bot", "m1"}}},
      {{{"NORLE_USER", "ann"}, {"NORLE_AGENT", "bot"}, {"NORLE_AGENT_MODEL", " "}},
       {"ann", "bot", AgentInfo{"bot", "default"}}},
  };
  for (const auto& c : cases) {
    // Held in a variable because from_env() has to run while the guard is alive.
    const config::RtGuard guard =
        config::rt_enter(std::make_shared<config::RtContext>("actor-test", c.env));
    const Actor actor = Actor::from_env();
    EXPECT_EQ(actor, c.expected) << actor.user << " " << actor.session;
  }
}

}  // namespace
}  // namespace norle::store
