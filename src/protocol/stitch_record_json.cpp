// The JSON engines of the types of stitch_record.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/stitch_record.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(StitchRecord);

}  // namespace norle::protocol
