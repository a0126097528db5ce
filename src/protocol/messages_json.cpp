// The JSON engines of the types of messages.h, compiled here once.
#include "norle/protocol/messages.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(Message);
NORLE_JSON_DEFINE(DependencyNotice);

}  // namespace norle::protocol
