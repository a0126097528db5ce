// The JSON engines of the types of workstream_meta.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/workstream_meta.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(Settings);
NORLE_JSON_DEFINE(WorkstreamMeta);

}  // namespace norle::protocol

namespace norle::protocol::local {

NORLE_JSON_DEFINE(NorledEntry);

}  // namespace norle::protocol::local
