// The JSON engines of LogFilter, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/log_filter.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(LogFilter);

}  // namespace norle::protocol
