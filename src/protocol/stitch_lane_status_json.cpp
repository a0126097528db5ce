// The JSON engines of the types of stitch_lane_status.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/stitch_lane_status.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(StitchLaneStatus);

}  // namespace norle::protocol
