// Generated JSON/JSONC documents: the segments always render the input.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "json_segmenter.h"
#include "norle/analysis/segment_file.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;
using protocol::SymbolKind;

// Builds random JSON text with comments and trailing commas by appending to one buffer. All
// choices come from one seeded engine, so each call to document() continues the sequence and a run
// can be repeated.
class DocumentGenerator {
 public:
  explicit DocumentGenerator(unsigned seed) : rng_(seed) {}

  std::string document() {
    out_.clear();
    if (chance(10)) out_ += "\xEF\xBB\xBF";
    blank();
    object(1);
    blank();
    // The open comment comes after the root object has closed, so it swallows no member and simply
    // runs to the end of the text.
    if (chance(10)) out_ += "/* unclosed at the end";
    return out_;
  }

 private:
  // pick(100) gives 0 to 99, so chance(10) holds for the ten values 0 to 9.
  bool chance(int percent) { return pick(100) < percent; }
  // The upper bound is inclusive, hence n - 1; n must be at least 1 or the range would be empty.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Appends zero to two pieces. The line comment carries its own newline, so the token that
  // follows is not swallowed by it.
  void blank() {
    static const char* const kBlanks[] = {
        "", "", " ", "\n", "\n  ", "\t", "\r\n", " // note\n", "/* c */", "/* a\n b */ ", "\n\n"};
    int n = pick(3);
    for (int i = 0; i < n; ++i) out_ += kBlanks[pick(std::size(kBlanks))];
  }

  void string_literal() {
    // Each piece is a whole escape or a whole character, so any sequence of them is a valid string
    // body. Comment openers, braces and "<stmt>" appear as plain string content, and the short
    // pieces make repeated and empty keys likely.
    static const char* const kPieces[] = {"a",    "key",  "b_2", ".",       "#",
                                          "%",    "<",    ">",   "<stmt>",  " ",
                                          "\\\"", "\\\\", "\\n", "\\u00e9", "\\ud83d\\ude00",
                                          "é",    "漢",   "//",  "/*",      "{",
                                          "}",    ",",    ":"};
    out_ += '"';
    int n = pick(4);
    for (int i = 0; i < n; ++i) out_ += kPieces[pick(std::size(kPieces))];
    out_ += '"';
  }

  void scalar() {
    static const char* const kScalars[] = {"0",        "-1",   "12.5",  "3e7",
                                           "-0.25E-2", "true", "false", "null"};
    out_ += kScalars[pick(std::size(kScalars))];
  }

  void value(int depth) {
    // Below depth 8 the pick is 0 to 4, making objects twice as likely as arrays. At depth 8 it is
    // 0 or 1, a string or a scalar, which ends the recursion: with the root at depth 1, containers
    // nest at most eight deep.
    int kind = pick(depth < 8 ? 5 : 2);
    if (kind == 0) {
      string_literal();
    } else if (kind == 1) {
      scalar();
    } else if (kind == 2 || kind == 3) {
      object(depth + 1);
    } else {
      array(depth + 1);
    }
  }

  void object(int depth) {
    out_ += '{';
    int members = pick(5);
    for (int i = 0; i < members; ++i) {
      if (i > 0) out_ += ',';
      blank();
      string_literal();
      blank();
      out_ += ':';
      blank();
      value(depth);
      blank();
    }
    // A trailing comma needs a member before it, so "{,}" is never generated.
    if (members > 0 && chance(20)) out_ += ',';
    blank();
    out_ += '}';
  }

  void array(int depth) {
    out_ += '[';
    int items = pick(4);
    for (int i = 0; i < items; ++i) {
      if (i > 0) out_ += ',';
      blank();
      value(depth);
      blank();
    }
    if (items > 0 && chance(20)) out_ += ',';
    out_ += ']';
  }

  std::mt19937 rng_;
  std::string out_;
};

TEST(JsonRenderProperty, GeneratedDocumentsRenderBackExactly) {
  DocumentGenerator generator(20240601);
  // Damage draws from its own engine, so the positions chosen do not alter which documents are
  // generated.
  std::mt19937 mutate(7);
  for (int round = 0; round < 400; ++round) {
    std::string content = generator.document();
    std::optional<FileState> state = segment_json("gen/doc.json", content, nullptr);
    ASSERT_TRUE(state) << content;
    ASSERT_EQ(state->render(), content);

    // Keys may repeat in a document, yet the qualified paths must not. Trivia segments need an id
    // and the file name but are exempt from uniqueness.
    std::set<std::string> paths;
    for (const Segment* s : state->flatten_segments()) {
      ASSERT_TRUE(s->id);
      EXPECT_EQ(s->id->file, "gen/doc.json");
      if (s->id->kind != SymbolKind::Trivia) {
        EXPECT_TRUE(paths.insert(s->id->qualified_path).second)
            << "repeated " << s->id->qualified_path << " in " << content;
      }
    }

    // Segmenting again against itself keeps every path, and segment_file
    // reuses the state as it is.
    std::optional<FileState> again = segment_json("gen/doc.json", content, &*state);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *state) << content;
    EXPECT_EQ(segment_file("gen/doc.json", content, Language::None, &*state), *state);

    // A damaged document either still renders back or is declined; one
    // whose damage split a character is binary.
    if (!content.empty()) {
      std::string damaged = content;
      // Removes one byte, not one character: taking either byte of the two-byte "é" leaves invalid
      // UTF-8, while losing a brace leaves text that is still well formed but no longer balanced.
      damaged.erase(std::uniform_int_distribution<std::size_t>(0, damaged.size() - 1)(mutate), 1);
      FileState result = segment_file("gen/doc.json", damaged, Language::None, &*state);
      if (is_text_content(damaged)) {
        EXPECT_EQ(result.render(), damaged);
      } else {
        EXPECT_EQ(result.status, protocol::FileStatus::Binary);
      }
    }
  }
}

}  // namespace
}  // namespace norle::analysis
