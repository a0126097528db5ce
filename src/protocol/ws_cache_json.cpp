// The JSON engines of the types of ws_cache.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/ws_cache.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(WsCache);

}  // namespace norle::protocol
