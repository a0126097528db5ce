// The JSON engines of the types of rejection.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/rejection.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(RejectCode);
NORLE_JSON_DEFINE(RejectDetail);
NORLE_JSON_DEFINE(ClashNote);

}  // namespace norle::protocol
