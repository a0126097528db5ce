// Capability, message, search and carried-draft requests, with the free
// "meta" of a saved draft.
#include <gtest/gtest.h>

#include "norle/protocol/requests/norle_request.h"
#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace request_messages_test {

using namespace requests;

// Tail of the refusal for an unknown symbol kind: the SearchCode test puts "unknown variant
// `func`, " in front of it. Order, backticks and commas are part of the expected text, so a kind
// added, renamed or moved in the reader's list has to change here in the same place.
const std::string kAllKinds =
    "expected one of `function`, `method`, `class`, `struct`, `enum`, `union`, `trait`, "
    "`interface`, `impl`, `type_alias`, `module`, `namespace`, `const`, `static`, `variable`, "
    "`field`, `property`, `constructor`, `macro`, `import`, `selector`, `at_rule`, `statement`, "
    "`trivia`, `file`";

// Left open on purpose, with no closing brace, so that a case can end it with "}" or append more
// fields first. The bare # is a placeholder for a whole JSON string, quotes included, and is not
// valid JSON until it is replaced; text handed straight to json::from_text therefore goes through
// filled() first. The prefix holds only the required fields, so force, ops and meta take their
// defaults unless a case adds them.
const std::string kDraft =
    R"({"type":"save_draft","workstream":"w","device":"d","base_rev":0,"base_head":#)";

// A request can be written as an object with a "type" key or as an array whose first element is
// the type and whose other elements are the fields in declaration order. Both spellings are
// checked against the same struct value.
TEST(MessageRequestsTest, CapabilitiesAndMessages) {
  expect_reads(R"({"type":"capabilities"})", NorleRequest{Capabilities{}});
  // The bare tag is enough here because each of the three flags has a default. A request with a
  // required field refuses the same form, as ["send_message"] does below.
  expect_reads(R"(["capabilities"])", NorleRequest{Capabilities{}});
  expect_reads(
      R"({"type":"capabilities","parts":true,"unavailable":true,"resolution_points":true})",
      NorleRequest{Capabilities{true, true, true}});
  // An empty recipient list is accepted, while leaving "to" out is refused below: the field must
  // be present but need not hold anything.
  expect_reads(R"({"type":"send_message","to":[],"body":"hi"})",
               NorleRequest{SendMessage{{}, "hi", {}, {}}});
  // An empty object for "about" gives an anchor that is present with nothing set, which differs
  // from no anchor at all. The @ stands for the quoted text of kUuid.
  expect_reads(R"({"type":"send_message","to":["bo"],"body":"hi","about":{},"reply_to":@})",
               NorleRequest{SendMessage{{"bo"}, "hi", MessageAnchor{}, kUuid}});
  // The anchor is itself read by position: null holds the third place so that the hash lands in
  // the fourth, and the missing fifth element takes its default, as does the reply id after the
  // anchor.
  expect_reads(
      R"(["send_message",["bo"],"hi",["w","a.rs",null,#]])",
      NorleRequest{SendMessage{{"bo"}, "hi", MessageAnchor{"w", "a.rs", {}, kHash, {}}, {}}});
  expect_reads(R"({"type":"list_messages"})", NorleRequest{ListMessages{}});
  expect_reads(R"({"type":"mark_messages_read"})", NorleRequest{MarkMessagesRead{}});
  // Ids and the "all" flag are accepted together; reading does not treat them as exclusive.
  expect_reads(R"(["mark_messages_read",[@],true])", NorleRequest{MarkMessagesRead{{kUuid}, true}});
  expect_reads(R"({"type":"user_names","ids":[]})", NorleRequest{UserNames{}});
  // Kept out of the table below because only the start of this message is compared; the detail
  // after the colon is left free.
  auto bad_reply =
      json::from_text<NorleRequest>(R"({"type":"send_message","to":[],"body":"b","reply_to":"x"})");
  // Has to stop the test on success, since the next line takes the error out of the result.
  ASSERT_FALSE(bad_reply.ok());
  EXPECT_TRUE(bad_reply.error().to_string().starts_with("UUID parsing failed: "))
      << bad_reply.error().to_string();
  // A row with three strings gives two outcomes for one input, because the two ways of reading
  // word an overlong array differently. Lengths leave out the tag: four flags after "capabilities"
  // count as 4 against 3. With several required fields missing the first declared is named, so a
  // send_message without "to" and "body" reports `to`. Null does not stand for the default of a
  // boolean or a list; it is a type error.
  expect_refusals({
      {R"({"type":"capabilities","parts":1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["capabilities",true,true,true,true])",
       "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
      {R"({"type":"send_message","body":"hi"})", "missing field `to`"},
      {R"({"type":"send_message"})", "missing field `to`"},
      {R"(["send_message"])",
       "invalid length 0, expected struct variant NorleRequest::SendMessage with 4 elements"},
      {R"(["send_message",[]])",
       "invalid length 1, expected struct variant NorleRequest::SendMessage with 4 elements"},
      {R"({"type":"send_message","to":[],"body":"b","about":5})",
       "invalid type: integer `5`, expected struct MessageAnchor"},
      {R"({"type":"send_message","to":[],"body":"b","about":[null,null,null,null,null,null]})",
       "invalid length 6, expected 5 elements in sequence",
       "invalid length 6, expected fewer elements in array"},
      {R"({"type":"list_messages","unread":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"list_messages","limit":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"type":"mark_messages_read","ids":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"mark_messages_read","ids":[5]})",
       "invalid type: integer `5`, expected a UUID string"},
      {R"({"type":"user_names","ids":null})", "invalid type: null, expected a sequence"},
      {R"(["user_names"])",
       "invalid length 0, expected struct variant NorleRequest::UserNames with 1 element"},
  });
}

// Only the query is required. The workstream is declared before it, which decides how short arrays
// are read and reported.
TEST(MessageRequestsTest, SearchCode) {
  expect_reads(R"({"type":"search_code","query":"q"})",
               NorleRequest{SearchCode{{}, "q", {}, {}, {}}});
  // 4294967295 is the largest u32, and the refusals below try the next number. A kind may be a
  // plain string or a map with one key and a null value, and both spellings may be mixed in one
  // list.
  expect_reads(
      R"({"type":"search_code","query":"q","limit":4294967295,"kinds":["function",{"class":null},"file"]})",
      NorleRequest{SearchCode{
          {}, "q", 4294967295u, {}, {SymbolKind::Function, SymbolKind::Class, SymbolKind::File}}});
  // The null is needed to hold the workstream's place; without it "q" would be read as the
  // workstream and the query would be missing.
  expect_reads(R"(["search_code",null,"q"])", NorleRequest{SearchCode{{}, "q", {}, {}, {}}});
  // ["search_code"] reports length 1, not 0: the absent workstream at index 0 is optional and is
  // passed over, and the error carries the index of the first required field not found, the query
  // at 1. Giving "w" therefore yields the same message. An empty map as a kind fails because
  // exactly one key must name the variant.
  expect_refusals({
      {R"({"type":"search_code"})", "missing field `query`"},
      {R"(["search_code"])",
       "invalid length 1, expected struct variant NorleRequest::SearchCode with 5 elements"},
      {R"(["search_code","w"])",
       "invalid length 1, expected struct variant NorleRequest::SearchCode with 5 elements"},
      {R"({"type":"search_code","query":"q","limit":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"search_code","query":"q","kinds":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"search_code","query":"q","paths":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"search_code","query":"q","kinds":["func"]})",
       "unknown variant `func`, " + kAllKinds},
      {R"({"type":"search_code","query":"q","kinds":[{}]})",
       "invalid value: map, expected map with a single key"},
  });
}

// Meta is free JSON that the request carries without a schema, so these cases pin what survives
// reading and writing: key order, repeated keys, number kinds and null.
TEST(MessageRequestsTest, SaveDraftAndItsFreeMeta) {
  // A default json::Value is null, so a draft without meta and one with "meta":null must both
  // equal this value.
  const NorleRequest bare{SaveDraft{"w", "d", 0, false, kHash, {}, json::Value()}};
  expect_reads(kDraft + "}", bare);
  expect_reads(kDraft + R"(,"meta":null})", bare);
  // By position, force cannot be left out when a later field follows it: it sits between base_rev
  // and base_head, so false is spelled out here although the object form omits it.
  expect_reads(R"(["save_draft","w","d",0,false,#])", bare);
  expect_reads(R"(["save_draft","w","d",0,true,#])",
               NorleRequest{SaveDraft{"w", "d", 0, true, kHash, {}, {}}});
  // An operation is tagged from outside, as a map whose single key names the kind and whose value
  // holds the fields, unlike the request with its "type" key inside.
  expect_reads(kDraft + R"(,"ops":[{"FileMove":{"from":"a","to":"b"}}]})",
               NorleRequest{SaveDraft{
                   "w", "d", 0, false, kHash, {Operation{Operation::FileMove{"a", "b"}}}, {}}});

  // Keys sorted, the later of two equal keys kept; numbers keep their kind.
  auto sorted = json::from_text<NorleRequest>(
      filled(kDraft + R"(,"meta":{"seen":[1,-1,1.0],"b":{"z":1,"a":2},"a":true,"b":"later"}})"));
  ASSERT_TRUE(sorted.ok()) << sorted.error().to_string();
  // The written text also shows two defaults: ops appears as an empty list though the input had
  // none, while a false force is left out. The first "b", an object, is replaced whole by "later"
  // and not merged with it.
  EXPECT_EQ(compact(*sorted),
            filled(kDraft + R"(,"ops":[],"meta":{"a":true,"b":"later","seen":[1,-1,1.0]}})"));
  // The same key rules hold for an object inside an array: z is first 1 and then 3, so 3 is kept,
  // and a is written before it.
  auto nested = json::from_text<NorleRequest>(filled(kDraft + R"(,"meta":[{"z":1,"a":2,"z":3}]})"));
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(compact(std::get<SaveDraft>(nested->v).meta), R"([{"a":2,"z":3}])");
  // Meta need not be an object. The last number is the largest u64, 2^64 - 1, which a double could
  // not hold exactly, so getting it back digit for digit shows that integers are not passed
  // through floating point.
  for (std::string_view meta : {"[1,2]", R"("text")", "5", "true", "18446744073709551615"}) {
    auto r =
        json::from_text<NorleRequest>(filled(kDraft + R"(,"meta":)" + std::string(meta) + "}"));
    ASSERT_TRUE(r.ok()) << meta;
    EXPECT_EQ(compact(std::get<SaveDraft>(r->v).meta), meta);
  }

  // Short arrays report the index of the missing required field: after "w","d",0 the optional
  // force at index 3 is passed over and base_head at 4 is named, so three and four values both
  // give length 4. A negative revision is a value error because it is still an integer, whereas
  // 1.5 is a type error.
  expect_refusals({
      {R"({"type":"save_draft","workstream":"w","device":"d","base_head":#})",
       "missing field `base_rev`"},
      {R"({"type":"save_draft","workstream":"w","device":"d"})", "missing field `base_rev`"},
      {R"({"type":"save_draft","workstream":"w"})", "missing field `device`"},
      {R"({"type":"save_draft","workstream":"w","device":"d","base_rev":0})",
       "missing field `base_head`"},
      {R"({"type":"save_draft","workstream":"w","device":"d","base_rev":-1,"base_head":#})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"save_draft","workstream":"w","device":"d","base_rev":1.5,"base_head":#})",
       "invalid type: floating point `1.5`, expected u64"},
      {kDraft + R"(,"force":null})", "invalid type: null, expected a boolean"},
      {kDraft + R"(,"ops":null})", "invalid type: null, expected a sequence"},
      {kDraft + R"(,"ops":[{"Nope":{}}]})",
       "unknown variant `Nope`, expected one of `FileCreate`, `FileDelete`, `FileMove`, "
       "`TextEdit`, `ThreadAdd`, `SymbolEdit`, `SymbolAdd`, `SymbolRemove`, `SymbolRename`, "
       "`SymbolMove`, `DecisionAdd`"},
      {R"(["save_draft","w","d"])",
       "invalid length 2, expected struct variant NorleRequest::SaveDraft with 7 elements"},
      {R"(["save_draft","w","d",0])",
       "invalid length 4, expected struct variant NorleRequest::SaveDraft with 7 elements"},
      {R"(["save_draft","w","d",0,false])",
       "invalid length 4, expected struct variant NorleRequest::SaveDraft with 7 elements"},
      {R"(["save_draft","w","d",0,false,#,[],null,1])",
       "invalid length 8, expected 7 elements in sequence",
       "invalid length 8, expected fewer elements in array"},
      {R"({"type":"get_draft"})", "missing field `workstream`"},
      {R"(["get_draft"])",
       "invalid length 0, expected struct variant NorleRequest::GetDraft with 1 element"},
      {R"(["get_draft","w","x"])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
  });
}

// Beyond equality after a round trip, the exact texts pin which defaults are written and which are
// dropped, a choice made field by field.
TEST(MessageRequestsTest, WrittenAndReadBack) {
  json::Object meta;
  // The explicit std::uint64_t fixes the number's kind, since numbers keep their kind in a
  // json::Value and the 1 read back must match.
  meta.insert_or_assign("seen", json::Value(json::Array{json::Value(std::uint64_t{1})}));
  // A false "parts" is written, but the other two capability flags appear only when true. Absent
  // optionals and empty lists are dropped from list_messages, mark_messages_read and search_code,
  // while "to" in a message and "ops" and "meta" in a draft are written even when empty or null.
  // In the texts @ and # stand for the same id and hash as kUuid and kHash.
  const std::pair<NorleRequest, std::string_view> cases[] = {
      {NorleRequest{Whoami{}}, R"({"type":"whoami"})"},
      {NorleRequest{Capabilities{}}, R"({"type":"capabilities","parts":false})"},
      {NorleRequest{Capabilities{true, true, true}},
       R"({"type":"capabilities","parts":true,"unavailable":true,"resolution_points":true})"},
      {NorleRequest{UserNames{{"u1", "u2"}}}, R"({"type":"user_names","ids":["u1","u2"]})"},
      {NorleRequest{SendMessage{{"bo"}, "hi", {}, {}}},
       R"({"type":"send_message","to":["bo"],"body":"hi"})"},
      {NorleRequest{SendMessage{{}, "hi", MessageAnchor{}, kUuid}},
       R"({"type":"send_message","to":[],"body":"hi","about":{},"reply_to":@})"},
      {NorleRequest{ListMessages{}}, R"({"type":"list_messages"})"},
      {NorleRequest{ListMessages{true, true, kUuid, kUuid, 10}},
       R"({"type":"list_messages","unread":true,"sent":true,"thread":@,"after":@,"limit":10})"},
      {NorleRequest{MarkMessagesRead{{}, true}}, R"({"type":"mark_messages_read","all":true})"},
      {NorleRequest{MarkMessagesRead{{kUuid}, false}},
       R"({"type":"mark_messages_read","ids":[@]})"},
      {NorleRequest{SearchCode{{}, "q", {}, {}, {}}}, R"({"type":"search_code","query":"q"})"},
      {NorleRequest{SearchCode{"w", "q", 5, {"src/"}, {SymbolKind::Function, SymbolKind::Class}}},
       R"({"type":"search_code","workstream":"w","query":"q","limit":5,"paths":["src/"],"kinds":["function","class"]})"},
      {NorleRequest{SaveDraft{"w", "d", 3, false, kHash, {}, {}}},
       R"({"type":"save_draft","workstream":"w","device":"d","base_rev":3,"base_head":#,"ops":[],"meta":null})"},
      {NorleRequest{SaveDraft{"w",
                              "d",
                              3,
                              true,
                              kHash,
                              {Operation{Operation::FileMove{"a", "b"}}},
                              json::Value(meta)}},
       R"({"type":"save_draft","workstream":"w","device":"d","base_rev":3,"force":true,"base_head":#,)"
       R"("ops":[{"FileMove":{"from":"a","to":"b"}}],"meta":{"seen":[1]}})"},
      {NorleRequest{GetDraft{"w"}}, R"({"type":"get_draft","workstream":"w"})"},
  };
  for (const auto& [request, json] : cases) expect_round_trip(request, json);
  // The diagnostic form hides no defaults: force: false and the empty ops are shown although JSON
  // omits the first. Hashes are cut to their first 12 hex digits, and each meta value is labelled
  // with its JSON kind.
  EXPECT_EQ(
      diag(NorleRequest{SaveDraft{"w", "d", 3, false, kHash, {}, json::Value(meta)}}),
      R"(SaveDraft { workstream: "w", device: "d", base_rev: 3, force: false, base_head: Hash(0123456789ab), )"
      R"(ops: [], meta: Object {"seen": Array [Number(1)]} })");
  // Absent optionals print as None, and a kind prints by its enumerator, TypeAlias, not by its
  // JSON name type_alias.
  EXPECT_EQ(
      diag(NorleRequest{SearchCode{{}, "q", {}, {}, {SymbolKind::TypeAlias}}}),
      R"(SearchCode { workstream: None, query: "q", limit: None, paths: [], kinds: [TypeAlias] })");
}

}  // namespace request_messages_test
}  // namespace norle::protocol::testing
