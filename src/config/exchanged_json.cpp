// The JSON engines of the types of exchanged.h, compiled here once.
#include "norle/config/exchanged.h"
#include "norle/json/json.h"

namespace norle::config {

NORLE_JSON_DEFINE(Exchanged);

}  // namespace norle::config
