// The JSON engines of the types of suggestion.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/suggestion.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(SuggestionState);
NORLE_JSON_DEFINE(Suggestion);
NORLE_JSON_DEFINE(SuggestionRecord);

}  // namespace norle::protocol
