// The JSON engines of the types of watcher_response.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/wire/watcher_response.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(CoordinationSuggestion);
NORLE_JSON_DEFINE(CoordinationResponse);
NORLE_JSON_DEFINE(PredictionResult);
NORLE_JSON_DEFINE(CursorInfo);
NORLE_JSON_DEFINE(HeatmapData);
NORLE_JSON_DEFINE(WatcherResponse);

}  // namespace norle::protocol
