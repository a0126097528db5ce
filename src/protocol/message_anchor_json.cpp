// The JSON engines of the types of message_anchor.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/message_anchor.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(MessageAnchor);

}  // namespace norle::protocol
