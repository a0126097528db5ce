/*
 * Pins down the JSON form of segments and segment kinds, along with their debug printing. Tables
 * of inputs go through run_paths, which checks the outcome when reading from text, where errors
 * carry a line and column, and on paths where they do not. Other tests build segments by hand and
 * compare the written JSON or the printed form character by character. The expected columns depend
 * on the exact length of the helper strings.
 */
#include "norle/protocol/states/segment_json.h"

#include <gtest/gtest.h>

#include <string>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

constexpr std::string_view kSegmentHex =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A segment object around `members` (which follow the three required keys).
std::string segment_with(std::string_view members) {
  // `members` must be empty or start with a comma, because it is pasted right after the closing
  // quote of body_hash. That quote is at column 106, so `,"footer":null` ends at column 120, the
  // position expected below.
  return R"({"kind":"symbol","text":"x","body_hash":")" + std::string(kSegmentHex) + '"' +
         std::string(members) + "}";
}

// Builds a hash from one digit repeated 64 times; `digit` must be a hex digit, as the parse result
// is dereferenced directly.
Hash h(char digit) { return *Hash::from_hex(std::string(64, digit)); }

TEST(SegmentKindJsonTest, NamesMatchTheModelNames) {
  // Walks the numeric values from 0 up to File, so a kind placed after File would not be covered.
  for (int i = 0; i <= static_cast<int>(SegmentKind::File); ++i) {
    const auto kind = static_cast<SegmentKind>(i);
    EXPECT_EQ(compact(kind), "\"" + std::string(name(kind)) + "\"");
  }
  // Debug printing uses the enumerator's spelling, while the JSON name is lower case.
  EXPECT_EQ(diag(SegmentKind::Statement), "Statement");
  run_paths<SegmentKind>({
      {R"("Symbol")",
       "unknown variant `Symbol`, expected one of `symbol`, `statement`, `trivia`, `file` at line "
       "1 column 8",
       "unknown variant `Symbol`, expected one of `symbol`, `statement`, `trivia`, `file`"},
      {"1", "expected value at line 1 column 1",
       "invalid type: integer `1`, expected string or map"},
  });
}

TEST(SegmentJsonTest, ReadingErrorsOnEachPath) {
  const std::string long_hash = "\"" + std::string(kSegmentHex) + "0\"";
  // Each row holds the input, the outcome with a position and the outcome without one; a fourth
  // string is given where the value path differs. In the array form, missing optional elements are
  // skipped until a required one is absent: `["symbol"]` passes over id at index 1 and fails on
  // text, hence length 2.
  run_paths<Segment>({
      {segment_with(""), "ok", "ok"},
      {segment_with(R"(,"id":null,"sig_hash":null,"note":{"a":[1,{}]})"), "ok", "ok"},
      // The array ends before body_hash (position 4); the footer defaults.
      {R"(["symbol",null,"x"])",
       "invalid length 4, expected struct Segment with 7 elements at line 1 column 19",
       "invalid length 4, expected struct Segment with 7 elements"},
      {R"(["symbol"])",
       "invalid length 2, expected struct Segment with 7 elements at line 1 column 10",
       "invalid length 2, expected struct Segment with 7 elements"},
      {segment_with(R"(,"footer":null)"),
       "invalid type: null, expected a string at line 1 column 120",
       "invalid type: null, expected a string"},
      {segment_with(R"(,"children":null)"),
       "invalid type: null, expected a sequence at line 1 column 122",
       "invalid type: null, expected a sequence"},
      {R"({"text":"x","kind":"symbol"})", "missing field `body_hash` at line 1 column 28",
       "missing field `body_hash`"},
      {R"({"kind":"symbol","kind":"symbol","text":"x"})",
       "duplicate field `kind` at line 1 column 23", "duplicate field `kind`",
       "missing field `body_hash`"},  // the value path keeps the later key
      // Hash errors are positioned by the record, after its closing brace.
      {R"({"kind":"symbol","text":"x","body_hash":"abc"})",
       "hash must be 64 hex characters, got 3 at line 1 column 46",
       "hash must be 64 hex characters, got 3"},
      {R"({"kind":"symbol","text":"x","body_hash":)" + long_hash + "}",
       "hash must be 64 hex characters, got 65 at line 1 column 108",
       "hash must be 64 hex characters, got 65"},
      {segment_with(R"(,"id":"a.rs")"),
       "invalid type: string \"a.rs\", expected struct SymbolId at line 1 column 118",
       "invalid type: string \"a.rs\", expected struct SymbolId"},
      {"null", "invalid type: null, expected struct Segment at line 1 column 4",
       "invalid type: null, expected struct Segment"},
  });
}

TEST(SegmentJsonTest, DeepChildErrorKeepsItsOwnPosition) {
  // The third-level child lacks "text"; the error is the child's, at its '}'.
  const std::string input =
      segment_with(R"(,"children":[)" +
                   segment_with(R"(,"children":[)" +
                                segment_with(R"(,"children":[{"kind":"trivia","body_hash":")" +
                                             std::string(kSegmentHex) + R"("}])") +
                                "]") +
                   "]");
  // The innermost child is the first place where a quote, a brace and a bracket meet. find() gives
  // the quote's offset from zero; the brace is one further and columns count from one, so 2 is
  // added.
  const std::size_t column = input.find("\"}]") + 2;
  EXPECT_EQ(outcome_on<Segment>("text", input),
            "missing field `text` at line 1 column " + std::to_string(column));
  // The buffered path reports the same error but has no position to attach.
  EXPECT_EQ(outcome_on<Segment>("buffered", input), "missing field `text`");
}

TEST(SegmentJsonTest, ReadsAndWritesEveryField) {
  // This child has no id, footer, sig_hash or children, and the expected JSON omits those keys.
  // Its empty text is still written, because text is a required key.
  Segment child = Segment::new_leaf(SegmentKind::Statement, std::nullopt, "", std::nullopt);
  Segment full;
  full.kind = SegmentKind::Symbol;
  full.id = SymbolId{"a.rs", "A", SymbolKind::Class};
  full.text = "class A {\n";
  full.footer = "}\n";
  // Deliberately not the real hash of the text, so the comparison shows that writing uses the
  // stored value and does not recompute it.
  full.body_hash = h('a');
  full.sig_hash = h('c');
  full.children = {child};
  const std::string written = compact(full);
  const std::string a64(64, 'a'), c64(64, 'c');
  EXPECT_EQ(written, R"({"kind":"symbol","id":{"file":"a.rs","qualified_path":"A","kind":"class"},)"
                     R"("text":"class A {\n","footer":"}\n","body_hash":")" +
                         a64 + R"(","sig_hash":")" + c64 +
                         R"(","children":[{"kind":"statement","text":"",)"
                         R"("body_hash":")" +
                         child.body_hash.to_hex() + R"("}]})");
  // Reads the written JSON back and expects an equal segment, nested child included.
  expect_value_on_all_paths(written, full);

  // The stored body hash is taken as it is, in either case, written lower case.
  const std::string upper =
      R"({"kind":"file","text":"x","body_hash":")" + std::string(64, 'F') + "\"}";
  auto read = json::from_text<Segment>(upper);
  // Stops the test on a failed read, before `read` is dereferenced.
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(read->body_hash, h('f'));
  EXPECT_EQ(compact(*read),
            R"({"kind":"file","text":"x","body_hash":")" + std::string(64, 'f') + "\"}");

  std::string pretty;
  json::to_pretty(child, pretty);
  EXPECT_EQ(pretty, "{\n  \"kind\": \"statement\",\n  \"text\": \"\",\n  \"body_hash\": \"" +
                        child.body_hash.to_hex() + "\"\n}");
}

TEST(SegmentJsonTest, PrintsEveryField) {
  Segment leaf;
  leaf.kind = SegmentKind::Trivia;
  leaf.text = "a \"b\"\n";
  leaf.body_hash = *Hash::from_hex(kSegmentHex);
  // Unlike the JSON, the debug form shows absent and empty fields too, as None, "" and []. Quotes
  // and newlines in the text are escaped, and a hash is cut to its first 12 hex digits.
  EXPECT_EQ(diag(leaf),
            "Segment { kind: Trivia, id: None, text: \"a \\\"b\\\"\\n\", footer: \"\", "
            "body_hash: Hash(0123456789ab), sig_hash: None, children: [] }");
  // Setting sig_hash lets the multi-line form, chosen by `true`, show how a present optional is
  // nested inside Some.
  leaf.sig_hash = leaf.body_hash;
  EXPECT_EQ(diag(leaf, true),
            "Segment {\n"
            "    kind: Trivia,\n"
            "    id: None,\n"
            "    text: \"a \\\"b\\\"\\n\",\n"
            "    footer: \"\",\n"
            "    body_hash: Hash(0123456789ab),\n"
            "    sig_hash: Some(\n"
            "        Hash(0123456789ab),\n"
            "    ),\n"
            "    children: [],\n"
            "}");
}

}  // namespace
}  // namespace norle::protocol::testing
