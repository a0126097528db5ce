/*
 * Builds the text shown for a refusal, adding the error id in parentheses when there is one.
 */
#include "norle/protocol/server_error.h"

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

}  // namespace norle::protocol
