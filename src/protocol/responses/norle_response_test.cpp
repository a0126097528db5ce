// The reply tag: the table of 55 tags, the tag step on each path, the
// unit and error replies, nesting through status items, the quote of an
// unexpected reply and the diagnostic text.
#include "norle/protocol/responses/norle_response.h"

#include <gtest/gtest.h>

#include <string>

#include "response_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace norle_response_test {

using namespace responses;

TEST(NorleResponseTagTest, EachTagIsTheSnakeCaseOfItsVariantsNameInTableOrder) {
  const auto& desc = json::description<NorleResponse>;
  // Stops the test on a changed count, before the lists are compared. The nested index test
  // depends on the same number: its valid indexes are 0 to 54.
  ASSERT_EQ(desc.count, 55u);
  EXPECT_EQ(checked_tags<NorleResponse>(), kAllReplyTags);
}

// Each row gives the input, the error with a column as a text read reports it, and the same error
// without one. Columns count from 1 and point at the last character read: in `{"type":"Error"` the
// closing quote of the value is column 15, while a missing tag is known only at the closing brace,
// column 33. The fourth entry covers a path that differs: there a repeated `type` reads as ok.
TEST(NorleResponseTagTest, TagStepOnEachPath) {
  run_paths<NorleResponse>({
      {R"({"type":"Error","code":"internal","message":"m"})",
       at_column(unknown_tag("Error", kAllReplyTags), 15), unknown_tag("Error", kAllReplyTags)},
      {R"({"code":"internal","message":"m"})", at_column("missing field `type`", 33),
       "missing field `type`"},
      {R"([])", at_column("missing field `type`", 2), "missing field `type`"},
      {R"({"type":"ok","type":"ok"})", at_column("duplicate field `type`", 19),
       "duplicate field `type`", "ok"},
      {"null", at_column("invalid type: null, expected internally tagged enum NorleResponse", 4),
       "invalid type: null, expected internally tagged enum NorleResponse"},
      {R"({"type":null})", at_column("invalid type: null, expected variant identifier", 12),
       "invalid type: null, expected variant identifier"},
  });
}

// Tags by index are taken only where a reply is nested in a buffered body.
TEST(NorleResponseTagTest, IntegerTagsSelectByIndexWhenNested) {
  // Left open after `response`, so each input supplies the inner reply and then `}]}` for the
  // item, the list and the outer reply.
  const std::string item_with =
      R"({"type":"workstream_status","items":[{"request":{"type":"whoami"},"response":)";
  // Index 1 selects the error reply, so the integer tag must give the same value as the name
  // `error`.
  const NorleResponse nested_error{WorkstreamStatus{
      {StatusItem{NorleRequest{requests::Whoami{}},
                  NorleResponse{ServerError{ErrorCode::Internal, "m", false, {}}}}}}};
  for (std::string_view path : {"text", "buffered"}) {
    auto r = read_on<NorleResponse>(path,
                                    item_with + R"({"type":1,"code":"internal","message":"m"}}]})");
    ASSERT_TRUE(r.ok()) << path << ": " << r.error().to_string();
    EXPECT_EQ(*r, nested_error) << path;
  }
  const std::string too_high = item_with + R"({"type":55}}]})";
  EXPECT_EQ(outcome_on<NorleResponse>("buffered", too_high),
            "invalid value: integer `55`, expected variant index 0 <= i < 55");
  // Even on the text path this error has no column, unlike the top-level one below, because the
  // item is buffered before its reply is decoded.
  EXPECT_EQ(outcome_on<NorleResponse>("text", too_high),
            "invalid value: integer `55`, expected variant index 0 <= i < 55");
  // At the top level the tag is read straight from the text, where only a name will do. Column 9
  // is the digit itself.
  EXPECT_EQ(outcome_on<NorleResponse>("text", R"({"type":1,"code":"internal","message":"m"})"),
            at_column("invalid type: integer `1`, expected variant identifier", 9));
}

// The tag is the first element of the array form and is not counted: `["ok",1]` has length 1, not
// 2. Unknown members of the object form are skipped without being tracked, so even a repeated `x`
// reads as ok.
TEST(NorleResponseTest, OkTakesAnyMembersButNoElements) {
  expect_reads(R"({"type":"ok","x":1})", NorleResponse{Ok{}});
  expect_reads(R"(["ok"])", NorleResponse{Ok{}});
  expect_refusals<NorleResponse>({
      {R"(["ok",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"type":"ok","x":1,"x":2})", "ok"},
  });
  expect_round_trip(NorleResponse{Ok{}}, R"({"type":"ok"})");
}

TEST(NorleResponseTest, ErrorReply) {
  const NorleResponse not_found{ServerError{ErrorCode::NotFound, "m", false, {}}};
  // A code may also be a one-member object holding null, and the members may come in any order.
  expect_reads(R"({"type":"error","message":"m","code":{"not_found":null}})", not_found);
  expect_reads(R"({"type":"error","code":"not_found","message":"m"})", not_found);
  // The array may stop after the message, since `retryable` and `error_id` have defaults. Stopping
  // after the code is refused below, at position 1 of 4.
  expect_reads(R"(["error","not_found","m"])", not_found);
  // Defaults are left out when written: a false `retryable` and an absent id add no member.
  expect_round_trip(not_found, R"({"type":"error","code":"not_found","message":"m"})");
  expect_round_trip(
      NorleResponse{ServerError{ErrorCode::NotFound, "m", true, "e1"}},
      R"({"type":"error","code":"not_found","message":"m","retryable":true,"error_id":"e1"})");
  // A default stands in only for a missing member, so an explicit null for `retryable` is refused.
  // When both required members are missing, `code` is named, as the first in order.
  expect_refusals<NorleResponse>({
      {R"({"type":"error","message":"m","code":"not_found","retryable":null})",
       "invalid type: null, expected a boolean"},
      {R"(["error","not_found"])", short_array<NorleResponse>(1, "Error", 4)},
      {R"({"type":"error"})", "missing field `code`"},
      {R"({"type":"error","code":"internal"})", "missing field `message`"},
      {R"({"type":"error","code":"gone","message":"m"})",
       "unknown variant `gone`, expected one of `bad_request`, `unauthenticated`, `forbidden`, "
       "`not_found`, `conflict`, `internal`, `unavailable`"},
  });
}

// A reply nests replies through its status items to any depth the reader
// allows; past the limit the document is refused, not a crash.
TEST(NorleResponseTest, StatusRepliesNestUpToTheReadersLimit) {
  // The using-directive covers replies only, so a bare Whoami is the reply and the request of that
  // name has to be qualified.
  const NorleResponse inner{WorkstreamStatus{
      {StatusItem{NorleRequest{requests::Whoami{}}, NorleResponse{Whoami{"u", "r", {}}}}}}};
  const NorleResponse outer{WorkstreamStatus{
      {StatusItem{NorleRequest{requests::WorkstreamStatus{"w", {}}}, inner},
       StatusItem{NorleRequest{requests::Capabilities{}},
                  NorleResponse{ServerError{ErrorCode::Unavailable, "later", true, {}}}}}}};
  expect_round_trip(
      outer,
      R"({"type":"workstream_status","items":[{"request":{"type":"workstream_status","workstream":"w"},)"
      R"("response":{"type":"workstream_status","items":[{"request":{"type":"whoami"},)"
      R"("response":{"type":"whoami","user":"u","repo":"r"}}]}},)"
      R"({"request":{"type":"capabilities","parts":false},"response":{"type":"error","code":"unavailable","message":"later","retryable":true}}]})");

  // Each level of replies is four levels of JSON.
  const auto nested = [](int levels) {
    std::string text;
    // Opens a reply, its list and an item per level; the last loop closes them in reverse around
    // the innermost ok reply.
    for (int i = 0; i < levels; ++i)
      text += R"({"type":"workstream_status","items":[{"request":{"type":"whoami"},"response":)";
    text += R"({"type":"ok"})";
    for (int i = 0; i < levels; ++i) text += "}]}";
    return text;
  };
  const std::string deep = nested(2000);
  for (std::string_view path : {"text", "buffered", "value"}) {
    EXPECT_TRUE(read_on<NorleResponse>(path, nested(30)).ok()) << path;
    auto r = read_on<NorleResponse>(path, deep);
    // Has to end the test on failure, since the next line takes the error. Only part of the
    // message is compared, so text around it, such as a column, does not matter.
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_NE(r.error().to_string().find("recursion limit exceeded"), std::string::npos) << path;
  }
}

TEST(NorleResponseTest, StatusItemRefusals) {
  const std::string status = R"({"type":"workstream_status","items":[)";
  // An empty item is reported by `request`, the first of its two members. Tags are matched with
  // case, so `whoamI` is unknown. An item may be an array, but then needs both elements.
  expect_refusals<NorleResponse>({
      {status + R"({"response":{"type":"ok"}}]})", "missing field `request`"},
      {status + R"({"request":{"type":"whoami"}}]})", "missing field `response`"},
      {status + R"({}]})", "missing field `request`"},
      {status + R"({"request":{"type":"whoamI"},"response":{"type":"ok"}}]})",
       unknown_tag("whoamI")},
      {status + R"([{"type":"whoami"}]]})",
       "invalid length 1, expected struct StatusItem with 2 elements"},
      {status + R"(1]})", "invalid type: integer `1`, expected struct StatusItem"},
      {R"(["workstream_status"])", short_array<NorleResponse>(0, "WorkstreamStatus", 1)},
  });
  expect_reads(status + R"([{"type":"whoami"},["ok"]]]})",
               NorleResponse{WorkstreamStatus{
                   {StatusItem{NorleRequest{requests::Whoami{}}, NorleResponse{Ok{}}}}}});
}

TEST(NorleResponseTest, UnexpectedReplyIsQuotedToItsFirst200Characters) {
  const std::string prefix = "unexpected reply from the Norle server: ";
  const auto quote_of = [](std::string text) {
    // {"type":"file","path":"<text>","content_base64":""}
    return NorleResponse{File{std::move(text), ""}};
  };
  const std::string head = R"({"type":"file","path":")";
  const std::string tail = R"(","content_base64":""})";
  // All but the path: 23 characters before it and 22 after, 45 in all. A path of N - 45 characters
  // therefore makes the whole JSON text N characters long.
  const std::size_t frame = head.size() + tail.size();

  const std::string short_path(150 - frame, 'a');
  EXPECT_EQ(unexpected_reply_text(quote_of(short_path)), prefix + head + short_path + tail);

  // 205 letters make 250 characters. The quote keeps the head and 177 letters, and nothing is
  // added to mark the cut.
  const std::string long_path(250 - frame, 'a');
  EXPECT_EQ(unexpected_reply_text(quote_of(long_path)),
            prefix + (head + long_path + tail).substr(0, 200));

  // 300 characters of which the path's are two bytes each: cut after the
  // 200th character.
  std::string wide;
  // 255 letters of two bytes, which the JSON carries unescaped. A cut at 200 bytes would keep 88
  // of them and split the next in half.
  for (std::size_t i = 0; i < 300 - frame; ++i) wide += "\u00e9";
  // 200 less the 23 of the head leaves 177 characters, which are 354 bytes of `wide`.
  const std::size_t kept_path = 200 - head.size();
  EXPECT_EQ(unexpected_reply_text(quote_of(wide)), prefix + head + wide.substr(0, 2 * kept_path));
}

TEST(NorleResponseTest, DiagnosticText) {
  StatePage page;
  page.id = kHash;
  // The text uses the variant's name, so ServerError prints as Error, and Ok, having no fields,
  // prints bare. A hash is cut to 12 digits, bytes print as numbers (`h` is 104) and absent values
  // as None. User names come out in key order, u1 before u2, although given the other way round.
  const std::pair<NorleResponse, std::string_view> cases[] = {
      {NorleResponse{Ok{}}, "Ok"},
      {NorleResponse{Renewed{2, 90}}, "Renewed { renewed: 2, lease_secs: 90 }"},
      {NorleResponse{ServerError{ErrorCode::NotFound, "not found", false, {}}},
       R"(Error { code: NotFound, message: "not found", retryable: false, error_id: None })"},
      {NorleResponse{Head{"main", kHash, 12}},
       R"(Head { workstream: "main", head: Hash(0123456789ab), seq: 12 })"},
      {NorleResponse{DraftStale{"main", 3, {}, {}}},
       R"(DraftStale { workstream: "main", rev: 3, device: None, updated_at: None })"},
      {NorleResponse{BlobData{{'h', 'i'}}}, "BlobData { data: [104, 105] }"},
      {NorleResponse{UserNames{{{"u2", "Bo"}, {"u1", "Al"}}}},
       R"(UserNames { users: {"u1": "Al", "u2": "Bo"} })"},
      {NorleResponse{WorkstreamStatus{
           {StatusItem{NorleRequest{requests::Whoami{}}, NorleResponse{Released{1}}}}}},
       "WorkstreamStatus { items: [StatusItem { request: Whoami, response: Released { count: 1 "
       "} }] }"},
  };
  for (const auto& [reply, text] : cases) EXPECT_EQ(diag(reply), text);
}

}  // namespace norle_response_test
}  // namespace norle::protocol::testing
