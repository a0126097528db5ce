// The JSON engines of the types of carry.h, compiled here once.
#include "norle/engine/carry.h"
#include "norle/json/json.h"

namespace norle::engine {

NORLE_JSON_DEFINE(CarryConflictReason);
NORLE_JSON_DEFINE(CarrySettledReason);
NORLE_JSON_DEFINE(ConflictNote);
NORLE_JSON_DEFINE(SettledNote);
NORLE_JSON_DEFINE(CarryOutcome);

}  // namespace norle::engine
