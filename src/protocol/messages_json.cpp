// The JSON engines of the types of messages.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/messages.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(Message);
NORLE_JSON_DEFINE(DependencyNotice);

}  // namespace norle::protocol
