/*
 * Supplies the comparisons for two reply bodies, the error text for a reply of the wrong kind, and
 * the single compiled copy of the replies' JSON code.
 */
#include "norle/protocol/responses/norle_response.h"

#include <cstddef>
#include <string_view>

#include "norle/base/utf8.h"
#include "norle/json/json.h"

namespace norle::protocol {

namespace responses {

bool operator==(const WorkstreamStatus&, const WorkstreamStatus&) = default;

bool operator==(const StatePage& a, const StatePage& b) {
  return a.id == b.id && a.next == b.next && same_files(a.files, b.files);
}

}  // namespace responses

std::string unexpected_reply_text(const NorleResponse& reply) {
  constexpr std::size_t kQuotedChars = 200;
  std::string text;
  text.reserve(128);
  json::to_compact(reply, text);
  // The whole reply is written first, then cut without splitting a UTF-8 character, so the quoted
  // JSON may end midway.
  text.resize(base::utf8_prefix(text, kQuotedChars).size());
  return "unexpected reply from the Norle server: " + text;
}

}  // namespace norle::protocol

namespace norle::protocol {
NORLE_VARIANT_RECORD_DEFINE(NorleResponse);
NORLE_JSON_DEFINE(NorleResponse);
NORLE_JSON_DEFINE(StatusItem);
}  // namespace norle::protocol
