// The JSON engines of the types of group_origin.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/group_origin.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(GroupOrigin);

}  // namespace norle::protocol
