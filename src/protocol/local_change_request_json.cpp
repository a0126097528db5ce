// The JSON engines of the types of local_change_request.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/local_change_request.h"

namespace norle::protocol::local {

NORLE_JSON_DEFINE(ChangeRequestRecord);

}  // namespace norle::protocol::local
