#include "norle/protocol/wire/norle_server_message.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(NorleServerMessage);

namespace {

// A reply envelope read for its "id" alone: the body's other keys are
// skipped unread, so a reply whose response does not read still yields it.
struct IdOnly {
  std::uint64_t id = 0;
};
struct ReplyId {
  std::variant<IdOnly> v;
};

constexpr auto describe(json::Tag<ReplyId>) {
  using namespace json::schema;
  return external<ReplyId>("NorleServerMessage",
                           alt<IdOnly>("Norle", "Norle", req("id", &IdOnly::id)));
}

}  // namespace

ServerMessageReading read_server_message(std::string_view text) {
  ServerMessageReading out{json::from_text<NorleServerMessage>(text), std::nullopt};
  if (out.message.ok()) return out;
  if (auto id = json::from_text<ReplyId>(text); id.ok()) out.reply_id = std::get<0>(id->v).id;
  return out;
}

}  // namespace norle::protocol
