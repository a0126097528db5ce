/*
 * Checks the JSON form of StitchRecord in both directions, and the errors for input it refuses.
 * record_json() builds the text and withdrawn() the value of the same minimal record, so the two
 * must be changed together. The tests vary that pair by adding optional keys, a promotion source
 * or a fault. Refusals are checked with and without positions, since the text path reports a line
 * and column that the other paths lack.
 */
#include "norle/protocol/records/stitch_record.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

const std::string kRecordAt = "2024-01-02T03:04:05Z";

// The five required keys, then `rest`.
std::string record_json(std::string_view rest = "") {
  // The # marks stand for the quoted hash text, which hashed() puts in once the whole string has
  // been joined.
  std::string text = hashed(R"({"changeset":#,"workstream":"main","submitted_by":"ann",)"
                            R"("submitted_at":")" +
                            kRecordAt + R"(","status":{"state":"withdrawn"})");
  // The comma is added here, so callers pass bare members with no leading comma and no closing
  // brace.
  if (!rest.empty()) text += "," + std::string(rest);
  return text + "}";
}

StitchRecord withdrawn() {
  StitchRecord r;
  r.changeset = kHash;
  r.workstream = "main";
  r.submitted_by = "ann";
  // Parsed from the same constant that record_json() prints, so text and value cannot drift apart.
  r.submitted_at = *base::Timestamp::parse_rfc3339(kRecordAt);
  r.status = StitchLaneStatus{StitchLaneStatus::Withdrawn{}};
  return r;
}

TEST(StitchRecordJsonTest, AbsentGroupAndSourceAreWrittenAsNull) {
  const StitchRecord record = withdrawn();
  expect_value_on_all_paths(record_json(), record);
  // Explicit nulls read the same as the absent keys above, and the unknown key x is skipped along
  // with its array.
  expect_value_on_all_paths(record_json(R"("group":null,"promoted_from":null,"x":[1])"), record);
  std::string text;
  json::to_pretty(record, text);
  // Absent optional values are spelled out as null on writing, although reading does not need
  // them.
  EXPECT_EQ(text, hashed(R"({
  "changeset": #,
  "workstream": "main",
  "submitted_by": "ann",
  "submitted_at": ")" + kRecordAt +
                         R"(",
  "status": {
    "state": "withdrawn"
  },
  "group": null,
  "promoted_from": null
})"));
}

TEST(StitchRecordJsonTest, PromotedRecordIsWrittenWithItsPairAndReadsBack) {
  StitchRecord record = withdrawn();
  record.status = StitchLaneStatus{StitchLaneStatus::Waiting{"checks"}};
  record.group = *base::Uuid::parse("a1b2c3d4-e5f6-4789-8abc-def012345678");
  // The pair is written as a two-element array, source name first and hash second.
  record.promoted_from = std::pair<std::string, Hash>("dev", kHash);
  std::string text;
  json::to_pretty(record, text);
  // Only the tail from the status key on is compared, since the earlier keys are covered by the
  // test above. Both the indented and the compact text are then read back.
  EXPECT_EQ(text.substr(text.find("\"status\"")), hashed(R"("status": {
    "state": "waiting",
    "reason": "checks"
  },
  "group": "a1b2c3d4-e5f6-4789-8abc-def012345678",
  "promoted_from": [
    "dev",
    #
  ]
})"));
  expect_value_on_all_paths(text, record);
  expect_value_on_all_paths(compact(record), record);
}

TEST(StitchRecordJsonTest, Refusals) {
  const std::string no_status = hashed(R"({"changeset":#,"workstream":"main","submitted_by":"ann",)"
                                       R"("submitted_at":")" +
                                       kRecordAt + R"("})");
  // A one-element pair is refused at its closing bracket, which is the character before the
  // record's final brace, hence size() - 1 below.
  const std::string one = record_json(R"("promoted_from":["dev"])");
  // Four elements stop just short of the status, the first required value that is missing, so the
  // error gives length 4.
  const std::string short_array = hashed(R"([#,"main","ann",")" + kRecordAt + R"("])");
  // The string after the input is the result on the text path, with its position. The one after
  // that has the same message without a position. For the string "dev", the column is the full
  // record's size plus 21: the comma takes the place of the old brace, then come 16 characters of
  // key and colon and 5 of quoted value.
  run_paths<StitchRecord>({
      {no_status, at_column("missing field `status`", no_status.size()), "missing field `status`"},
      {R"({"workstream":"main"})", "missing field `changeset` at line 1 column 21",
       "missing field `changeset`"},
      {one, at_column("invalid length 1, expected a tuple of size 2", one.size() - 1),
       "invalid length 1, expected a tuple of size 2"},
      {record_json(R"("promoted_from":"dev")"),
       at_column("invalid type: string \"dev\", expected a tuple of size 2",
                 record_json().size() + 21),
       "invalid type: string \"dev\", expected a tuple of size 2"},
      {short_array,
       at_column("invalid length 4, expected struct StitchRecord with 7 elements",
                 short_array.size()),
       "invalid length 4, expected struct StitchRecord with 7 elements"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
