// The server envelope: replies and events, the one-key object, positions
// on reply errors only, and the id of a reply whose body does not read.
#include "norle/protocol/wire/norle_server_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

using envelopes::Event;
using envelopes::Reply;

// The cases that expect this value differ in form but carry the same reply: id 7 with an ok
// response.
const NorleServerMessage kOkReply{Reply{7, NorleResponse{responses::Ok{}}}};

// Accepted forms include keys in either order, spaces between tokens, an extra key with a nested
// value, and an array that holds the id and then the response. The last event has an unlisted type
// and a "rev" that is no number, yet it reads as Unknown: an event type that is not known is no
// error.
TEST(NorleServerMessageTest, RepliesAndEventsRead) {
  struct Case {
    std::string_view text;
    NorleServerMessage want;
  };
  const std::vector<Case> cases = {
      {R"({"Norle":{"id":7,"response":{"type":"ok"}}})", kOkReply},
      {" {\"Norle\" : {\"response\":{\"type\":\"ok\"},\"id\":7}}\n", kOkReply},
      {R"({"Norle":{"id":7,"extra":[1,{"x":null}],"response":{"type":"ok"}}})", kOkReply},
      {R"({"Norle":[7,{"type":"ok"}]})", kOkReply},
      {R"({"NorleEvent":{"type":"draft_carried","workstream":"main","rev":4,"device":"laptop"}})",
       NorleServerMessage{Event{NorleEvent{events::DraftCarried{"main", 4, "laptop"}}}}},
      {R"({"NorleEvent":{"rev":"x","type":"later_event"}})",
       NorleServerMessage{Event{NorleEvent{events::Unknown{}}}}},
  };
  for (const Case& c : cases) {
    auto got = json::from_text<NorleServerMessage>(c.text);
    // A failed read ends the test here, since the next line dereferences the result.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Errors are compared as whole texts, so both wording and column are fixed. Columns count from 1
// and stand at the last character taken in: in {"Norle":{"id":1}} the missing response is reported
// at column 17, the brace that closes the body, and a repeated "id" is reported at column 21, the
// quote that ends the second key.
TEST(NorleServerMessageTest, Refusals) {
  const std::string reply_errors[][2] = {
      {R"({"Norle":{"id":1,"response":{"type":1}}})",
       at_column("invalid type: integer `1`, expected variant identifier", 37)},
      {R"({"Norle":{"id":-1,"response":{"type":"ok"}}})",
       at_column("invalid value: integer `-1`, expected u64", 17)},
      {R"({"Norle":{"id":1.0,"response":{"type":"ok"}}})",
       at_column("invalid type: floating point `1.0`, expected u64", 18)},
      {R"({"Norle":{"id":1}})", at_column("missing field `response`", 17)},
      {R"({"Norle":{"response":{"type":"ok"}}})", at_column("missing field `id`", 35)},
      {R"({"Norle":{"id":1,"id":2}})", at_column("duplicate field `id`", 21)},
      {R"({"Norle":[1]})",
       at_column(
           "invalid length 1, expected struct variant NorleServerMessage::Norle with 2 elements",
           12)},
      {R"({"Norle":[1,{"type":"ok"},3]})", at_column("trailing characters", 27)},
      {R"({"Norle":1})",
       at_column("invalid type: integer `1`, expected struct variant NorleServerMessage::Norle",
                 10)},
      {R"({"norle":{}})",
       at_column("unknown variant `norle`, expected `Norle` or `NorleEvent`", 8)},
      {R"({"Norle":{"id":1,"response":{"type":"ok"}},"NorleEvent":{"type":"x"}})",
       at_column("expected value", 43)},
      {R"({"Norle":{"id":1,"response":{"type":"ok"}}}{})", at_column("trailing characters", 44)},
      {R"({"Norle":{"id":1,"response":{"type":"ok"}})",
       at_column("EOF while parsing an object", 42)},
      {"", "EOF while parsing a value at line 1 column 0"},
      // The event's tag is read from the text, its body from the buffered
      // object, whose errors have no position.
      {R"({"NorleEvent":{"rev":1}})", at_column("missing field `type`", 23)},
      {R"({"NorleEvent":{"type":"draft_carried","workstream":"main","rev":4}})",
       "missing field `device`"},
      {R"({"NorleEvent":{"type":"draft_carried","workstream":"main","rev":-1,"device":"d"}})",
       "invalid value: integer `-1`, expected u64"},
      {R"("Norle")", "invalid type: unit variant, expected struct variant"},
      {R"("NorleEvent")", "invalid type: unit variant, expected newtype variant"},
  };
  for (const auto& [text, error] : reply_errors)
    EXPECT_EQ(outcome_on<NorleServerMessage>("text", text), error) << text;
}

// A reply that does not read still names the request it answers when its
// id reads, so that request can fail at once.
TEST(NorleServerMessageTest, ReplyIdSurvivesABadBody) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> id;
  };
  // In the first four cases the id-only read succeeds where the full read failed. With id 6, the
  // full read stops at the bad response before it reaches the id, while the id-only read skips the
  // response and goes on. The rest yield no id, either because the id-only read meets the same
  // fault (a negative or repeated id, a second top-level key, text that ends early) or because the
  // envelope is not "Norle".
  const std::vector<Case> cases = {
      {R"({"Norle":{"id":5,"response":{"type":"no_such_reply"}}})", 5},
      {R"({"Norle":{"response":{"type":1},"id":6}})", 6},
      {R"({"Norle":{"id":7}})", 7},
      {R"({"Norle":{"id":18446744073709551615,"response":{"type":"capabilities","features":1}}})",
       18446744073709551615ull},
      {R"({"Norle":{"id":-1,"response":{"type":"ok"}}})", std::nullopt},
      {R"({"Norle":{"id":1,"id":2,"response":1}})", std::nullopt},
      {R"({"Norle":{"id":8,"response":{"type":"ok"}},"x":1})", std::nullopt},
      {R"({"Norle":{"id":9,"response":{"type":)", std::nullopt},
      {R"({"NorleEvent":{"type":"draft_carried"}})", std::nullopt},
      {R"({"Error":"unreadable"})", std::nullopt},
  };
  for (const Case& c : cases) {
    const ServerMessageReading reading = read_server_message(c.text);
    // Each text has to fail the full read, as read_server_message looks for a separate id only
    // after such a failure.
    ASSERT_FALSE(reading.message.ok()) << c.text;
    EXPECT_EQ(reading.reply_id, c.id) << c.text << ": " << reading.message.error().to_string();
  }
  // When the full read succeeds, reply_id stays empty even though the text has id 7: the message
  // itself carries it.
  const ServerMessageReading good =
      read_server_message(R"({"Norle":{"id":7,"response":{"type":"ok"}}})");
  ASSERT_TRUE(good.message.ok()) << good.message.error().to_string();
  EXPECT_EQ(*good.message, kOkReply);
  EXPECT_EQ(good.reply_id, std::nullopt);
}

}  // namespace
}  // namespace norle::protocol::testing
