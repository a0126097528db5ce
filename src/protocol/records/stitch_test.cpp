/*
 * Checks how stitch outcomes, and the batch and promotion records that hold them, are read from
 * and written to JSON. Inputs are read on the text, buffered and value paths, which can disagree:
 * the value path, for one, has already merged repeated keys. norled() and rejected() build the
 * values that parsed and written text is compared with. The tests go from bare outcomes, through
 * the optional detail of a rejection, to records with an outcome nested inside, where an error
 * gains the position it lacks on its own.
 */
#include "norle/protocol/records/stitch.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

// Head and changeset share one hash, so comparing with this value would not notice the two being
// swapped.
StitchOutcome norled() {
  return StitchOutcome{StitchOutcome::Norled{kHash, kHash, false, false, {}, {}, {}}};
}

// The reason is fixed to x and the symbols are empty, so cases built with this differ only in the
// detail.
StitchOutcome rejected(std::optional<RejectDetail> detail) {
  return StitchOutcome{StitchOutcome::Rejected{"x", {}, std::move(detail)}};
}

TEST(StitchOutcomeJsonTest, NorledAndSuggested) {
  // Eight values follow the tag where the variant has seven fields. The tag is not counted in the
  // lengths that the errors report.
  const std::string eight = hashed(R"(["norled",#,#,false,false,[],[],[],1])");
  // Where a row has a fourth string, it is the value path's own result. The first row puts the tag
  // last, after an unknown key, so the reader has to hold earlier members until it knows the
  // variant. Errors inside a variant carry no position even on the text path, while a bad tag
  // does: "merged" with its quotes ends at column 19. A repeated head passes on the value path
  // because only one copy is left by then.
  run_paths<StitchOutcome>({
      {hashed(R"({"changeset":#,"x":{"y":[]},"head":#,"outcome":"norled"})"), "ok", "ok"},
      {hashed(R"(["norled",#,#])"), "ok", "ok"},
      {hashed(R"({"outcome":"norled","head":#})"), "missing field `changeset`",
       "missing field `changeset`"},
      {R"({"outcome":"norled"})", "missing field `head`", "missing field `head`"},
      {hashed(R"(["norled",#])"),
       "invalid length 1, expected struct variant StitchOutcome::Norled with 7 elements",
       "invalid length 1, expected struct variant StitchOutcome::Norled with 7 elements"},
      {eight, "invalid length 8, expected 7 elements in sequence",
       "invalid length 8, expected 7 elements in sequence",
       "invalid length 8, expected fewer elements in array"},
      {hashed(R"({"outcome":"norled","head":#,"changeset":#,"carried_forward":null})"),
       "invalid type: null, expected a boolean", "invalid type: null, expected a boolean"},
      {hashed(R"({"outcome":"norled","head":#,"changeset":#,"duplicate":1})"),
       "invalid type: integer `1`, expected a boolean",
       "invalid type: integer `1`, expected a boolean"},
      {hashed(R"({"outcome":"norled","head":#,"head":#,"changeset":#})"), "duplicate field `head`",
       "duplicate field `head`", "ok"},
      {hashed(R"({"outcome":"suggested","head":#})"), "missing field `suggestions`",
       "missing field `suggestions`"},
      {hashed(R"({"outcome":"suggested","head":#,"suggestions":[]})"), "ok", "ok"},
      {R"({"outcome":"merged"})",
       "unknown variant `merged`, expected one of `norled`, `suggested`, `rejected` at line 1 "
       "column 19",
       "unknown variant `merged`, expected one of `norled`, `suggested`, `rejected`"},
      {R"({"outcome":"Norled"})",
       "unknown variant `Norled`, expected one of `norled`, `suggested`, `rejected` at line 1 "
       "column 19",
       "unknown variant `Norled`, expected one of `norled`, `suggested`, `rejected`"},
      {"5",
       "invalid type: integer `5`, expected internally tagged enum StitchOutcome at line 1 column "
       "1",
       "invalid type: integer `5`, expected internally tagged enum StitchOutcome"},
  });
  // Fields left off the end of the array take their defaults, false for the flags and empty for
  // the lists, as they do when their keys are absent.
  expect_value_on_all_paths(hashed(R"(["norled",#,#])"), norled());
  // The lists are written even when empty.
  EXPECT_EQ(compact(norled()),
            hashed(R"({"outcome":"norled","head":#,"changeset":#,"carried_forward":false,)"
                   R"("duplicate":false,"suggestions":[],"change_requests":[],"notices":[]})"));
}

// The detail's keys sit beside the outcome's own, and a detail that cannot be read turns into none
// instead of failing the outcome. The cases cover a numeric code, authors without a code and a
// stitch that is not a hash. An unknown code string is different: it still gives a detail, with
// the code Other.
TEST(StitchOutcomeJsonTest, RejectedWithItsFlattenedDetail) {
  struct Case {
    std::string input;
    std::optional<RejectDetail> detail;
    // Differs from detail only in the last case, where the repeated code loses the detail on the
    // other two paths.
    std::optional<RejectDetail> on_value_path;  // the value tree keeps the later of two keys
  };
  const RejectDetail lost{RejectCode::LostUpdate, {"ann"}, {}};
  const Case cases[] = {
      {R"({"outcome":"rejected","reason":"x"})", std::nullopt, std::nullopt},
      {R"({"outcome":"rejected","reason":"x","code":"lost_update","authors":["ann"]})", lost, lost},
      {R"({"code":"whatever","outcome":"rejected","reason":"x","other":1})",
       RejectDetail{RejectCode::Other, {}, {}}, RejectDetail{RejectCode::Other, {}, {}}},
      {R"({"outcome":"rejected","reason":"x","code":7})", std::nullopt, std::nullopt},
      {R"({"outcome":"rejected","reason":"x","authors":["ann"]})", std::nullopt, std::nullopt},
      {R"({"outcome":"rejected","reason":"x","code":"other","stitches":["abc"]})", std::nullopt,
       std::nullopt},
      {R"({"outcome":"rejected","reason":"x","code":"lost_update","code":"lost_update","authors":["ann"]})",
       std::nullopt, lost},
  };
  for (const Case& c : cases) {
    for (std::string_view path : {"text", "buffered", "value"}) {
      auto r = read_on<StitchOutcome>(path, c.input);
      // Stops the test before *r is read, since a failed result holds no outcome to compare.
      ASSERT_TRUE(r.ok()) << path << " " << c.input << ": " << r.error().to_string();
      EXPECT_EQ(*r, rejected(path == "value" ? c.on_value_path : c.detail))
          << path << " " << c.input;
    }
  }
  // The leniency covers the detail alone. A missing or repeated reason and null symbols still
  // fail, and this variant has no array form, unlike norled.
  run_paths<StitchOutcome>({
      {R"({"outcome":"rejected","code":"lost_update"})", "missing field `reason`",
       "missing field `reason`"},
      {R"({"outcome":"rejected","reason":"x","reason":"y"})", "duplicate field `reason`",
       "duplicate field `reason`", "ok"},
      {R"({"outcome":"rejected","reason":"x","symbols":null})",
       "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
      {R"(["rejected","x"])",
       "invalid type: sequence, expected struct variant StitchOutcome::Rejected",
       "invalid type: sequence, expected struct variant StitchOutcome::Rejected"},
  });
  // Only "code" and the non-empty lists of a detail are written.
  EXPECT_EQ(compact(rejected(std::nullopt)), R"({"outcome":"rejected","reason":"x","symbols":[]})");
  // A detail with both lists empty still writes its code, which keeps it distinct from having no
  // detail.
  EXPECT_EQ(compact(rejected(RejectDetail{RejectCode::DependsOnRejected, {}, {}})),
            R"({"outcome":"rejected","reason":"x","symbols":[],"code":"depends_on_rejected"})");
  EXPECT_EQ(
      compact(rejected(RejectDetail{RejectCode::Other, {}, {kHash}})),
      hashed(R"({"outcome":"rejected","reason":"x","symbols":[],"code":"other","stitches":[#]})"));
  // The diagnostic text hides nothing: an absent detail shows as None and empty lists as [], where
  // the JSON leaves them out.
  EXPECT_EQ(diag(rejected(std::nullopt)), R"(Rejected { reason: "x", symbols: [], detail: None })");
  EXPECT_EQ(
      diag(rejected(lost)),
      R"(Rejected { reason: "x", symbols: [], detail: Some(RejectDetail { code: LostUpdate, authors: ["ann"], stitches: [] }) })");
}

TEST(StitchRecordsJsonTest, OutcomesInRecords) {
  // The inner object lacks its own outcome tag. The error names that tag, not the outer key of the
  // same name, and its column is the inner closing brace, one before the end.
  const std::string untagged = hashed(R"({"submitted":#,"outcome":{"head":#,"suggestions":[]}})");
  // A valid promotion record, fed below to BatchOutcome. Its source_changeset key counts as
  // unknown there, so submitted is the field found missing, at the final brace.
  const std::string promoted =
      hashed(R"({"source_changeset":#,"outcome":{"outcome":"rejected","reason":"r"}})");
  run_paths<BatchOutcome>({
      {hashed(R"({"submitted":#,"outcome":{"outcome":"suggested","head":#,"suggestions":[]}})"),
       "ok", "ok"},
      {hashed(R"([#,["suggested",#,[]]])"), "ok", "ok"},
      // The holding record positions the outcome's error after the outcome.
      {untagged, at_column("missing field `outcome`", untagged.size() - 1),
       "missing field `outcome`"},
      {promoted, at_column("missing field `submitted`", promoted.size()),
       "missing field `submitted`"},
      {"5", "invalid type: integer `5`, expected struct BatchOutcome at line 1 column 1",
       "invalid type: integer `5`, expected struct BatchOutcome"},
  });
  // The symbols key is absent and reads as an empty list.
  expect_value_on_all_paths(
      hashed(R"({"source_changeset":#,"outcome":{"outcome":"rejected","reason":"r"}})"),
      PromotedStitch{kHash, StitchOutcome{StitchOutcome::Rejected{"r", {}, {}}}});
  // An optional outcome: null is none, anything else a whole outcome.
  run_paths<std::optional<StitchOutcome>>({
      {"null", "ok", "ok"},
      {"{}", "missing field `outcome` at line 1 column 2", "missing field `outcome`"},
  });
}

TEST(StitchRecordsJsonTest, BatchStitch) {
  const Changeset cs = Changeset::create({.author = "ana", .intent = "fix"});
  // The expected strings below embed this text, so they hold whatever values create() fills in
  // besides the author and intent.
  const std::string cs_text = compact(cs);
  BatchStitch alone{cs, {}, false};
  // Empty blobs and a false allow_revert are left out on writing, and both the object and the
  // one-element array read back to the same value.
  EXPECT_EQ(compact(alone), R"({"changeset":)" + cs_text + "}");
  expect_value_on_all_paths(compact(alone), alone);
  expect_value_on_all_paths("[" + cs_text + "]", alone);
  // Leaving blobs out is fine, but null is not a map. The error column is the end of null, one
  // before the closing brace.
  const std::string null_blobs = R"({"changeset":)" + cs_text + R"(,"blobs":null})";
  run_paths<BatchStitch>({
      {"[]", "invalid length 0, expected struct BatchStitch with 3 elements at line 1 column 2",
       "invalid length 0, expected struct BatchStitch with 3 elements"},
      {null_blobs, at_column("invalid type: null, expected a map", null_blobs.size() - 1),
       "invalid type: null, expected a map"},
  });
  Hash low;
  low.bytes.fill(0x01);
  Hash high;
  high.bytes.fill(0xfe);
  // The high hash is listed first on purpose: its text starts with fe and the low one's with 01,
  // so the expected order has to come from sorting.
  BatchStitch both{cs, {{high, "aGk="}, {low, "eA=="}}, true};
  // The blobs in ascending order of their hash text.
  EXPECT_EQ(compact(both), R"({"changeset":)" + cs_text + R"(,"blobs":{")" + low.to_hex() +
                               R"(":"eA==",")" + high.to_hex() +
                               R"(":"aGk="},"allow_revert":true})");
  expect_value_on_all_paths(compact(both), both);
}

}  // namespace
}  // namespace norle::protocol::testing
