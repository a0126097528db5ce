/*
 * Pins down the JSON text of claim records, symbol owners and code search hits, and the exact
 * errors for bad input. Rows given to run_paths hold an input and its expected outcomes: errors in
 * the first outcome carry a line and column, those in the second do not.
 */
#include "norle/protocol/records/claims.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"
#include "norle/protocol/records/code_search.h"

namespace norle::protocol::testing {
namespace {

TEST(ClaimsJsonTest, ReadsAndWrites) {
  // A missing key is reported at the closing brace, here column 86, and a bad number at its last
  // digit, here column 19.
  run_paths<ClaimInfo>({
      {R"({"target":"a.rs::f","owner":"ann","scope":"symbol","feature":"x","expires_in_secs":90,"ephemeral":false})",
       "ok", "ok"},
      {R"({"target":"a.rs::f","owner":"ann","scope":"symbol","feature":"x","expires_in_secs":90})",
       "missing field `ephemeral` at line 1 column 86", "missing field `ephemeral`"},
      {R"(["t","o","s","f",-1,true])",
       "invalid value: integer `-1`, expected u64 at line 1 column 19",
       "invalid value: integer `-1`, expected u64"},
  });
  run_paths<ClaimRefusal>({{R"(["t","o","h"])", "ok", "ok"}});
  run_paths<ClaimConflict>({{R"({"owner":"o"})", "missing field `target` at line 1 column 13",
                             "missing field `target`"}});
  // Empty optionals are written as null, yet the reading case below may leave both keys out.
  const SymbolOwner unowned{SymbolId{"a.rs", "f", SymbolKind::Function}, std::nullopt,
                            std::nullopt};
  EXPECT_EQ(
      compact(unowned),
      R"({"symbol":{"file":"a.rs","qualified_path":"f","kind":"function"},"owner":null,"via":null})");
  expect_value_on_all_paths(R"({"symbol":["a.rs","f","function"]})", unowned);
}

TEST(CodeHitJsonTest, LeavesOutWhatIsAbsentOrEmpty) {
  CodeHit hit{"a.rs::f", "a.rs", "f", SymbolKind::Method, "fn f()", {}, 12, false, 0.25f,
              {},        {},     {}};
  const std::string text = compact(hit);
  // The delimiter j is needed because the signature has a parenthesis followed by a quote, which
  // would end a plain raw string.
  EXPECT_EQ(
      text,
      R"j({"target":"a.rs::f","file":"a.rs","symbol":"f","kind":"method","signature":"fn f()",)j"
      R"j("line":12,"score":0.25})j");
  expect_value_on_all_paths(text, hit);
  hit.doc = "d";
  hit.exported = true;
  hit.snippet = "s";
  hit.stitch = CodeHitStitch{Hash{}, "i", "ann", base::Timestamp::from_unix(0, 0)};
  expect_value_on_all_paths(compact(hit), hit);
  // 4294967296 is one more than a u32 can hold; the last check reads 4294967295, the largest that
  // fits.
  const std::string line = replaced(text, "12", "4294967296");
  const std::string score = replaced(text, "0.25", "1");
  expect_value_on_all_paths(
      score,
      CodeHit{
          "a.rs::f", "a.rs", "f", SymbolKind::Method, "fn f()", {}, 12, false, 1.0f, {}, {}, {}});
  // The zero-based index of the comma equals the one-based column of the digit before it.
  run_paths<CodeHit>({
      {line, at_column("invalid value: integer `4294967296`, expected u32", line.find(",\"score")),
       "invalid value: integer `4294967296`, expected u32"},
  });
  EXPECT_EQ(read_on<CodeHit>("buffered", replaced(text, "12", "4294967295"))->line, 4294967295u);
}

}  // namespace
}  // namespace norle::protocol::testing
