// The JSON engines of the types of origin.h, compiled here once.
#include "norle/protocol/origin.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(Origin);

}  // namespace norle::protocol
