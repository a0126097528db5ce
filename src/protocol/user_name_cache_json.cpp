// The JSON engines of the types of user_name_cache.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/user_name_cache.h"

namespace norle::protocol::names {

NORLE_JSON_DEFINE(Cache);

}  // namespace norle::protocol::names
