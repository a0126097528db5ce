/*
 * Runs source texts through the tree-sitter segmenter and checks where they are cut, what the
 * pieces are called and which inputs are refused. Tests that expect a state get it from
 * segment_or_failure, while those that expect a refusal call segment_with_tree_sitter and look
 * into the outcome. Most cases also render the state again and compare it with the input, since
 * the cuts together must give back the exact text. One test passes an earlier state along to see
 * names continue.
 */
#include "norle/analysis/tree_sitter_segmenter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "norle/analysis/segment_file.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolKind;

using Cut = std::vector<std::pair<std::string, std::string>>;

// The base-form name and the text of each top-level segment.
Cut top_level(const FileState& state) {
  // Names are reduced to their base form so that the tables can be written without hashes. A
  // segment without an id shows as "-", and a container is rendered with its children as one text.
  Cut out;
  for (const Segment& segment : state.segments) {
    out.emplace_back(segment.id ? base_symbol_id(segment.id->qualified_path) : "-",
                     segment.render());
  }
  return out;
}

struct CutCase {
  const char* what;
  Language language;
  std::string content;
  Cut expected;
};

TEST(TreeSitterSegmenter, CutsAtItemBoundaries) {
  const std::string bom = "\xEF\xBB\xBF";
  // The cases share one rule: what follows an item on its line stays with that item, and what
  // stands on later lines goes to the next one. A block comment that runs over a line end
  // therefore belongs to the next item. Text after the last item's line becomes "<trailing>".
  const CutCase cases[] = {
      {"comments only", Language::Rust, "// a\n\n/* b */\n", {{"<leading>", "// a\n\n/* b */\n"}}},
      {"blank lines lead",
       Language::Rust,
       "\n\nfn f() {}\n",
       {{"<leading>", "\n\n"}, {"f", "fn f() {}\n"}}},
      {"comment and attribute above",
       Language::Rust,
       "fn f() {}\n// g\n#[a]\nfn g() {}\n",
       {{"f", "fn f() {}\n"}, {"g", "// g\n#[a]\nfn g() {}\n"}}},
      {"two statements on a line",
       Language::TypeScript,
       "a();  b();\n",
       {{"<stmt>", "a();"}, {"<stmt>", "  b();\n"}}},
      {"line comment after",
       Language::Rust,
       "fn f() {} // c\nfn g() {}\n",
       {{"f", "fn f() {} // c\n"}, {"g", "fn g() {}\n"}}},
      {"one-line block comments after",
       Language::Rust,
       "fn f() {} /* a */ /* b */\nfn g() {}",
       {{"f", "fn f() {} /* a */ /* b */\n"}, {"g", "fn g() {}"}}},
      {"multi-line block comment after",
       Language::Rust,
       "fn f() {} /* a\nb */ fn g() {}\n",
       {{"f", "fn f() {}"}, {"g", " /* a\nb */ fn g() {}\n"}}},
      {"trailing comments",
       Language::Rust,
       "fn f() {}\n\n// end\n",
       {{"f", "fn f() {}\n"}, {"<trailing>", "\n// end\n"}}},
      {"CRLF line ends",
       Language::Rust,
       "fn f() {}\r\nfn g() {}\r\n",
       {{"f", "fn f() {}\r\n"}, {"g", "fn g() {}\r\n"}}},
      {"byte-order mark and blank lines",
       Language::Rust,
       bom + "\n\nfn f() {}\n",
       {{"<leading>", bom + "\n\n"}, {"f", "fn f() {}\n"}}},
      {"byte-order mark alone",
       Language::Python,
       bom + "x = 1\n",
       {{"<leading>", bom}, {"x", "x = 1\n"}}},
      {"Python comment after the last item",
       Language::Python,
       "x = 1\n# end\n",
       {{"x", "x = 1\n"}, {"<trailing>", "# end\n"}}},
  };
  // The trace names the failing case, as all of them run through the same two checks.
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    FileState state = segment_or_failure("f", c.content, c.language);
    EXPECT_EQ(top_level(state), c.expected);
    // Holds even if a table entry is wrong: no byte may be lost or doubled, byte-order mark and
    // CRLF included.
    EXPECT_EQ(state.render(), c.content);
  }
}

TEST(TreeSitterSegmenter, ContainersHoldHeadMembersAndFooter) {
  std::string text =
      "mod m { fn f() {} }\nmod n {\n    // c\n    fn g() {} // after\n    // last\n}\n";
  // The backslash is deliberate input: both the state's path and the ids inside it must come out
  // with a forward slash.
  FileState state = segment_or_failure("src\\lib.rs", text, Language::Rust);
  ASSERT_EQ(state.segments.size(), 2u);
  const Segment& m = state.segments[0];
  // The member starts on the head's own line, so the head ends right after the brace. In n below,
  // the head also takes its line feed.
  EXPECT_EQ(m.text, "mod m {");
  ASSERT_EQ(m.children.size(), 1u);
  // Blanks up to the closing brace end the member's line.
  EXPECT_EQ(m.children[0].text, " fn f() {} ");
  EXPECT_EQ(m.footer, "}\n");

  const Segment& n = state.segments[1];
  EXPECT_EQ(n.text, "mod n {\n");
  ASSERT_EQ(n.children.size(), 1u);
  EXPECT_EQ(n.children[0].text, "    // c\n    fn g() {} // after\n");
  EXPECT_EQ(n.children[0].id, (protocol::SymbolId{"src/lib.rs", "n::g", SymbolKind::Function}));
  // A comment after the last member goes to the container's footer; "<trailing>" is for the top
  // level.
  EXPECT_EQ(n.footer, "    // last\n}\n");
  EXPECT_EQ(state.path, "src/lib.rs");
  EXPECT_EQ(state.render(), text);
}

TEST(TreeSitterSegmenter, ErrorsInsideAreToleratedAtTopLevelNot) {
  // The error lies inside the function, not directly under the root, so the file is still cut and
  // only its status tells of it.
  FileState inner = segment_or_failure("e.rs", "fn g() { let = ; }\nfn h() {}\n", Language::Rust);
  EXPECT_EQ(inner.status, FileStatus::ParsedWithErrors);
  EXPECT_EQ(top_level(inner), (Cut{{"g", "fn g() { let = ; }\n"}, {"h", "fn h() {}\n"}}));

  // A body with an error is kept whole.
  FileState body = segment_or_failure("e.rs", "mod m { fn f() {} fn ( }\n", Language::Rust);
  EXPECT_EQ(body.status, FileStatus::ParsedWithErrors);
  ASSERT_EQ(body.segments.size(), 1u);
  // The module is not divided into members, not even for the intact f, but it keeps its own id and
  // kind.
  EXPECT_TRUE(body.segments[0].children.empty());
  EXPECT_EQ(body.segments[0].id->kind, SymbolKind::Module);

  // Here the stray braces are errors directly under the root, which makes the whole parse fail.
  TreeSitterOutcome top =
      segment_with_tree_sitter("e.rs", "}}}\nfn g() {}\n", Language::Rust, nullptr);
  ASSERT_TRUE(std::holds_alternative<TreeSitterFailure>(top));
  EXPECT_EQ(std::get<TreeSitterFailure>(top).kind, TreeSitterFailure::Kind::Failed);
  // segment_file does not pass such a failure on; it answers with a state marked Unparseable.
  EXPECT_EQ(segment_file("e.rs", "}}}\n", Language::Rust, nullptr).status, FileStatus::Unparseable);
}

TEST(TreeSitterSegmenter, EmptyAndUnsupported) {
  // Empty content is answered before any parsing: a Parsed state without segments, not even a
  // "<leading>" one.
  FileState empty = segment_or_failure("e.py", "", Language::Python);
  EXPECT_EQ(empty.path, "e.py");
  EXPECT_EQ(empty.status, FileStatus::Parsed);
  EXPECT_TRUE(empty.segments.empty());

  // Without a grammar for the language the answer is Unsupported, whatever the content.
  TreeSitterOutcome none = segment_with_tree_sitter("a.txt", "x", Language::None, nullptr);
  ASSERT_TRUE(std::holds_alternative<TreeSitterFailure>(none));
  EXPECT_EQ(std::get<TreeSitterFailure>(none).kind, TreeSitterFailure::Kind::Unsupported);
}

TEST(TreeSitterSegmenter, IdsContinueFromThePreviousState) {
  std::string before = "fn f() { 1 }\nfn f() { 2 }\n";
  FileState first = segment_or_failure("d.rs", before, Language::Rust);
  ASSERT_EQ(first.segments.size(), 2u);
  EXPECT_EQ(first.segments[0].id->qualified_path, "f");
  std::string second_name = first.segments[1].id->qualified_path;
  // Only the start is checked here; the full name is kept for the comparison with the next state.
  EXPECT_EQ(second_name.substr(0, 2), "f#");

  // The new g shifts both functions down by one. The first f is found by its unchanged text, and
  // the changed one takes the path that is left, old hash included.
  FileState next =
      segment_or_failure("d.rs", "fn g() {}\nfn f() { 1 }\nfn f() { 3 }\n", Language::Rust, &first);
  ASSERT_EQ(next.segments.size(), 3u);
  EXPECT_EQ(next.segments[1].id->qualified_path, "f");
  EXPECT_EQ(next.segments[2].id->qualified_path, second_name);
}

// `levels` modules nested one in another around a function.
std::string nested_modules(std::size_t levels) {
  // With 2 levels this gives two opening lines, the function, and two closing lines, so the
  // function lies below two containers.
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "mod m {\n";
  text += "fn f() {}\n";
  for (std::size_t i = 0; i < levels; ++i) text += "}\n";
  return text;
}

TEST(TreeSitterSegmenter, NestingDeeperThanStorableFails) {
  // The function of kMaxSegmentDepth modules lies at the deepest level kept.
  std::string deepest = nested_modules(kMaxSegmentDepth);
  FileState kept = segment_or_failure("deep.rs", deepest, Language::Rust);
  EXPECT_EQ(kept.status, FileStatus::Parsed) << kept.path;
  EXPECT_EQ(kept.render(), deepest);

  // One module more pushes the function past the limit. The file is then refused as a whole
  // instead of being cut less deeply.
  TreeSitterOutcome deeper = segment_with_tree_sitter(
      "deep.rs", nested_modules(kMaxSegmentDepth + 1), Language::Rust, nullptr);
  ASSERT_TRUE(std::holds_alternative<TreeSitterFailure>(deeper));
  EXPECT_EQ(std::get<TreeSitterFailure>(deeper).kind, TreeSitterFailure::Kind::FailedWith);
  EXPECT_EQ(std::get<TreeSitterFailure>(deeper).message, "segments nested deeper than 512 levels");
}

TEST(TreeSitterSegmenter, DeeplyNestedExpressionsAreCutWithoutRecursion) {
  // A walk that called itself once per bracket would need 100000 nested calls here and could run
  // out of stack.
  std::size_t levels = 100000;
  std::string text = "x = " + std::string(levels, '[') + std::string(levels, ']') + "\n";
  FileState state = segment_or_failure("deep.py", text, Language::Python);
  // The brackets add no segments: the assignment is a single piece, however deep its value goes.
  EXPECT_EQ(outline(state), "variable x\n");
  EXPECT_EQ(state.render(), text);
}

}  // namespace
}  // namespace norle::analysis
