// The JSON engines of the types of state_json.h, compiled here once.
#include "norle/protocol/state_json.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(WorkstreamState);
NORLE_JSON_DEFINE(StateManifest);

}  // namespace norle::protocol
