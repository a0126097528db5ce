// The JSON engines of the types of workstream_info.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/workstream_info.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(OwnershipMode);
NORLE_JSON_DEFINE(InheritMode);
NORLE_JSON_DEFINE(WorkstreamSettings);
NORLE_JSON_DEFINE(WorkstreamSettingsPatch);
NORLE_JSON_DEFINE(WorkstreamInfo);

}  // namespace norle::protocol
