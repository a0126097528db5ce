// The JSON engines of the types of log_entry.h and action.h, compiled here
// once.
#include "norle/json/json.h"
#include "norle/protocol/log_entry.h"

namespace norle::protocol {

NORLE_VARIANT_RECORD_DEFINE(Action);
NORLE_JSON_DEFINE(Action);
NORLE_JSON_DEFINE(OpLogEntry);
NORLE_JSON_DEFINE(LogRecord);

}  // namespace norle::protocol
