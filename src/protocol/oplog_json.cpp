// The JSON engines of the types of oplog.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/oplog.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(DraftVia);

}  // namespace norle::protocol

namespace norle::protocol::oplog {

NORLE_JSON_DEFINE(Action);
NORLE_JSON_DEFINE(OpLogEntry);

}  // namespace norle::protocol::oplog
