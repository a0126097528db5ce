// The JSON engines of the types of redaction.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/redaction.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(Redaction);

}  // namespace norle::protocol
