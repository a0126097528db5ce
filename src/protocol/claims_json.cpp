// The JSON engines of the types of claims.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/claims.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(ClaimInfo);
NORLE_JSON_DEFINE(ClaimRefusal);
NORLE_JSON_DEFINE(ClaimConflict);
NORLE_JSON_DEFINE(SymbolOwner);

}  // namespace norle::protocol
