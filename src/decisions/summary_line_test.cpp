#include "norle/decisions/summary_line.h"

#include <gtest/gtest.h>

#include "norle/base/utf8.h"
#include "norle/base/white_space.h"

namespace norle::decisions {
namespace {

TEST(SummarizeLineTest, FitsTextIntoTheLimit) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"  short\n text ", 80, "short text"},
      {"exactly ten", 11, "exactly ten"},
      // Cut back to the last space past max / 2, then the trailing comma.
      {"alpha beta, gamma delta", 14, "alpha beta…"},
      // The only space lies before max / 2: the prefix stays whole.
      {"ab cdefghijklmnop", 10, "ab cdefgh…"},
      {"one two three", 0, "…"},
      {"ééééééé", 4, "ééé…"},
  };
  for (const Case& c : cases) EXPECT_EQ(summarize_line(c.text, c.max), c.expected) << c.text;

  std::string why;
  for (int i = 0; i < 60; ++i) why += "word ";
  const std::string line = summarize_line(why, 240);
  EXPECT_TRUE(line.ends_with("…"));
  EXPECT_LE(base::utf8_char_count(line), 240u);
}

TEST(FoldWhitespaceTest, UnicodeWhiteSpaceRuns) {
  EXPECT_EQ(base::fold_white_space("\u3000a \t\n b\u00a0c  "), "a b c");
  EXPECT_EQ(base::fold_white_space(" \n "), "");
}

}  // namespace
}  // namespace norle::decisions
