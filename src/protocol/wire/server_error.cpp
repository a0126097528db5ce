/*
 * Composes the display line for a server refusal, adding the error id only when present, and
 * defines the JSON engines.
 */
#include "norle/protocol/wire/server_error.h"

#include "norle/json/json.h"

namespace norle::protocol {

std::string ServerError::display_text() const {
  std::string out = "the Norle server refused: ";
  out += message;
  if (error_id) {
    out += " (error id ";
    out += *error_id;
    out += ')';
  }
  return out;
}

NORLE_JSON_DEFINE(ErrorCode);
NORLE_JSON_DEFINE(ServerError);

}  // namespace norle::protocol
