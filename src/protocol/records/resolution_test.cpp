/*
 * Checks the JSON of resolutions, which are tagged by "with", and of resolution points, whose
 * state is tagged by "state". Both tagged types are read as an object or as an array with the tag
 * first, and the tests pin which fields may be missing, which are written as null and which are
 * dropped. The refusal tables give an input and then the outcome for the text path, the buffered
 * path and, where it differs, the value path.
 */
#include "norle/protocol/records/resolution.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

// intent and why are absent unless given, so a test names only what matters to it.
Resolution choice(ResolutionChoice c, std::optional<std::string> intent = {},
                  std::optional<std::string> why = {}) {
  return Resolution{Resolution::Choice{std::move(c), std::move(intent), std::move(why)}};
}

TEST(ResolutionJsonTest, ChoiceVariant) {
  // Errors about the tag itself carry a position on the text path, while those about the fields
  // after it do not. In {"choice":"this_side"} the missing tag is reported at column 22, the
  // closing brace, since it could have come at any point before. A repeated "why" passes on the
  // value path because a tree holds one member per key.
  run_paths<Resolution>({
      {R"({"with":"choice"})", "missing field `choice`", "missing field `choice`"},
      {R"(["choice"])",
       "invalid length 0, expected struct variant Resolution::Choice with 3 elements",
       "invalid length 0, expected struct variant Resolution::Choice with 3 elements"},
      {R"(["choice","this_side",null,null,1])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
      {R"({"with":"choice","choice":"this_side","why":null,"why":"x"})", "duplicate field `why`",
       "duplicate field `why`", "ok"},
      {R"({"with":"choice","choice":"this_side","intent":5})",
       "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string"},
      {R"({"with":"Choice"})",
       "unknown variant `Choice`, expected `stitch` or `choice` at line 1 column 16",
       "unknown variant `Choice`, expected `stitch` or `choice`"},
      {R"({"choice":"this_side"})", "missing field `with` at line 1 column 22",
       "missing field `with`"},
  });
  // "note" is unknown and dropped whole, array and all.
  expect_value_on_all_paths(R"({"with":"choice","choice":"this_side","note":[1,2]})",
                            choice(ResolutionChoice{ResolutionChoice::ThisSide{}}));
  // The array may end once the choice is given; intent and why then read as absent.
  expect_value_on_all_paths(R"(["choice","other_side"])",
                            choice(ResolutionChoice{ResolutionChoice::OtherSide{}}));
  // The tag may follow the fields, and an edited choice is an object where the other two are bare
  // strings.
  expect_value_on_all_paths(
      R"({"choice":{"edited":"x"},"with":"choice","why":"w"})",
      choice(ResolutionChoice{ResolutionChoice::Edited{"x"}}, std::nullopt, "w"));
  // An absent why is written as null and not left out, unlike a false allow_revert in the stitch
  // variant.
  EXPECT_EQ(compact(choice(ResolutionChoice{ResolutionChoice::ThisSide{}}, "i")),
            R"({"with":"choice","choice":"this_side","intent":"i","why":null})");
}

TEST(ResolutionJsonTest, StitchVariant) {
  const Changeset cs = Changeset::create({.author = "ana", .intent = "fix"});
  // The changeset's text is taken from the writer, so these tests depend only on the fields around
  // it.
  const std::string cs_text = compact(cs);
  const Resolution alone{Resolution::Stitch{cs, {}, false}};
  // "blobs" is always written, "allow_revert" only when true.
  EXPECT_EQ(compact(alone), R"({"with":"stitch","changeset":)" + cs_text + R"(,"blobs":{}})");
  // Without the key, blobs reads as an empty map and allow_revert as false.
  expect_value_on_all_paths(R"({"with":"stitch","changeset":)" + cs_text + "}", alone);
  const Resolution allowed{Resolution::Stitch{cs, {{kHash, "eA=="}}, true}};
  EXPECT_EQ(compact(allowed), R"({"with":"stitch","changeset":)" + cs_text +
                                  hashed(R"(,"blobs":{#:"eA=="},"allow_revert":true})"));
  expect_value_on_all_paths(compact(allowed), allowed);
  // Both fields may be missing but not null. Blob keys are parsed as hashes, so the two-character
  // key "ab" is refused before its content matters.
  run_paths<Resolution>({
      {R"({"with":"stitch","changeset":)" + cs_text + R"(,"allow_revert":null})",
       "invalid type: null, expected a boolean", "invalid type: null, expected a boolean"},
      {R"({"with":"stitch","changeset":)" + cs_text + R"(,"blobs":null})",
       "invalid type: null, expected a map", "invalid type: null, expected a map"},
      {R"({"with":"stitch","changeset":)" + cs_text + R"(,"blobs":{"ab":"x"}})",
       "hash must be 64 hex characters, got 2", "hash must be 64 hex characters, got 2"},
  });
}

TEST(ResolutionPointStateJsonTest, ReadsAndWrites) {
  // An open state has no fields. In an object an extra "reason" is dropped as unknown, but in an
  // array the extra element is counted and refused.
  run_paths<ResolutionPointState>({
      {R"({"state":"open","reason":"x"})", "ok", "ok"},
      {R"({"state":"closed"})", "missing field `reason`", "missing field `reason`"},
      {R"({"state":"resolved","choice":"theirs"})",
       "unknown variant `theirs`, expected one of `head`, `copy`, `edited`",
       "unknown variant `theirs`, expected one of `head`, `copy`, `edited`"},
      {R"({"state":"merged"})",
       "unknown variant `merged`, expected one of `open`, `resolved`, `closed` at line 1 column 17",
       "unknown variant `merged`, expected one of `open`, `resolved`, `closed`"},
      {R"(["open",1])", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected 0 elements in sequence"},
  });
  // A resolved state without a changeset gets no key for it, where a resolution's absent why would
  // be null.
  const ResolutionPointState copy{ResolutionPointState::Resolved{PointChoice::Copy, std::nullopt}};
  EXPECT_EQ(compact(copy), R"({"state":"resolved","choice":"copy"})");
  expect_value_on_all_paths(R"({"state":"resolved","choice":"copy"})", copy);
  const ResolutionPointState with_changeset{
      ResolutionPointState::Resolved{PointChoice::Edited, kHash}};
  EXPECT_EQ(compact(with_changeset),
            hashed(R"({"state":"resolved","choice":"edited","changeset":#})"));
  EXPECT_EQ(diag(with_changeset),
            "Resolved { choice: Edited, changeset: Some(Hash(0123456789ab)) }");
}

TEST(ResolutionPointJsonTest, LeavesOutWhatIsAbsentOrEmpty) {
  // state is left untouched and must come out as open; copy, callers and why are unset too.
  ResolutionPoint point;
  point.id = point.suggestion = kUuid;
  point.tag = "t";
  point.workstream = "main";
  point.symbol = SymbolId{"a.rs", "f", SymbolKind::Function};
  point.owner = "ann";
  point.author = "bob";
  point.reason = "met";
  point.created_at = base::Timestamp::from_unix(1714564800, 0);
  const std::string text = compact(point);
  // Looks for the end of a "copy" key. This works because an open state has no choice, whose value
  // could also be "copy".
  EXPECT_EQ(text.find("copy\""), std::string::npos) << text;
  EXPECT_EQ(text.find("callers"), std::string::npos) << text;
  EXPECT_NE(
      text.find(R"("reason":"met","state":{"state":"open"},"created_at":"2024-05-01T12:00:00Z"})"),
      std::string::npos)
      << text;
  expect_value_on_all_paths(text, point);
  // Fills the fields that were left out, so the second round trip covers them as well.
  point.copy = point.symbol;
  point.callers = {point.symbol};
  point.why = "chosen";
  expect_value_on_all_paths(compact(point), point);
  // The reported count, 21, is the number of fields of the struct, so adding a field changes this
  // message.
  EXPECT_EQ(outcome_on<ResolutionPoint>("buffered", "[]"),
            "invalid length 0, expected struct ResolutionPoint with 21 elements");
}

}  // namespace
}  // namespace norle::protocol::testing
