// The JSON engines of the types of stitch.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/stitch.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(StitchOutcome);
NORLE_JSON_DEFINE(BatchStitch);
NORLE_JSON_DEFINE(BatchOutcome);
NORLE_JSON_DEFINE(PromotedStitch);

}  // namespace norle::protocol
