// The JSON engines of the types of agent_info.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/agent_info.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(AgentInfo);

}  // namespace norle::protocol
