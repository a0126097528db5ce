// The JSON engines of the types of integration_group.h, compiled here once.
#include "norle/protocol/integration_group.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(IntegrationGroup);

}  // namespace norle::protocol
