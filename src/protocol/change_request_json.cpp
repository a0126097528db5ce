// The JSON engines of the types of change_request.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/change_request.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(ResolutionChoice);
NORLE_JSON_DEFINE(ChangeRequestState);
NORLE_JSON_DEFINE(ChangeRequestOrigin);
NORLE_JSON_DEFINE(ChangeRequest);
NORLE_JSON_DEFINE(ChangeRequestRecord);

}  // namespace norle::protocol
