// The JSON engines of the types of operation.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/operation.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(Operation);

}  // namespace norle::protocol
