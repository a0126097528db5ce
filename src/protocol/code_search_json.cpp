// The JSON engines of the types of code_search.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/code_search.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(CodeHitStitch);
NORLE_JSON_DEFINE(CodeHit);

}  // namespace norle::protocol
