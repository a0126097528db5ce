// Change-request, suggestion and resolution-point requests: UUID ids, the
// state filter and the resolution a change request is closed by.
#include <gtest/gtest.h>

#include "norle/protocol/requests/norle_request.h"
#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace request_reviews_test {

using namespace requests;

// Shared by the list requests that filter on a state, since they use one enum and so one refusal
// text. It is a string_view, which is why the tables wrap it in std::string before joining it to
// the front of the message.
constexpr std::string_view kSixStates =
    "expected one of `open`, `resolved`, `pending`, `accepted`, `rejected`, `stale`";

// However an id is spelled, it must end as the same value, so that comparing ids never depends on
// how the client wrote them.
TEST(ReviewRequestsTest, IdsInEveryUuidForm) {
  const NorleRequest accept{AcceptSuggestion{kUuid}};
  // Five spellings: hyphenated in lower and upper case, 32 bare digits, in braces, and with the
  // urn:uuid: prefix. Each carries its own JSON quotes because the loop pastes it straight into
  // the request in place of the @ used elsewhere.
  for (std::string_view id :
       {"\"67e55044-10b1-426f-9247-bb680e5fe0c8\"", "\"67E55044-10B1-426F-9247-BB680E5FE0C8\"",
        "\"67e5504410b1426f9247bb680e5fe0c8\"", "\"{67e55044-10b1-426f-9247-bb680e5fe0c8}\"",
        "\"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8\""})
    expect_reads(R"({"type":"accept_suggestion","id":)" + std::string(id) + "}", accept);
  expect_reads(R"(["get_suggestion",@])", NorleRequest{GetSuggestion{kUuid}});
  expect_reads(R"(["get_resolution_point",@])", NorleRequest{GetResolutionPoint{kUuid}});
  // Only the prefix is compared, which leaves the parser's detail about the bad text free to vary;
  // the table below is for messages given in full.
  auto bad = json::from_text<NorleRequest>(R"({"type":"get_change_request","id":"no-uuid"})");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().to_string().starts_with("UUID parsing failed: "))
      << bad.error().to_string();
  // An id of the wrong JSON type is refused by type, unlike the malformed string above, which
  // reaches the UUID parser. A rejection needs its reason, and when both fields are missing `id`,
  // the first declared, is reported.
  expect_refusals({
      {R"({"type":"accept_suggestion","id":7})",
       "invalid type: integer `7`, expected a UUID string"},
      {R"({"type":"reject_suggestion","id":@})", "missing field `reason`"},
      {R"({"type":"reject_suggestion"})", "missing field `id`"},
      {R"(["reject_suggestion",@])",
       "invalid length 1, expected struct variant NorleRequest::RejectSuggestion with 2 elements"},
      {R"(["get_change_request",@,@])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      {R"(["get_change_request"])",
       "invalid length 0, expected struct variant NorleRequest::GetChangeRequest with 1 element"},
  });
}

// Each filter is optional, so the bare tag is a full request in both forms and null means the same
// as leaving the filter out.
TEST(ReviewRequestsTest, ListsTakeOnlyFilters) {
  expect_reads(R"({"type":"list_change_requests"})", NorleRequest{ListChangeRequests{}});
  expect_reads(R"(["list_change_requests"])", NorleRequest{ListChangeRequests{}});
  expect_reads(R"({"type":"list_suggestions","state":null})", NorleRequest{ListSuggestions{}});
  expect_reads(R"(["list_suggestions"])", NorleRequest{ListSuggestions{}});
  expect_reads(R"({"type":"list_resolution_points"})", NorleRequest{ListResolutionPoints{}});
  // Null skips the owner so that "ann" lands on the author. The state is the fourth place here but
  // the second in the other two lists, which matters when writing the array form or the braces by
  // hand.
  expect_reads(R"(["list_suggestions","w",null,"ann",{"rejected":null}])",
               NorleRequest{ListSuggestions{"w", {}, "ann", ItemState::Rejected}});
  expect_reads(R"({"type":"list_change_requests","state":"pending"})",
               NorleRequest{ListChangeRequests{{}, ItemState::Pending, {}}});
  expect_reads(R"({"type":"list_resolution_points","state":"resolved","suggestion":@})",
               NorleRequest{ListResolutionPoints{{}, ItemState::Resolved, {}, kUuid}});
  // Two rows give different results for the two ways of reading. A repeated owner is a duplicate
  // field in one and accepted in the other, as happens once a JSON object has kept only the later
  // of equal keys. {"open":{}} is likewise accepted by one and refused by the other, while
  // {"open":1} fails in both. With {"closed":1} the unknown name is reported and not the bad
  // payload, so the name is checked first. State names are case sensitive.
  expect_refusals({
      {R"({"type":"list_suggestions","owner":null,"owner":"a"})", "duplicate field `owner`", "ok"},
      {R"({"type":"list_change_requests","state":"Open"})",
       "unknown variant `Open`, " + std::string(kSixStates)},
      {R"({"type":"list_resolution_points","state":"closed"})",
       "unknown variant `closed`, " + std::string(kSixStates)},
      {R"({"type":"list_change_requests","state":{"open":{}}})", "ok",
       "invalid type: map, expected unit"},
      {R"({"type":"list_change_requests","state":{"open":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"type":"list_change_requests","state":{"open":null,"stale":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"list_change_requests","state":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"list_change_requests","state":{"closed":1}})",
       "unknown variant `closed`, " + std::string(kSixStates)},
      {R"({"type":"list_change_requests","state":3})",
       "invalid type: integer `3`, expected string or map"},
      {R"(["list_change_requests",null,null,null,null])",
       "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
  });
}

// Two different choices are involved: a point takes a plain name, head, copy or edited, while a
// change request takes a nested resolution that has its own tag.
TEST(ReviewRequestsTest, ResolvingAPointOrAChangeRequest) {
  expect_reads(R"({"type":"resolve_resolution_point","id":@,"choice":"copy"})",
               NorleRequest{ResolveResolutionPoint{kUuid, PointChoice::Copy, {}, {}}});
  // The choice is in its one-key map form and the text follows by position; the last field, why,
  // is left off and stays empty.
  expect_reads(R"(["resolve_resolution_point",@,{"edited":null},"text"])",
               NorleRequest{ResolveResolutionPoint{kUuid, PointChoice::Edited, "text", {}}});
  // The resolution is tagged by "with", not "type", and its inner choice is given here as the
  // plain string other_side. Intent and why may be missing on reading.
  expect_reads(
      R"({"type":"resolve_change_request","id":@,"resolution":{"with":"choice","choice":"other_side"}})",
      NorleRequest{ResolveChangeRequest{
          kUuid, Resolution{Resolution::Choice{
                     ResolutionChoice{ResolutionChoice::OtherSide{}}, {}, {}}}}});
  // An unknown "with" is refused with the list of accepted tags, stitch and choice. For short
  // arrays the length is the index of the first required field not found: with only the id given,
  // that is 1 for both requests, against totals of 4 and 2.
  expect_refusals({
      {R"({"type":"resolve_resolution_point","id":@,"choice":"Copy"})",
       "unknown variant `Copy`, expected one of `head`, `copy`, `edited`"},
      {R"({"type":"resolve_resolution_point","id":@})", "missing field `choice`"},
      {R"(["resolve_resolution_point",@])",
       "invalid length 1, expected struct variant NorleRequest::ResolveResolutionPoint with 4 "
       "elements"},
      {R"({"type":"resolve_change_request","id":@})", "missing field `resolution`"},
      {R"(["resolve_change_request",@])",
       "invalid length 1, expected struct variant NorleRequest::ResolveChangeRequest with 2 "
       "elements"},
      {R"({"type":"resolve_change_request","id":@,"resolution":{"with":"vote"}})",
       "unknown variant `vote`, expected `stitch` or `choice`"},
  });
}

TEST(ReviewRequestsTest, WrittenAndReadBack) {
  // The lists do not treat absent filters alike: list_change_requests and list_suggestions write
  // them as null, whereas list_resolution_points drops them, so an empty one is just its type. A
  // resolution writes a missing why as null, but resolve_resolution_point leaves out both text and
  // why when they are not set. Making these uniform would change the text sent.
  const std::pair<NorleRequest, std::string_view> cases[] = {
      {NorleRequest{ListChangeRequests{}},
       R"({"type":"list_change_requests","workstream":null,"state":null,"assignee":null})"},
      {NorleRequest{ListChangeRequests{"w", ItemState::Open, "ann"}},
       R"({"type":"list_change_requests","workstream":"w","state":"open","assignee":"ann"})"},
      {NorleRequest{GetChangeRequest{kUuid}}, R"({"type":"get_change_request","id":@})"},
      {NorleRequest{ResolveChangeRequest{
           kUuid, Resolution{Resolution::Choice{
                      ResolutionChoice{ResolutionChoice::OtherSide{}}, "i", {}}}}},
       R"({"type":"resolve_change_request","id":@,"resolution":{"with":"choice","choice":"other_side","intent":"i","why":null}})"},
      {NorleRequest{ListSuggestions{{}, "bo", {}, ItemState::Stale}},
       R"({"type":"list_suggestions","workstream":null,"owner":"bo","author":null,"state":"stale"})"},
      {NorleRequest{AcceptSuggestion{kUuid}}, R"({"type":"accept_suggestion","id":@})"},
      {NorleRequest{RejectSuggestion{kUuid, "no"}},
       R"({"type":"reject_suggestion","id":@,"reason":"no"})"},
      {NorleRequest{ListResolutionPoints{}}, R"({"type":"list_resolution_points"})"},
      {NorleRequest{ListResolutionPoints{"w", ItemState::Accepted, "ann", kUuid}},
       R"({"type":"list_resolution_points","workstream":"w","state":"accepted","involving":"ann","suggestion":@})"},
      {NorleRequest{GetResolutionPoint{kUuid}}, R"({"type":"get_resolution_point","id":@})"},
      {NorleRequest{ResolveResolutionPoint{kUuid, PointChoice::Head, {}, {}}},
       R"({"type":"resolve_resolution_point","id":@,"choice":"head"})"},
      {NorleRequest{ResolveResolutionPoint{kUuid, PointChoice::Edited, "t", "w"}},
       R"({"type":"resolve_resolution_point","id":@,"choice":"edited","text":"t","why":"w"})"},
      {NorleRequest{GetSuggestion{kUuid}}, R"({"type":"get_suggestion","id":@})"},
  };
  for (const auto& [request, json] : cases) expect_round_trip(request, json);
  // In diagnostics a filter that is set is wrapped in Some(...) and an absent one prints None,
  // with the state shown by its enumerator and not its lower-case JSON name.
  EXPECT_EQ(
      diag(NorleRequest{ListSuggestions{{}, "bo", {}, ItemState::Stale}}),
      R"(ListSuggestions { workstream: None, owner: Some("bo"), author: None, state: Some(Stale) })");
  // An id prints as its plain text without quotes, unlike string fields such as the owner above.
  EXPECT_EQ(diag(NorleRequest{GetSuggestion{kUuid}}),
            "GetSuggestion { id: " + std::string(kUuidText) + " }");
}

}  // namespace request_reviews_test
}  // namespace norle::protocol::testing
