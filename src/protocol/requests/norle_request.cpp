/*
 * Gives the equality of WorkstreamStatus and the record and JSON definitions of NorleRequest their
 * single place of compilation.
 */
#include "norle/protocol/requests/norle_request.h"

#include "norle/json/json.h"

namespace norle::protocol::requests {

// Compares the requests nested in `also` as well, so it recurses through NorleRequest.
bool operator==(const WorkstreamStatus&, const WorkstreamStatus&) = default;

}  // namespace norle::protocol::requests

namespace norle::protocol {
NORLE_VARIANT_RECORD_DEFINE(NorleRequest);
NORLE_JSON_DEFINE(NorleRequest);
}  // namespace norle::protocol
