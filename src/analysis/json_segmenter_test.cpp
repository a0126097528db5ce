/*
 * Tests the JSON segmenter through segment_json, and through segment_file for input it declines.
 * Accepted texts are checked for their segment tree, names and ids, and many of them for rendering
 * back to the same bytes. Declined texts must give no state, and segment_file must then report an
 * opaque file. The helpers flatten a segment tree into comparable rows and build texts of a chosen
 * nesting depth.
 */
#include "norle/analysis/json_segmenter.h"

#include <gtest/gtest.h>

#include "norle/analysis/segment_file.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolKind;

// One segment as the tests spell it: depth, qualified path, text, footer.
struct Row {
  int depth;
  std::string path;
  std::string text;
  std::string footer;

  friend bool operator==(const Row&, const Row&) = default;
  // GoogleTest uses this operator to print the rows when a comparison fails.
  friend std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.depth << " " << r.path << " [" << r.text << "] [" << r.footer << "]";
  }
};

// Lists a parent before its children, so the rows follow the order of the text, except that a
// container's footer is shown on the parent's row. A segment without an id shows as "-".
void rows_of(const std::vector<Segment>& segments, int depth, std::vector<Row>& out) {
  for (const Segment& s : segments) {
    out.push_back(Row{depth, s.id ? s.id->qualified_path : "-", s.text, s.footer});
    rows_of(s.children, depth + 1, out);
  }
}

std::vector<Row> rows(const FileState& state) {
  std::vector<Row> out;
  rows_of(state.segments, 0, out);
  return out;
}

TEST(SegmentJson, NestedMembersFormTheTree) {
  // Holds a comment before the object, one after an inner "{", an object inside an array, and an
  // empty object on the same line as the member before it.
  const std::string content =
      "// settings\n"
      "{\n"
      "  \"name\": \"demo\",\n"
      "  \"scripts\": { // commands\n"
      "    \"build\": \"make\",\n"
      "    \"test\": \"make test\"\n"
      "  },\n"
      "  \"tags\": [1, {\"x\": 2}], \"empty\": {}\n"
      "}\n";
  // The backslash in the path must come out as "/" in the state and in each id.
  std::optional<FileState> state = segment_json("cfg\\app.json", content, nullptr);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->path, "cfg/app.json");
  EXPECT_EQ(state->status, protocol::FileStatus::Parsed);
  EXPECT_EQ(state->render(), content);
  // "tags" stays a single leaf although its array holds an object. The separator before "empty" is
  // a bare comma, because no line feed follows it, and the blank starts the next member's text.
  EXPECT_EQ(rows(*state), (std::vector<Row>{
                              {0, "<leading>", "// settings\n{\n", ""},
                              {0, "name", "  \"name\": \"demo\"", ""},
                              {0, "<sep:scripts>", ",\n", ""},
                              {0, "scripts", "  \"scripts\": { // commands\n", "\n  }"},
                              {1, "scripts.build", "    \"build\": \"make\"", ""},
                              {1, "<sep:scripts.test>", ",\n", ""},
                              {1, "scripts.test", "    \"test\": \"make test\"", ""},
                              {0, "<sep:tags>", ",\n", ""},
                              {0, "tags", "  \"tags\": [1, {\"x\": 2}]", ""},
                              {0, "<sep:empty>", ",", ""},
                              {0, "empty", " \"empty\": {", "}"},
                              {0, "<trailing>", "\n}\n", ""},
                          }));
  for (const Segment* s : state->flatten_segments()) {
    ASSERT_TRUE(s->id);
    EXPECT_EQ(s->id->file, "cfg/app.json");
    EXPECT_EQ(s->id->kind,
              s->kind == SegmentKind::Trivia ? SymbolKind::Trivia : SymbolKind::Property);
    // These segments carry no signature hash, and the stored body hash must agree with a fresh
    // computation.
    EXPECT_FALSE(s->sig_hash);
    EXPECT_EQ(s->body_hash, s->compute_body_hash());
  }
}

TEST(SegmentJson, LeadingPartTakesTheRestOfTheLine) {
  struct Case {
    std::string content;
    std::string leading;
  };
  // Blanks and a "//" comment count only when a line feed ends them, so in the first case the
  // space after "{" goes to the member. A byte order mark before the object is part of the leading
  // text.
  const Case cases[] = {
      {"{ \"a\": 1 }", "{"},
      {"{ // c\n  \"a\": 1\n}", "{ // c\n"},
      {"{\t\r\n\"a\": 1}", "{\t\r\n"},
      {"{ /* c */\n\"a\": 1}", "{"},  // block comments stay out
      {"\xEF\xBB\xBF{\n\"a\": 1}", "\xEF\xBB\xBF{\n"},
      {"{}", "{"},
  };
  for (const Case& c : cases) {
    const std::string& content = c.content;
    std::optional<FileState> state = segment_json("a.json", content, nullptr);
    ASSERT_TRUE(state) << content;
    EXPECT_EQ(state->segments.front().text, c.leading) << content;
    EXPECT_EQ(state->render(), content);
  }
}

TEST(SegmentJson, KeysAreEscaped) {
  struct Case {
    std::string_view key;
    std::string_view name;
  };
  // The last row shows that the bytes of non-ASCII characters pass through unchanged.
  const Case cases[] = {
      {"a.b", "a%2Eb"}, {"", "%22%22"},           {"#x", "%23x"},
      {"50%", "50%25"}, {"<stmt>", "%3Cstmt%3E"}, {"plain_key", "plain_key"},
      {"ünï", "ünï"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_json_key(c.key), c.name) << c.key;

  std::optional<FileState> state =
      segment_json("a.json", "{\"a.b\": {\"\": 1, \"c\\u0064\\n\": {\"#\": 2}}}", nullptr);
  ASSERT_TRUE(state);
  std::vector<std::string> names;
  for (const Segment* s : state->flatten_segments()) {
    if (s->id->kind == SymbolKind::Property) names.push_back(s->id->qualified_path);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"a%2Eb", "a%2Eb.%22%22", "a%2Eb.cd\n", "a%2Eb.cd\n.%23"}));
}

TEST(SegmentJson, DuplicateKeysGetDecoratedPaths) {
  std::optional<FileState> state = segment_json("a.json", "{\"k\": 1, \"k\": 2}", nullptr);
  ASSERT_TRUE(state);
  // The hashed text starts with a space because the blank after the comma belongs to the second
  // member. The suffix is the first eight hex digits.
  std::string h8 = protocol::hash_normalized_text(" \"k\": 2").to_hex().substr(0, 8);
  EXPECT_EQ(state->segments[1].id->qualified_path, "k");
  // The separator carries the decorated name, which holds only if ids are assigned before
  // separators are named.
  EXPECT_EQ(state->segments[2].id->qualified_path, "<sep:k#" + h8 + ">");
  EXPECT_EQ(state->segments[3].id->qualified_path, "k#" + h8);
}

TEST(SegmentJson, PreviousStateKeepsPaths) {
  // At the top level, index 0 is the leading trivia, 1 and 3 are the two "k" members, 5 is "o",
  // and 2 and 4 are separators.
  std::optional<FileState> before = segment_json(
      "a.json", "{\n  \"k\": 1,\n  \"k\": 2,\n  \"o\": {\n    \"x\": 1\n  }\n}\n", nullptr);
  ASSERT_TRUE(before);
  // The two "k" members swapped places; "o.x" changed its value.
  std::optional<FileState> after = segment_json(
      "a.json", "{\n  \"k\": 2,\n  \"k\": 1,\n  \"o\": {\n    \"x\": 5\n  }\n}\n", &*before);
  ASSERT_TRUE(after);
  // The names follow the members' text and not their position, so the swapped members swap names
  // too.
  EXPECT_EQ(after->segments[1].id->qualified_path, before->segments[3].id->qualified_path);
  EXPECT_EQ(after->segments[3].id->qualified_path, before->segments[1].id->qualified_path);
  EXPECT_EQ(after->segments[5].children[0].id->qualified_path, "o.x");
}

// The outer object is level one, so the loops start at 1: three levels of "[" give {"a": [[1]]}.
// An opening of two brackets adds two levels per turn, so 32 gives 1 + 31 * 2 = 63 and 33 gives
// 65.
std::string nested(std::size_t levels, std::string_view open, std::string_view close) {
  std::string out = "{\"a\": ";
  for (std::size_t i = 1; i < levels; ++i) out += open;
  out += "1";
  for (std::size_t i = 1; i < levels; ++i) out += close;
  return out + "}";
}

TEST(SegmentJson, AcceptsJsoncForms) {
  const std::string cases[] = {
      "{\"a\": 1,}",
      "{\"a\": [1, 2,],}",
      "{\"a\": [],\n \"b\": [[]], \"c\": {},}",
      "// top\n{ /* x */ \"a\" /* y */ : // z\n 1 /* w */ , }\n",
      "{\"a\": 1} /* unterminated after the object",
      "{\"a\": 1} // trailing comment",
      "\xEF\xBB\xBF{\"a\": 1}",
      "{\"s\": \"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\ud83d\\ude00 é\"}",
      "{\"n\": [0, -0, 12, -3.5, 1e9, 2E-3, 4.0e+2, true, false, null]}",
      nested(64, "{\"a\": ", "}"),
      nested(64, "[", "]"),
      nested(32, "[{\"b\": ", "}]"),  // 63 levels
  };
  for (const std::string& content : cases) {
    std::optional<FileState> state = segment_json("a.jsonc", content, nullptr);
    ASSERT_TRUE(state) << content;
    EXPECT_EQ(state->render(), content);
  }
}

TEST(SegmentJson, DeclinesAnythingElse) {
  // Several cases are one step away from an accepted form, such as two commas in a row or level
  // 65. In the string cases the C++ escapes \n and \t put raw control characters into the JSON
  // text, while \\x arrives as a backslash escape.
  const std::string cases[] = {
      "",
      " \n\t",
      "[1, 2]",
      "\"text\"",
      "42",
      "{\"a\": 1 \"b\": 2}",  // no comma
      "{\"a\": 1,, \"b\": 2}",
      "{,}",
      "{\"a\" 1}",
      "{\"a\": }",
      "{\"a\": 1",
      "{\"a\": 1}}",
      "{\"a\": 1} x",
      "{\"a\": 1 /* unterminated inside }",
      "{a: 1}",
      "{'a': 1}",
      "{\"a\": tru}",
      "{\"a\": 01}",
      "{\"a\": 1.}",
      "{\"a\": .5}",
      "{\"a\": +1}",
      "{\"a\": 1e}",
      "{\"a\": NaN}",
      "{\"a\": [1 2]}",
      "{\"a\": [,]}",
      "{\"a\": [1,,]}",
      "{\"a\": \"x\ny\"}",
      "{\"a\": \"tab\there\"}",
      "{\"a\": \"\\x\"}",
      "{\"a\": \"\\u12g4\"}",
      "{\"\\ud800\": 1}",  // half a surrogate pair in a key
      "{\"a\": \"open}",
      "{\"a\": 1} {}",
      nested(65, "{\"a\": ", "}"),
      nested(65, "[", "]"),
      nested(33, "[{\"b\": ", "}]"),  // 65 levels
  };
  for (const std::string& content : cases) {
    EXPECT_FALSE(segment_json("a.json", content, nullptr)) << content;
  }
}

// Keys are decoded, values only checked: half a surrogate pair can stand
// in a value, not in a key.
TEST(SegmentJson, LoneSurrogatesDeclineOnlyInKeys) {
  const std::string accepted[] = {
      R"({"a": "\ud800"})",
      R"({"a": "\udc00x"})",
      R"({"a": ["\udbff", {"b": "\ud800\ud800"}]})",
      R"({"a": {"b": "\ud83d\ude00"}})",
  };
  for (const std::string& content : accepted) {
    std::optional<FileState> state = segment_json("a.json", content, nullptr);
    ASSERT_TRUE(state) << content;
    EXPECT_EQ(state->render(), content);
  }
  const std::string declined[] = {
      R"({"\ud800": 1})",
      R"({"a": {"x\udc00": 1}})",
      R"({"\ud800\u0041": 1})",
  };
  for (const std::string& content : declined) {
    EXPECT_FALSE(segment_json("a.json", content, nullptr)) << content;
  }
}

TEST(SegmentJson, SizeLimit) {
  // Builds a text of exactly `size` bytes: 7 for the opening, 2 for the closing and filler
  // between, so 100 gives 91 filler characters. Sizes under 9 would wrap the subtraction.
  auto document = [](std::size_t size) {
    std::string out = "{\"a\": \"";
    out.append(size - out.size() - 2, 'x');
    return out + "\"}";
  };
  EXPECT_TRUE(segment_json("a.json", document(kMaxJsonSegmentBytes), nullptr));
  EXPECT_FALSE(segment_json("a.json", document(kMaxJsonSegmentBytes + 1), nullptr));
}

TEST(SegmentJson, DeepInputDoesNotExhaustTheStack) {
  // The longest input is 5 + 200000 * 6 = 1200005 bytes, below kMaxJsonSegmentBytes, so the
  // nesting limit declines it and not the size limit.
  for (std::string_view open : {"{\"a\":", "[", "[{\"a\":"}) {
    std::string content = "{\"a\":";
    for (int i = 0; i < 200000; ++i) content += open;
    EXPECT_FALSE(segment_json("a.json", content, nullptr));
    FileState state = segment_file("a.json", content, Language::None, nullptr);
    EXPECT_EQ(state.status, protocol::FileStatus::Opaque);
  }
}

TEST(SegmentJson, DeclinedFilesAreWholeOpaqueFiles) {
  // One text has an array at the top, one lacks a comma and one is nested too deeply. Each must
  // survive whole as the text of a single File segment.
  const std::vector<std::string> declined{"[1]", "{\"a\": 1 \"b\": 2}", nested(65, "[", "]")};
  for (const std::string& content : declined) {
    FileState state = segment_file("data/CONFIG.JSON", content, Language::None, nullptr);
    EXPECT_EQ(state.status, protocol::FileStatus::Opaque);
    ASSERT_EQ(state.segments.size(), 1u);
    EXPECT_EQ(state.segments[0].kind, SegmentKind::File);
    EXPECT_EQ(state.segments[0].text, content);
  }
  // Well-formed, but 7 + 2097152 + 2 = 2097161 bytes long, 9 over the limit.
  std::string big = "{\"a\": \"" + std::string(kMaxJsonSegmentBytes, 'x') + "\"}";
  EXPECT_EQ(segment_file("big.json", big, Language::None, nullptr).status,
            protocol::FileStatus::Opaque);
}

}  // namespace
}  // namespace norle::analysis
