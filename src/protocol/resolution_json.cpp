// The JSON engines of the types of resolution.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/resolution.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(PointChoice);
NORLE_JSON_DEFINE(ResolutionPointState);
NORLE_JSON_DEFINE(ResolutionPoint);
NORLE_JSON_DEFINE(Resolution);

}  // namespace norle::protocol
