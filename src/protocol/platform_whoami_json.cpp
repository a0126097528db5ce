// The JSON engines of the types of platform_whoami.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/platform_whoami.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(WhoamiRepoRef);
NORLE_JSON_DEFINE(Whoami);

}  // namespace norle::protocol
