/*
 * Checks how SymbolVersion is read, written and printed, above all that every field may be missing
 * on input while each key is written on output.
 */
#include "norle/protocol/states/symbol_version.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

TEST(SymbolVersionJsonTest, ReadsOnEachPath) {
  // The array form takes up to eight elements. In the nine-element row the seven nulls with their
  // commas end at column 36, `[]` and its comma at 39, and the ninth element is refused at 40.
  // Decisions may be left out but not null.
  run_paths<SymbolVersion>({
      {"{}", "ok", "ok"},
      {"[]", "ok", "ok", "ok"},
      {R"({"text":null,"agent":null,"decisions":["d1"]})", "ok", "ok"},
      {R"({"decisions":null})", "invalid type: null, expected a sequence at line 1 column 17",
       "invalid type: null, expected a sequence"},
      {"[null,null,null,null,null,null,null,[],null]", "trailing characters at line 1 column 40",
       "invalid length 9, expected 8 elements in sequence",
       "invalid length 9, expected fewer elements in array"},
      {R"({"agent":{}})", "missing field `name` at line 1 column 11", "missing field `name`"},
      {"1", "invalid type: integer `1`, expected struct SymbolVersion at line 1 column 1",
       "invalid type: integer `1`, expected struct SymbolVersion"},
  });
  expect_value_on_all_paths("[]", SymbolVersion{});
}

TEST(SymbolVersionJsonTest, WritesEveryKeyAndPrints) {
  EXPECT_EQ(compact(SymbolVersion{}),
            R"({"text":null,"hash":null,"changeset":null,"author":null,"agent":null,)"
            R"("intent":null,"why":null,"decisions":[]})");
  SymbolVersion v;
  v.text = "fn f() {}";
  v.agent = AgentInfo{"bot", std::nullopt};
  v.decisions = {"d1"};
  // Reads its own output back, so absent fields written as null must read as absent again.
  const std::string written = compact(v);
  expect_value_on_all_paths(written, v);
  EXPECT_EQ(diag(v),
            "SymbolVersion { text: Some(\"fn f() {}\"), hash: None, changeset: None, author: None, "
            "agent: Some(AgentInfo { name: \"bot\", model: None }), intent: None, why: None, "
            "decisions: [\"d1\"] }");
}

}  // namespace
}  // namespace norle::protocol::testing
