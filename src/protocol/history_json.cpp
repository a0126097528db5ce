// The JSON engines of the types of history.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/history.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(NorleKind);
NORLE_JSON_DEFINE(NorleSource);
NORLE_JSON_DEFINE(NorledEntry);
NORLE_JSON_DEFINE(NorledChange);
NORLE_JSON_DEFINE(HistoryItem);
NORLE_JSON_DEFINE(WorkstreamSummary);
NORLE_JSON_DEFINE(PromotionRecord);

}  // namespace norle::protocol
