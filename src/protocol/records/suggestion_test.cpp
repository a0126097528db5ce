/*
 * Checks the JSON and diagnostic text of suggestions, their states, the record that wraps a
 * suggestion and the clash note it can carry. pending() and kMembers describe one suggestion as
 * value and as text, and most tests edit one or both, so a change to either needs the same change
 * in the other. SuggestionRecord is flattened: the suggestion's members and its own share one
 * object. That is why its tests look at key order, at which missing key is reported first, and at
 * where errors are placed.
 */
#include "norle/protocol/records/suggestion.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

// The same id is spelled out in kMembers, and the two must match for the round trips to hold.
constexpr std::string_view kSuggestionId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// The members of a pending suggestion, as written.
const std::string kMembers =
    R"("id":"67e55044-10b1-426f-9247-bb680e5fe0c8","workstream":"main","author":"ann",)"
    R"("owner":"bob","ops":[],"intent":"fix","why":"because","tests_run":null,)"
    R"("group_id":null,"state":{"state":"pending"},"created_at":"2024-05-01T12:00:00Z")";

// Sets only the fields that differ from their defaults. The ops, tests_run, group_id and state
// left alone here are the empty list, the nulls and the pending state in kMembers.
Suggestion pending() {
  Suggestion s;
  s.id = *base::Uuid::parse(kSuggestionId);
  s.workstream = "main";
  s.author = "ann";
  s.owner = "bob";
  s.intent = "fix";
  s.why = "because";
  // 1714564800 seconds is 2024-05-01T12:00:00Z, the time in kMembers.
  s.created_at = base::Timestamp::from_unix(1714564800, 0);
  return s;
}

TEST(SuggestionStateJsonTest, ReadsOnEachPath) {
  // A stale state ignores a stray reason whatever its type, while a rejected one needs its reason.
  // A plain string is refused even for pending, which has no fields, because the tag must sit in
  // an object or array. Indexes count from 0, so 2 is rejected, the third name listed, and 4 is
  // just out of range.
  run_paths<SuggestionState>({
      {R"({"state":"stale","reason":5})", "ok", "ok"},
      {R"(["rejected","too big"])", "ok", "ok"},
      {R"({"state":"rejected"})", "missing field `reason`", "missing field `reason`"},
      {R"("pending")",
       "invalid type: string \"pending\", expected internally tagged enum SuggestionState at line "
       "1 column 9",
       "invalid type: string \"pending\", expected internally tagged enum SuggestionState"},
      {R"({"state":"Pending"})",
       "unknown variant `Pending`, expected one of `pending`, `accepted`, `rejected`, `stale` at "
       "line 1 column 18",
       "unknown variant `Pending`, expected one of `pending`, `accepted`, `rejected`, `stale`"},
      // A buffered tag may name the variant by its index.
      {R"({"state":2,"reason":"r"})",
       "invalid type: integer `2`, expected variant identifier at line 1 column 10", "ok",
       "invalid type: integer `2`, expected variant identifier"},
      {R"({"state":4})",
       "invalid type: integer `4`, expected variant identifier at line 1 column 10",
       "invalid value: integer `4`, expected variant index 0 <= i < 4",
       "invalid type: integer `4`, expected variant identifier"},
      {R"(["rejected"])",
       "invalid length 0, expected struct variant SuggestionState::Rejected with 1 element",
       "invalid length 0, expected struct variant SuggestionState::Rejected with 1 element"},
  });
  // The table above only shows that the index is accepted, so this confirms which variant it
  // picks.
  auto by_index = read_on<SuggestionState>("buffered", R"({"state":2,"reason":"r"})");
  ASSERT_TRUE(by_index.ok());
  EXPECT_EQ(*by_index, SuggestionState{SuggestionState::Rejected{"r"}});
  EXPECT_EQ(compact(SuggestionState{SuggestionState::Rejected{"r"}}),
            R"({"state":"rejected","reason":"r"})");
  EXPECT_EQ(diag(SuggestionState{SuggestionState::Rejected{"r"}}), R"(Rejected { reason: "r" })");
  EXPECT_EQ(diag(SuggestionState{SuggestionState::Stale{}}), "Stale");
}

TEST(SuggestionJsonTest, TheSuggestionAlone) {
  EXPECT_EQ(compact(pending()), "{" + kMembers + "}");
  // Dropping the two null members changes nothing, so absent and null read alike here.
  expect_value_on_all_paths(
      "{" + replaced(replaced(kMembers, R"("tests_run":null,)", ""), R"("group_id":null,)", "") +
          "}",
      pending());
  // With owner and created_at both gone, the error names owner, which comes first in field order.
  // It is placed at the closing brace, where the object is known to be complete.
  const std::string two_missing = "{" +
                                  replaced(replaced(kMembers, R"("owner":"bob",)", ""),
                                           R"(,"created_at":"2024-05-01T12:00:00Z")", "") +
                                  "}";
  // Unlike a state, a suggestion cannot be given as an array.
  run_paths<Suggestion>({
      {two_missing, at_column("missing field `owner`", two_missing.size()),
       "missing field `owner`"},
      {R"(["67e55044-10b1-426f-9247-bb680e5fe0c8"])",
       "invalid type: sequence, expected struct Suggestion at line 1 column 0",
       "invalid type: sequence, expected struct Suggestion"},
  });
}

TEST(SuggestionRecordJsonTest, FlattenedSuggestionAndOwnKeys) {
  // The record's own unset optional values and its false flag are left out of the text, whereas
  // the suggestion's unset values inside kMembers are written as null.
  SuggestionRecord record{pending(), kHash, {}, {}, {}, {}, {}, {}, false};
  const std::string written = "{" + kMembers + hashed(R"(,"base_head":#})");
  EXPECT_EQ(compact(record), written);
  expect_value_on_all_paths(written, record);
  // Own keys first, the suggestion's last, unknown keys anywhere.
  expect_value_on_all_paths(hashed(R"({"x":[1],"base_head":#,)") + kMembers + R"(,"y":{"z":null}})",
                            record);

  record.norled = kHash;
  // The empty stitches list at the end is left out of the clash object expected below.
  record.clash = ClashNote{RejectCode::Other, "clash", {"eve"}, {}};
  record.author_points = true;
  const std::string full =
      "{" + kMembers +
      hashed(R"(,"base_head":#,"norled":#,"clash":{"code":"other","reason":"clash",)"
             R"("authors":["eve"]},"author_points":true})");
  EXPECT_EQ(compact(record), full);
  expect_value_on_all_paths(full, record);

  // Lacks id and base_head at once, to show which of the two is reported.
  const std::string no_id =
      "{" + replaced(kMembers, R"("id":"67e55044-10b1-426f-9247-bb680e5fe0c8",)", "") + "}";
  // Cuts off the closing brace and adds base_head, so id is the only key still missing.
  const std::string no_id_with_head =
      no_id.substr(0, no_id.size() - 1) + hashed(R"(,"base_head":#})");
  const std::string points = written.substr(0, written.size() - 1) + R"(,"author_points":1})";
  // A second state follows the one in kMembers. The value path accepts it, having merged the two
  // before the record is read.
  const std::string state_twice =
      written.substr(0, written.size() - 1) + R"(,"state":{"state":"stale"}})";
  // In the last row, substr(5, 38) skips the five characters of "id": and takes the 36-character
  // id with its two quotes, giving a one-element array.
  run_paths<SuggestionRecord>({
      // The record's own required key is missed before the suggestion's.
      {no_id, at_column("missing field `base_head`", no_id.size()), "missing field `base_head`"},
      {no_id_with_head, at_column("missing field `id`", no_id_with_head.size()),
       "missing field `id`"},
      // Errors of the buffered object stand after its closing brace.
      {points, at_column("invalid type: integer `1`, expected a boolean", points.size()),
       "invalid type: integer `1`, expected a boolean"},
      {state_twice, at_column("duplicate field `state`", state_twice.size()),
       "duplicate field `state`", "ok"},
      {"[" + kMembers.substr(5, 38) + "]",
       "invalid type: sequence, expected struct SuggestionRecord at line 1 column 0",
       "invalid type: sequence, expected struct SuggestionRecord"},
  });
}

// The suggestion is nested under its own name here, not flattened as in the JSON. Hashes show
// twelve digits, two more than in the short descriptions.
TEST(SuggestionRecordJsonTest, DiagnosticTextNestsTheSuggestion) {
  EXPECT_EQ(diag(SuggestionRecord{pending(), kHash, {}, {}, {}, {}, {}, {}, false}),
            "SuggestionRecord { suggestion: Suggestion { id: 67e55044-10b1-426f-9247-bb680e5fe0c8, "
            "workstream: \"main\", author: \"ann\", owner: \"bob\", ops: [], intent: \"fix\", why: "
            "\"because\", "
            "tests_run: None, group_id: None, state: Pending, created_at: 2024-05-01T12:00:00Z }, "
            "base_head: Hash(0123456789ab), source_changeset: None, agent: None, norled: None, "
            "resolved_at: None, resolver: None, clash: None, author_points: false }");
}

TEST(ClashNoteJsonTest, ReadsAndWrites) {
  // An object without code fails at its closing brace, column 14. An array with only the code
  // fails at its bracket, column 15, with the length it did have.
  run_paths<ClashNote>({
      {R"({"code":"other","reason":"r"})", "ok", "ok"},
      {R"({"reason":"r"})", "missing field `code` at line 1 column 14", "missing field `code`"},
      {R"(["lost_update"])",
       "invalid length 1, expected struct ClashNote with 4 elements at line 1 column 15",
       "invalid length 1, expected struct ClashNote with 4 elements"},
  });
  // A code string that is not known reads as Other, so the original word is not kept in the note.
  expect_value_on_all_paths(R"({"code":"merge_conflict","reason":"r"})",
                            ClashNote{RejectCode::Other, "r", {}, {}});
  EXPECT_EQ(compact(ClashNote{RejectCode::RevertsNewerWork, "r", {}, {}}),
            R"({"code":"reverts_newer_work","reason":"r"})");
}

}  // namespace
}  // namespace norle::protocol::testing
