// The JSON engines of the types of request_enums.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/requests/request_enums.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(ItemState);
NORLE_JSON_DEFINE(ObjectKindName);

}  // namespace norle::protocol
