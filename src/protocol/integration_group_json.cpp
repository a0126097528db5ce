// The JSON engines of the types of integration_group.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/integration_group.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(IntegrationGroup);

}  // namespace norle::protocol
