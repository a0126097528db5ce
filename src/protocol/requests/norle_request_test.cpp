// The request tag: the table of 61 tags, the tag step on each path, the
// reading rules every request body follows, and request equality.
#include "norle/protocol/requests/norle_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace norle_request_test {

using namespace requests;

// Ties kAllTags to the real table. The expected unknown-variant messages are built from that
// constant, so a new tag has to be added to both in the same position.
TEST(NorleRequestTagTest, EachTagIsTheSnakeCaseOfItsVariantsName) {
  const auto& desc = json::description<NorleRequest>;
  ASSERT_EQ(desc.count, 61u);
  EXPECT_EQ(checked_tags<NorleRequest>(), kAllTags);
}

// Tags match exactly: case, a trailing space and the variant's own name all count as unknown. The
// column is that of the tag's closing quote, as in `{"type":"Get_Head"}`, where the tag fills
// columns 9 to 18.
TEST(NorleRequestTagTest, UnknownTagListsAllTagsInTableOrder) {
  run_paths<NorleRequest>({
      {R"({"type":"Get_Head"})", at_column(unknown_tag("Get_Head"), 18), unknown_tag("Get_Head")},
      {R"({"type":"get_head "})", at_column(unknown_tag("get_head "), 19),
       unknown_tag("get_head ")},
      {R"(["GetState"])", at_column(unknown_tag("GetState"), 11), unknown_tag("GetState")},
  });
}

// The tag by index: refused as the outermost tag of a text or a generic
// value, taken wherever a request is nested in a buffered body.
TEST(NorleRequestTagTest, IntegerTagsSelectByIndexOnlyWhenNested) {
  // Index 48 counts from zero in table order and lands on whoami, so reordering the table would
  // change what the integer tags in this test select.
  const NorleRequest nested_whoami{WorkstreamStatus{"w", {NorleRequest{Whoami{}}}}};
  for (std::string_view path : {"text", "buffered", "value"}) {
    auto r = read_on<NorleRequest>(
        path, R"({"type":"workstream_status","workstream":"w","also":[{"type":48}]})");
    // Stops the test before the result is dereferenced, and names the path that failed.
    ASSERT_TRUE(r.ok()) << path << ": " << r.error().to_string();
    EXPECT_EQ(*r, nested_whoami) << path;
  }
  // The first row shows the paths diverge: buffered reading takes 3 as create_workstream and then
  // misses its `slug`, while text and value refuse the integer itself. With 61 tags the last valid
  // index is 60, so 61 is out of range even when nested.
  run_paths<NorleRequest>({
      {R"({"type":3})", at_column("invalid type: integer `3`, expected variant identifier", 9),
       "missing field `slug`", "invalid type: integer `3`, expected variant identifier"},
      {R"({"type":61})", at_column("invalid type: integer `61`, expected variant identifier", 10),
       "invalid value: integer `61`, expected variant index 0 <= i < 61",
       "invalid type: integer `61`, expected variant identifier"},
      {R"({"type":"workstream_status","workstream":"w","also":[[61]]})",
       "invalid value: integer `61`, expected variant index 0 <= i < 61",
       "invalid value: integer `61`, expected variant index 0 <= i < 61"},
      {R"({"type":"workstream_status","workstream":"w","also":[{"type":60,"workstream":"w"}]})",
       "ok", "ok"},
  });
  expect_value_on_all_paths(
      R"({"type":"workstream_status","workstream":"w","also":[{"type":"whoami"}]})", nested_whoami);
  // On the buffered path an index works even for the outermost tag, here 2 for get_workstream in
  // array form.
  auto by_index = read_on<NorleRequest>("buffered", R"([2,"main"])");
  ASSERT_TRUE(by_index.ok());
  EXPECT_EQ(*by_index, NorleRequest{GetWorkstream{"main"}});
}

// Covers input whose tag is absent, repeated or of the wrong type, before any body is read.
TEST(NorleRequestTagTest, TagStepRefusals) {
  // Scalar tags are reported at their last character, so `true` in columns 9 to 12 gives 12. A
  // sequence is reported at column 8, just before its bracket. The repeated `type` passes on the
  // value path, where both tags would find the workstream they need.
  run_paths<NorleRequest>({
      {R"({})", at_column("missing field `type`", 2), "missing field `type`"},
      {R"([])", at_column("missing field `type`", 2), "missing field `type`"},
      {R"({"workstream":"w"})", at_column("missing field `type`", 18), "missing field `type`"},
      {R"({"type":"get_workstream","type":"get_head","workstream":"w"})",
       at_column("duplicate field `type`", 31), "duplicate field `type`", "ok"},
      {R"("whoami")",
       at_column("invalid type: string \"whoami\", expected internally tagged enum NorleRequest",
                 8),
       "invalid type: string \"whoami\", expected internally tagged enum NorleRequest"},
      {R"(5)",
       at_column("invalid type: integer `5`, expected internally tagged enum NorleRequest", 1),
       "invalid type: integer `5`, expected internally tagged enum NorleRequest"},
      {R"({"type":-1})", at_column("invalid type: integer `-1`, expected variant identifier", 10),
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"type":true})",
       at_column("invalid type: boolean `true`, expected variant identifier", 12),
       "invalid type: boolean `true`, expected variant identifier"},
      {R"({"type":null})", at_column("invalid type: null, expected variant identifier", 12),
       "invalid type: null, expected variant identifier"},
      {R"({"type":2.5})",
       at_column("invalid type: floating point `2.5`, expected variant identifier", 11),
       "invalid type: floating point `2.5`, expected variant identifier"},
      {R"({"type":["whoami"]})",
       at_column("invalid type: sequence, expected variant identifier", 8),
       "invalid type: sequence, expected variant identifier"},
  });
}

// A variant without fields has nothing to match members against, so an object may hold extra ones,
// but an array may hold only the tag.
TEST(NorleRequestTagTest, UnitVariantsIgnoreObjectMembersAndRefuseArrayElements) {
  const std::pair<std::string_view, NorleRequest> units[] = {
      {"subscribe", NorleRequest{Subscribe{}}},
      {"verify_log", NorleRequest{VerifyLog{}}},
      {"release_all", NorleRequest{ReleaseAll{}}},
      {"list_notices", NorleRequest{ListNotices{}}},
      {"list_workstream_summaries", NorleRequest{ListWorkstreamSummaries{}}},
      {"whoami", NorleRequest{Whoami{}}},
  };
  for (const auto& [tag, request] : units) {
    const std::string t(tag);
    expect_round_trip(request, R"({"type":")" + t + R"("})");
    // `type_` is a different key from `type`, and the tag need not come first.
    expect_value_on_all_paths(R"({"extra":[1,2],"type":")" + t + R"(","type_":{}})", request);
    expect_value_on_all_paths(R"([")" + t + R"("])", request);
    // The length leaves out the tag: one element after it gives 1, two give 2. These messages
    // carry no position, even on the text path.
    run_paths<NorleRequest>({
        {R"([")" + t + R"(",1])", "invalid length 1, expected 0 elements in sequence",
         "invalid length 1, expected 0 elements in sequence"},
        {R"([")" + t + R"(",{},{}])", "invalid length 2, expected 0 elements in sequence",
         "invalid length 2, expected 0 elements in sequence"},
    });
  }
  EXPECT_EQ(diag(NorleRequest{ListWorkstreamSummaries{}}), "ListWorkstreamSummaries");
}

// The rules every struct variant follows, shown on a few of them.
TEST(NorleRequestBodyTest, ObjectAndArrayBodies) {
  // One request in several spellings: the tag may come after the fields, unknown members are
  // skipped whatever they hold, and `Workstream` with a capital is just another unknown member.
  const NorleRequest get_w{GetWorkstream{"w"}};
  expect_reads(R"({"workstream":"w","type":"get_workstream"})", get_w);
  expect_reads(R"(["get_workstream","w"])", get_w);
  expect_reads(R"({"type":"get_workstream","x":{"deep":[null]},"workstream":"w"})", get_w);
  expect_reads(R"({"type":"get_workstream","Workstream":5,"workstream":"w"})", get_w);
  // Array lengths count from the element after the tag, so a lone tag gives 0. An object with
  // several required fields missing names the first in field order, as get_file does with `head`.
  // In the row with "a" and then 5, the value path complains about 5, which shows that the later
  // of two equal keys is the one kept there.
  expect_refusals({
      {R"({"type":"get_workstream"})", "missing field `workstream`"},
      {R"(["get_workstream"])",
       "invalid length 0, expected struct variant NorleRequest::GetWorkstream with 1 element"},
      {R"(["get_workstream","w","x"])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      {R"({"type":"get_workstream","workstream":"a","workstream":"b"})",
       "duplicate field `workstream`", "ok"},
      {R"({"type":"get_workstream","workstream":"a","workstream":5})",
       "duplicate field `workstream`", "invalid type: integer `5`, expected a string"},
      {R"({"type":"get_file"})", "missing field `head`"},
      {R"({"type":"get_file","path":"a.rs"})", "missing field `head`"},
      // The position of the required field, not the elements present.
      {R"(["release"])",
       "invalid length 1, expected struct variant NorleRequest::Release with 2 elements"},
      {R"({"type":"blob_upload_start","blob":#,"size":5.0})",
       "invalid type: floating point `5.0`, expected u64"},
      {R"({"type":"blob_upload_start","blob":#,"size":-5})",
       "invalid value: integer `-5`, expected u64"},
  });
}

TEST(NorleRequestBodyTest, UnitEnumsTakeAStringOrAMapOfOneMember) {
  const NorleRequest blobs{GetObjects{ObjectKindName::Blob, {}}};
  // `kind` comes after `ids` here, the reverse of the field order, which objects permit.
  for (std::string_view kind : {R"("blob")", R"({"blob":null})"})
    expect_reads(R"({"type":"get_objects","ids":[],"kind":)" + std::string(kind) + "}", blobs);
  // An empty map passes for the missing data on the text and buffered paths, but not on the value
  // path. The variant name is checked before its data, so `{"tree":1}` reports the unknown name
  // and not the 1.
  expect_refusals({
      {R"({"type":"get_objects","ids":[],"kind":{"blob":{}}})", "ok",
       "invalid type: map, expected unit"},
      {R"({"type":"get_objects","ids":[],"kind":{}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"get_objects","ids":[],"kind":{"blob":null,"changeset":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"get_objects","ids":[],"kind":{"blob":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"type":"get_objects","ids":[],"kind":"tree"})",
       "unknown variant `tree`, expected `blob` or `changeset`"},
      {R"({"type":"get_objects","ids":[],"kind":{"tree":1}})",
       "unknown variant `tree`, expected `blob` or `changeset`"},
      {R"({"type":"get_objects","ids":[],"kind":1})",
       "invalid type: integer `1`, expected string or map"},
  });
}

// Variants without fields print as a bare name, others with their fields in braces, and nested
// requests print the same way inside the list.
TEST(NorleRequestDiagTest, PrintsVariantNamesFieldsAndNestedRequests) {
  EXPECT_EQ(diag(NorleRequest{GetWorkstream{"main"}}), R"(GetWorkstream { workstream: "main" })");
  const NorleRequest status{
      WorkstreamStatus{"main",
                       {NorleRequest{Whoami{}},
                        NorleRequest{WorkstreamStatus{"dev", {NorleRequest{GetHead{"dev"}}}}}}}};
  EXPECT_EQ(
      diag(status),
      R"(WorkstreamStatus { workstream: "main", also: [Whoami, WorkstreamStatus { workstream: "dev", )"
      R"(also: [GetHead { workstream: "dev" }] }] })");
  // The second argument selects the form spread over lines, with four spaces of indent and a comma
  // after the last field.
  EXPECT_EQ(diag(NorleRequest{GetHead{"a"}}, true), "GetHead {\n    workstream: \"a\",\n}");
}

TEST(NorleRequestEqualityTest, SameVariantWithEqualFields) {
  EXPECT_EQ(NorleRequest{Whoami{}}, NorleRequest{Whoami{}});
  EXPECT_NE(NorleRequest{Whoami{}}, NorleRequest{Subscribe{}});
  // Equal fields are not enough; the variants have to match too.
  EXPECT_NE(NorleRequest{GetHead{"w"}}, NorleRequest{GetWorkstream{"w"}});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_NE((NorleRequest{ListPromotions{"w", {}}}), (NorleRequest{ListPromotions{"w", "main"}}));
  // Nested requests compare in order, to any depth.
  const NorleRequest ab{
      WorkstreamStatus{"w", {NorleRequest{GetHead{"a"}}, NorleRequest{GetHead{"b"}}}}};
  const NorleRequest ba{
      WorkstreamStatus{"w", {NorleRequest{GetHead{"b"}}, NorleRequest{GetHead{"a"}}}}};
  EXPECT_NE(ab, ba);
  EXPECT_EQ(ab, (NorleRequest{WorkstreamStatus{
                    "w", {NorleRequest{GetHead{"a"}}, NorleRequest{GetHead{"b"}}}}}));
  // A generic value: 1 and 1.0 differ.
  const auto draft = [](json::Value meta) {
    // Only `meta` varies between drafts, so any difference below comes from the generic value.
    return NorleRequest{SaveDraft{"w", "d", 0, false, kHash, {}, std::move(meta)}};
  };
  EXPECT_NE(draft(json::Value(std::uint64_t{1})), draft(json::Value(1.0)));
  EXPECT_EQ(draft(json::Value(std::uint64_t{1})), draft(json::Value(std::uint64_t{1})));
}

// The two keys differ in their first byte, and the maps are filled in opposite orders.
TEST(NorleRequestEqualityTest, BlobMapsCompareByContentWhateverTheInsertionOrder) {
  Hash a, b;
  a.bytes[0] = 1;
  b.bytes[0] = 2;
  PutBlobs first, second;
  first.blobs.emplace(a, "x");
  first.blobs.emplace(b, "y");
  second.blobs.emplace(b, "y");
  second.blobs.emplace(a, "x");
  EXPECT_EQ(NorleRequest{first}, NorleRequest{second});
  // Overwrites the content under an existing key, so both maps still have the same keys and only
  // one value differs.
  second.blobs[a] = "z";
  EXPECT_NE(NorleRequest{first}, NorleRequest{second});
}

}  // namespace norle_request_test
}  // namespace norle::protocol::testing
