// The JSON engines of NorleEvent, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/events/norle_event.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(NorleEvent);

}  // namespace norle::protocol
