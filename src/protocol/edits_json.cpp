// The JSON engines of the types of edits.h, compiled here once.
#include "norle/protocol/edits.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(FileEdit);
NORLE_JSON_DEFINE(FileMoveEdit);
NORLE_JSON_DEFINE(CarriedDraft);

}  // namespace norle::protocol
