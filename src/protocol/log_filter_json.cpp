// The JSON engines of LogFilter, compiled here once.
#include "norle/protocol/log_filter.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(LogFilter);

}  // namespace norle::protocol
