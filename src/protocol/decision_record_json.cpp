// The JSON engines of the types of decision_record.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/decision_record.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(DecisionRecord);

}  // namespace norle::protocol
