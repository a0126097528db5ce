/*
 * Checks the JSON forms of SymbolKind, SymbolId and AgentInfo, both the accepted inputs and the
 * exact error texts. The tables go through run_paths, where the first outcome is that of the text
 * reader, with line and column, and the later ones come without a position. Other values are read
 * on all paths and compared, and the writer and the debug printer are checked against literal
 * output.
 */
#include "norle/protocol/states/symbol_id_json.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"
#include "norle/protocol/records/agent_info.h"

namespace norle::protocol::testing {
namespace {

// Listed in the same order as the table of kind names, as the error text must match character by
// character; a new kind has to be added here too.
constexpr std::string_view kAllKinds =
    "one of `function`, `method`, `class`, `struct`, `enum`, `union`, `trait`, `interface`, "
    "`impl`, `type_alias`, `module`, `namespace`, `const`, `static`, `variable`, `field`, "
    "`property`, `constructor`, `macro`, `import`, `selector`, `at_rule`, `statement`, "
    "`trivia`, `file`";

TEST(SymbolKindJsonTest, ReadsOnEachPath) {
  const std::string unknown = "unknown variant `File`, expected " + std::string(kAllKinds);
  const std::string unknown_text = unknown + " at line 1 column 6";
  // A kind may be a plain string or a map with one key whose value is null. For `{"file":{}}` the
  // outcomes split: the text path refuses the inner map at column 8, the colon before it, the
  // second outcome is ok, and the row's last entry is a refusal without a position.
  run_paths<SymbolKind>({
      {R"("file")", "ok", "ok"},
      {R"({"file":null})", "ok", "ok"},
      {R"({"file":{}})", "invalid type: map, expected unit at line 1 column 8", "ok",
       "invalid type: map, expected unit"},
      {R"("File")", unknown_text, unknown},
      {"24", "expected value at line 1 column 1",
       "invalid type: integer `24`, expected string or map"},
      {"{}", "expected value at line 1 column 2",
       "invalid value: map, expected map with a single key"},
      {R"({"file":null,"enum":null})", "expected value at line 1 column 13",
       "invalid value: map, expected map with a single key"},
      {R"({"file":1})", "invalid type: integer `1`, expected unit at line 1 column 9",
       "invalid type: integer `1`, expected unit"},
  });
  expect_value_on_all_paths(R"({"type_alias":null})", SymbolKind::TypeAlias);
}

TEST(SymbolKindJsonTest, NamesEveryKind) {
  // Relies on File being the last kind and the values running from 0 without gaps, so the loop
  // reaches each name.
  for (int i = 0; i <= static_cast<int>(SymbolKind::File); ++i) {
    const auto kind = static_cast<SymbolKind>(i);
    const std::string text = compact(kind);
    EXPECT_EQ(text, "\"" + std::string(name(kind)) + "\"");
    auto back = json::from_text<SymbolKind>(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, kind);
  }
  // The debug form uses the enumerator's name, not the JSON one: TypeAlias, not type_alias.
  EXPECT_EQ(diag(SymbolKind::TypeAlias), "TypeAlias");
  EXPECT_EQ(diag(SymbolKind::AtRule), "AtRule");
}

TEST(SymbolIdJsonTest, ReadsOnEachPath) {
  // Fields may come in any order, or as an array in the order file, qualified_path, kind. Names
  // are case-sensitive: `File` does not count as `file`, so the field is reported missing. In
  // `["a.rs","f","method",1]` the text path stops at the extra element in column 22.
  run_paths<SymbolId>({
      {R"({"qualified_path":"f","file":"a.rs","kind":"function"})", "ok", "ok"},
      {R"({"file":"a.rs","kind":{"function":null},"qualified_path":"f"})", "ok", "ok"},
      {R"({"file":"a.rs","qualified_path":"f"})", "missing field `kind` at line 1 column 36",
       "missing field `kind`"},
      {"{}", "missing field `file` at line 1 column 2", "missing field `file`"},
      {R"({"File":"a.rs","qualified_path":"f","kind":"function"})",
       "missing field `file` at line 1 column 54", "missing field `file`"},
      {R"(["a.rs","f"])",
       "invalid length 2, expected struct SymbolId with 3 elements at line 1 column 12",
       "invalid length 2, expected struct SymbolId with 3 elements"},
      {R"(["a.rs","f","method",1])", "trailing characters at line 1 column 22",
       "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
      {R"("a.rs")", "invalid type: string \"a.rs\", expected struct SymbolId at line 1 column 6",
       "invalid type: string \"a.rs\", expected struct SymbolId"},
  });
  expect_value_on_all_paths(R"(["a.rs","f",{"method":null}])",
                            SymbolId{"a.rs", "f", SymbolKind::Method});
}

TEST(SymbolIdJsonTest, WritesAndPrints) {
  const SymbolId id{"config.json", "config.json", SymbolKind::File};
  EXPECT_EQ(compact(id), R"({"file":"config.json","qualified_path":"config.json","kind":"file"})");
  EXPECT_EQ(diag(id),
            "SymbolId { file: \"config.json\", qualified_path: \"config.json\", kind: File }");
  EXPECT_EQ(diag(id, true),
            "SymbolId {\n"
            "    file: \"config.json\",\n"
            "    qualified_path: \"config.json\",\n"
            "    kind: File,\n"
            "}");
}

TEST(AgentInfoJsonTest, ReadsOnEachPath) {
  // A missing model is accepted in both the map and the array form, but a missing name is not:
  // `["bot"]` reads, `[]` fails.
  run_paths<AgentInfo>({
      {R"({"name":"bot"})", "ok", "ok"},
      {R"({"name":"bot","model":null})", "ok", "ok"},
      {R"(["bot"])", "ok", "ok"},
      {R"({"model":"m"})", "missing field `name` at line 1 column 13", "missing field `name`"},
      {"[]", "invalid length 0, expected struct AgentInfo with 2 elements at line 1 column 2",
       "invalid length 0, expected struct AgentInfo with 2 elements"},
      {R"(["bot",null,1])", "trailing characters at line 1 column 13",
       "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {R"("bot")", "invalid type: string \"bot\", expected struct AgentInfo at line 1 column 5",
       "invalid type: string \"bot\", expected struct AgentInfo"},
  });
  expect_value_on_all_paths(R"(["bot"])", AgentInfo{"bot", std::nullopt});
  expect_value_on_all_paths(R"({"model":"m","name":"bot"})", AgentInfo{"bot", "m"});
  // An absent model is still written, as null.
  EXPECT_EQ(compact(AgentInfo{"bot", std::nullopt}), R"({"name":"bot","model":null})");
  EXPECT_EQ(diag(AgentInfo{"bot", "m"}), "AgentInfo { name: \"bot\", model: Some(\"m\") }");
}

}  // namespace
}  // namespace norle::protocol::testing
