// The JSON engines of the types of segment_json.h, compiled here once.
#include "norle/protocol/segment_json.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(SegmentKind);
NORLE_JSON_DEFINE(Segment);

}  // namespace norle::protocol
