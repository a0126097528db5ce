// Workstream requests: their bodies, defaults and refusals, and how they
// are written.
#include <gtest/gtest.h>

#include "norle/protocol/requests/norle_request.h"
#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace request_workstreams_test {

using namespace requests;

// Checks what a short request fills in. Members left out, and null where a member is optional,
// must give the same value as writing the default.
TEST(WorkstreamRequestsTest, ReadWithTheirDefaults) {
  expect_reads(R"({"type":"list_workstreams"})", NorleRequest{ListWorkstreams{}});
  expect_reads(R"(["list_workstreams"])", NorleRequest{ListWorkstreams{}});
  expect_reads(R"(["list_workstreams",true])", NorleRequest{ListWorkstreams{true}});
  // A null settings means that none were given, which is a different value from the next case,
  // where an empty array gives settings that are present with both parts at their defaults.
  expect_reads(R"({"type":"create_workstream","slug":"new","settings":null})",
               NorleRequest{CreateWorkstream{"new", {}, {}}});
  expect_reads(R"(["create_workstream","new",null,[]])",
               NorleRequest{CreateWorkstream{"new", {}, WorkstreamSettings{}}});
  expect_reads(R"({"type":"archive_workstream","workstream":"w"})",
               NorleRequest{ArchiveWorkstream{"w", false}});
  expect_reads(R"({"type":"list_promotions"})", NorleRequest{ListPromotions{}});
  // The null holds the place of the first member, so that "w" lands in the second.
  expect_reads(R"(["list_promotions",null,"w"])", NorleRequest{ListPromotions{{}, "w"}});
  expect_reads(R"(["seed_workstream","w","r"])", NorleRequest{SeedWorkstream{"w", "r", {}, {}}});
  // Object members are matched by name, so from_repo may come before workstream. In the array form
  // above, position alone decides.
  expect_reads(
      R"({"type":"seed_workstream","from_repo":"r","workstream":"w","state":#,"from_workstream":null})",
      NorleRequest{SeedWorkstream{"w", "r", kHash, {}}});
}

TEST(WorkstreamRequestsTest, SettingsPatchTakesEitherPartAlone) {
  // Builds the expected request from the two halves of a patch. An empty optional stands for a
  // half that the JSON leaves out or gives as null.
  const auto patch = [](std::optional<OwnershipMode> o, std::optional<InheritMode> i) {
    return NorleRequest{UpdateSettings{"w", WorkstreamSettingsPatch{o, i}}};
  };
  expect_reads(R"({"type":"update_settings","workstream":"w","settings":{}})", patch({}, {}));
  expect_reads(R"({"type":"update_settings","workstream":"w","settings":{"ownership":null}})",
               patch({}, {}));
  // The unknown member "mode" is skipped without an error, so only inherit is set.
  expect_reads(
      R"({"type":"update_settings","workstream":"w","settings":{"inherit":"manual","mode":1}})",
      patch({}, InheritMode::Manual));
  // One element fills ownership, and the missing second leaves inherit empty.
  expect_reads(R"(["update_settings","w",["workstream"]])", patch(OwnershipMode::Workstream, {}));
  // An enum value may also be written as an object with one member, the variant's name, whose
  // value is null: {"manual":null} reads like "manual".
  expect_reads(R"(["update_settings","w",[null,{"manual":null}]])", patch({}, InheritMode::Manual));
  // A patch may be empty, yet the settings member itself is required. A number is refused because
  // a patch must be an object or an array, and three elements are refused because it has only two
  // parts.
  expect_refusals({
      {R"({"type":"update_settings","workstream":"w"})", "missing field `settings`"},
      {R"({"type":"update_settings"})", "missing field `workstream`"},
      {R"(["update_settings","w",[null,"manual",1]])",
       "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {R"(["update_settings","w",5])",
       "invalid type: integer `5`, expected struct WorkstreamSettingsPatch"},
      {R"(["update_settings","w",{"inherit":"never"}])",
       "unknown variant `never`, expected `auto` or `manual`"},
  });
}

// Elements of `also` are complete requests with their own tags, read by the same reader as the
// outer one. A status can therefore contain another status, and an error inside an element refuses
// the whole request.
TEST(WorkstreamRequestsTest, StatusCarriesWholeRequests) {
  expect_reads(R"({"type":"workstream_status","workstream":"w"})",
               NorleRequest{WorkstreamStatus{"w", {}}});
  expect_reads(
      R"({"type":"workstream_status","workstream":"w","also":[{"type":"get_head","workstream":"w"}]})",
      NorleRequest{WorkstreamStatus{"w", {NorleRequest{GetHead{"w"}}}}});
  // Two levels in array form: the status of "a" holds the status of "b", which holds a whoami,
  // followed by a get_head of "a" as a sibling. The expected value checks that each closing
  // bracket ends the right level.
  expect_reads(
      R"(["workstream_status","a",[["workstream_status","b",[["whoami"]]],["get_head","a"]]])",
      NorleRequest{WorkstreamStatus{"a",
                                    {NorleRequest{WorkstreamStatus{"b", {NorleRequest{Whoami{}}}}},
                                     NorleRequest{GetHead{"a"}}}}});
  // Elements are read in order and the first bad one decides the error: the unknown tag "nope" is
  // reported and the 5 after it is not. Leaving `also` out gives an empty list, but null is
  // refused.
  expect_refusals({
      {R"({"type":"workstream_status","workstream":"w","also":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"workstream_status","workstream":"w","also":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"type":"workstream_status","workstream":"w","also":[{"workstream":"w"}]})",
       "missing field `type`"},
      {R"({"type":"workstream_status","workstream":"w","also":[{"type":"get_head","workstream":"w"},{"type":"nope"},5]})",
       unknown_tag("nope")},
      {R"({"type":"workstream_status","workstream":"w","also":[["get_head"]]})",
       "invalid length 0, expected struct variant NorleRequest::GetHead with 1 element"},
      {R"(["workstream_status"])",
       "invalid length 0, expected struct variant NorleRequest::WorkstreamStatus with 2 elements"},
  });
}

// Each level takes two of the reader's nesting levels; past its limit the
// request is refused, on the stack it was given.
TEST(WorkstreamRequestsTest, NestingIsBoundedByTheReader) {
  // Each level opens two arrays, the request and its `also` list, and the innermost whoami adds
  // one more. So nested(60) is 121 arrays deep and nested(70) is 141.
  const auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"(["workstream_status","w",[)";
    text += R"(["whoami"])";
    // Two brackets per level, matching the two opened above, so that depth is the only reason for
    // a refusal.
    for (int i = 0; i < levels; ++i) text += "]]";
    return text;
  };
  // The bound has to hold on each way of reading, so the same two depths are tried on all three.
  // The limit may lie anywhere from 121 up to 140 nested arrays without failing the test.
  for (std::string_view path : {"text", "buffered", "value"}) {
    EXPECT_TRUE(read_on<NorleRequest>(path, nested(60)).ok()) << path;
    auto deep = read_on<NorleRequest>(path, nested(70));
    // Stops here if the deep input was accepted, since there would be no error to look at below.
    ASSERT_FALSE(deep.ok()) << path;
    // Only the start of the message is compared, which leaves room for a position after it.
    EXPECT_TRUE(deep.error().to_string().starts_with("recursion limit exceeded"))
        << deep.error().to_string();
  }
}

TEST(WorkstreamRequestsTest, Refusals) {
  // Flags such as archived and force have a default but are not optional values, so null is
  // refused where leaving them out is fine. Array lengths are counted without the tag:
  // ["list_workstreams",true,1] has length 2 against 1. Where a row has a third text, the outcome
  // depends on the way of reading; a repeated `workstream` is refused in one and accepted in
  // another.
  expect_refusals({
      {R"({"type":"list_workstreams","archived":null})", "invalid type: null, expected a boolean"},
      {R"({"type":"list_workstreams","archived":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"(["list_workstreams",true,1])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      {R"(["list_promotions",null,null,null])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {R"({"type":"get_head","workstream":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"get_head","workstream":null})", "invalid type: null, expected a string"},
      {R"(["create_workstream"])",
       "invalid length 0, expected struct variant NorleRequest::CreateWorkstream with 3 elements"},
      {R"({"type":"create_workstream","slug":"n","settings":{"ownership":"x"}})",
       "unknown variant `x`, expected `repo` or `workstream`"},
      {R"({"type":"archive_workstream","workstream":"w","force":null})",
       "invalid type: null, expected a boolean"},
      {R"(["refresh"])",
       "invalid length 0, expected struct variant NorleRequest::Refresh with 1 element"},
      {R"({"type":"restore_workstream","workstream":"a","workstream":"b"})",
       "duplicate field `workstream`", "ok"},
      {R"(["seed_workstream","w"])",
       "invalid length 1, expected struct variant NorleRequest::SeedWorkstream with 4 elements"},
      {R"({"type":"seed_workstream"})", "missing field `workstream`"},
      {R"({"type":"seed_workstream","workstream":"w","from_repo":"r","state":"abc"})",
       "hash must be 64 hex characters, got 3"},
  });
}

TEST(WorkstreamRequestsTest, WrittenAndReadBack) {
  // Both parts differ from the defaults, Repo and Auto, so a writer or reader that dropped either
  // one would fail the round trip.
  const WorkstreamSettings own{OwnershipMode::Workstream, InheritMode::Manual};
  // Fixes which members are left out when they hold their default. A false archived and an empty
  // `also` are omitted, but a false force is written. Creation and promotion lists write null for
  // empty optionals, while a seed request and a settings patch omit them. Auto is still written in
  // a patch, because there the default is no value at all. Views suffice here, as each text is a
  // literal.
  const std::pair<NorleRequest, std::string_view> cases[] = {
      {NorleRequest{ListWorkstreams{false}}, R"({"type":"list_workstreams"})"},
      {NorleRequest{ListWorkstreams{true}}, R"({"type":"list_workstreams","archived":true})"},
      {NorleRequest{GetWorkstream{"main"}}, R"({"type":"get_workstream","workstream":"main"})"},
      {NorleRequest{CreateWorkstream{"new", {}, {}}},
       R"({"type":"create_workstream","slug":"new","parent":null,"settings":null})"},
      {NorleRequest{CreateWorkstream{"new", "main", own}},
       R"({"type":"create_workstream","slug":"new","parent":"main","settings":{"ownership":"workstream","inherit":"manual"}})"},
      {NorleRequest{UpdateSettings{"w", {{}, InheritMode::Auto}}},
       R"({"type":"update_settings","workstream":"w","settings":{"inherit":"auto"}})"},
      {NorleRequest{UpdateSettings{"w", {}}},
       R"({"type":"update_settings","workstream":"w","settings":{}})"},
      {NorleRequest{ArchiveWorkstream{"w", false}},
       R"({"type":"archive_workstream","workstream":"w","force":false})"},
      {NorleRequest{RestoreWorkstream{"w"}}, R"({"type":"restore_workstream","workstream":"w"})"},
      {NorleRequest{GetHead{"w"}}, R"({"type":"get_head","workstream":"w"})"},
      {NorleRequest{Refresh{"w"}}, R"({"type":"refresh","workstream":"w"})"},
      {NorleRequest{ListPromotions{"main", {}}},
       R"({"type":"list_promotions","from":"main","to":null})"},
      {NorleRequest{WorkstreamStatus{"main", {}}},
       R"({"type":"workstream_status","workstream":"main"})"},
      {NorleRequest{WorkstreamStatus{"main", {NorleRequest{Whoami{}}}}},
       R"({"type":"workstream_status","workstream":"main","also":[{"type":"whoami"}]})"},
      {NorleRequest{WorkstreamStatus{
           "a", {NorleRequest{WorkstreamStatus{"b", {NorleRequest{GetHead{"b"}}}}}}}},
       R"({"type":"workstream_status","workstream":"a","also":[{"type":"workstream_status","workstream":"b","also":[{"type":"get_head","workstream":"b"}]}]})"},
      {NorleRequest{SeedWorkstream{"w", "r", {}, {}}},
       R"({"type":"seed_workstream","workstream":"w","from_repo":"r"})"},
      {NorleRequest{SeedWorkstream{"w", "r", kHash, "main"}},
       R"({"type":"seed_workstream","workstream":"w","from_repo":"r","state":#,"from_workstream":"main"})"},
  };
  for (const auto& [request, json] : cases) expect_round_trip(request, json);
}

// The value form keeps an object's members in key order.
TEST(WorkstreamRequestsTest, ValueFormOrdersMembersByKey) {
  std::string text;
  // The direct writer puts "type" first, but a generic value sorts by key, so "archived" comes
  // before it. Code that compares texts must not mix the two forms.
  json::write_compact(json::to_value(NorleRequest{ListWorkstreams{true}}), text);
  EXPECT_EQ(text, R"({"archived":true,"type":"list_workstreams"})");
  // Emptied so that the second comparison sees the second request alone.
  text.clear();
  // The ordering applies to the outer object, where "also" moves ahead of "type". The inner
  // get_head looks the same either way, as "type" already sorts before "workstream".
  json::write_compact(
      json::to_value(NorleRequest{WorkstreamStatus{"w", {NorleRequest{GetHead{"h"}}}}}), text);
  EXPECT_EQ(
      text,
      R"({"also":[{"type":"get_head","workstream":"h"}],"type":"workstream_status","workstream":"w"})");
}

TEST(WorkstreamRequestsTest, DiagnosticText) {
  // Shows an absent parent as None and wraps given settings in Some. Default-built settings print
  // as Repo and Auto, which pins those defaults.
  EXPECT_EQ(
      diag(NorleRequest{CreateWorkstream{"new", {}, WorkstreamSettings{}}}),
      R"(CreateWorkstream { slug: "new", parent: None, settings: Some(WorkstreamSettings { ownership: Repo, inherit: Auto }) })");
  // Unset halves of a patch stay visible as None, which the JSON form leaves out.
  EXPECT_EQ(
      diag(NorleRequest{UpdateSettings{"w", {{}, InheritMode::Manual}}}),
      R"(UpdateSettings { workstream: "w", settings: WorkstreamSettingsPatch { ownership: None, inherit: Some(Manual) } })");
  // The members print in declaration order, and the hash inside Some is cut to 12 digits.
  EXPECT_EQ(
      diag(NorleRequest{SeedWorkstream{"w", "r", kHash, {}}}),
      R"(SeedWorkstream { workstream: "w", from_repo: "r", state: Some(Hash(0123456789ab)), from_workstream: None })");
}

}  // namespace request_workstreams_test
}  // namespace norle::protocol::testing
