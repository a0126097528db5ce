// The JSON engines of the types of operation.h, compiled here once.
#include "norle/protocol/operation.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(Operation);

}  // namespace norle::protocol
