// The JSON engines of the types of redaction.h, compiled here once.
#include "norle/protocol/redaction.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(Redaction);

}  // namespace norle::protocol
