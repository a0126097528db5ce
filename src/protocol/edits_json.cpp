// The JSON engines of the types of edits.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/edits.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(FileEdit);
NORLE_JSON_DEFINE(FileMoveEdit);
NORLE_JSON_DEFINE(CarriedDraft);

}  // namespace norle::protocol
