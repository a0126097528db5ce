/*
 * Covers how a decision record is read from JSON objects and arrays, which errors bad input gives,
 * and how it is written. Reading lets the last four fields be absent, whereas writing puts out all
 * seven keys, so the two tests pin different forms of the same value.
 */
#include "norle/protocol/records/decision_record.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

TEST(DecisionRecordJsonTest, ReadsOnEachPath) {
  const DecisionRecord short_form{"D-1a2b", "Use one lock", "Simpler", {}, {}, {}, {}};
  expect_value_on_all_paths(R"({"id":"D-1a2b","title":"Use one lock","why":"Simpler"})",
                            short_form);
  // Three positions are enough, since the remaining fields fall back to empty.
  expect_value_on_all_paths(R"(["D-1a2b","Use one lock","Simpler"])", short_form);
  // The unknown key status is skipped, and the anchor is given by position. A null supersedes
  // reads as empty, although a null list is refused below.
  expect_value_on_all_paths(
      R"({"id":"x","title":"","why":"w","status":"active","supersedes":null,"anchors":[["src/a.rs","A::f","method"]]})",
      DecisionRecord{"x", "", "w", {}, {}, {}, {SymbolId{"src/a.rs", "A::f", SymbolKind::Method}}});
  // Where an error points depends on its kind: the eighth array element is reported at its first
  // character, column 28, a repeated key at its closing quote, column 29, and an anchor without a
  // kind at the anchor's own brace, column 76. A fourth string gives an outcome that differs from
  // the third, as for the repeated title, which is accepted there.
  run_paths<DecisionRecord>({
      {R"(["D","t"])",
       "invalid length 2, expected struct DecisionRecord with 7 elements at line 1 column 9",
       "invalid length 2, expected struct DecisionRecord with 7 elements"},
      {"[]", "invalid length 0, expected struct DecisionRecord with 7 elements at line 1 column 2",
       "invalid length 0, expected struct DecisionRecord with 7 elements"},
      {R"(["D","t","w",[],[],null,[],1])", "trailing characters at line 1 column 28",
       "invalid length 8, expected 7 elements in sequence",
       "invalid length 8, expected fewer elements in array"},
      {R"({"id":"x","why":"w"})", "missing field `title` at line 1 column 20",
       "missing field `title`"},
      {R"({"id":"x","title":"t","title":"t","why":"w"})",
       "duplicate field `title` at line 1 column 29", "duplicate field `title`", "ok"},
      {R"({"id":"x","title":"t","why":"w","alternatives":null})",
       "invalid type: null, expected a sequence at line 1 column 51",
       "invalid type: null, expected a sequence"},
      {R"({"id":"x","title":"t","why":"w","constraints":[1]})",
       "invalid type: integer `1`, expected a string at line 1 column 48",
       "invalid type: integer `1`, expected a string"},
      {R"({"id":"x","title":"t","why":"w","anchors":[{"file":"a","qualified_path":"f"}]})",
       "missing field `kind` at line 1 column 76", "missing field `kind`"},
  });
}

TEST(DecisionRecordJsonTest, WritesEverySevenKeys) {
  EXPECT_EQ(
      compact(DecisionRecord{"D-1a2b", "Use one lock", "Simpler", {}, {}, {}, {}}),
      R"({"id":"D-1a2b","title":"Use one lock","why":"Simpler","alternatives":[],"constraints":[],)"
      R"("supersedes":null,"anchors":[]})");
  EXPECT_EQ(
      compact(DecisionRecord{
          "D", "t", "w", {"a", "b"}, {"c"}, "D-0", {SymbolId{"a.py", "f", SymbolKind::Function}}}),
      R"({"id":"D","title":"t","why":"w","alternatives":["a","b"],"constraints":["c"],)"
      R"("supersedes":"D-0","anchors":[{"file":"a.py","qualified_path":"f","kind":"function"}]})");
}

}  // namespace
}  // namespace norle::protocol::testing
