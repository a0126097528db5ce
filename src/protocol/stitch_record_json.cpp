// The JSON engines of the types of stitch_record.h, compiled here once.
#include "norle/protocol/stitch_record.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(StitchRecord);

}  // namespace norle::protocol
