// The JSON engines of the types of origin.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/origin.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(Origin);

}  // namespace norle::protocol
