#include "segment_cutter.h"

#include <gtest/gtest.h>

namespace norle::analysis {
namespace {

TEST(SegmentEndAfter, TakesTheRestOfTheLineOnlyWhenNothingElseIsOnIt) {
  struct Case {
    std::string_view source;
    std::vector<CommentSpan> comments;
    std::uint32_t from;
    std::uint32_t limit;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"x \t\f\ny", {}, 1, 6, 5},         // blanks, then the line feed
      {"x \r\ny", {}, 1, 5, 4},           // CRLF
      {"x \ry", {}, 1, 4, 1},             // a lone CR ends no line
      {"x  y\n", {}, 1, 5, 1},            // code follows on the line
      {"x  ", {}, 1, 3, 3},               // the limit ends the line
      {"x  \n", {}, 1, 2, 2},             // the limit comes first
      {"x //c\ny", {{2, 5}}, 1, 7, 6},    // a comment without its line feed
      {"x //c\ny", {{2, 6}}, 1, 7, 6},    // a comment with its line feed
      {"x //c\r\ny", {{2, 7}}, 1, 8, 7},  // ... with CRLF
      {"x /*a*/ /*b*/\ny", {{2, 7}, {8, 13}}, 1, 15, 14},
      {"x /*a\n*/\ny", {{2, 8}}, 1, 10, 1},  // a block comment over two lines
      {"x /*a*/ y\n", {{2, 7}}, 1, 10, 1},   // code after the comment
      {"x //c\ny", {{2, 6}}, 1, 4, 1},       // the comment runs past the limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    SegmentContext context{"f", c.source, c.comments, Language::Rust};
    EXPECT_EQ(segment_end_after(context, c.from, c.limit), c.expected);
  }
}

TEST(SliceSource, RefusesReversedAndSplitCharacterCuts) {
  std::string_view source = "a\xC3\xA9z";  // a, e-acute, z
  EXPECT_EQ(*slice_source(source, 1, 3), "\xC3\xA9");
  EXPECT_EQ(*slice_source(source, 4, 4), "");
  EXPECT_EQ(slice_source(source, 3, 2).error().to_string(), "bad slice 3..2");
  EXPECT_EQ(slice_source(source, 2, 4).error().to_string(), "bad slice 2..4");
  EXPECT_EQ(slice_source(source, 0, 5).error().to_string(), "bad slice 0..5");
}

}  // namespace
}  // namespace norle::analysis
