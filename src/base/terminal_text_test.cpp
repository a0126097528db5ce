/*
 * Checks that text for a terminal comes out with control characters spelled as a backslash, x and
 * two hex digits, ill-formed bytes as U+FFFD, and the rest unchanged; the second test keeps line
 * feeds as well.
 */
#include "norle/base/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace norle::base {
namespace {

TEST(TerminalSafe, ControlCharactersAreWrittenOut) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text, 'quoted' and \\ kept", "plain text, 'quoted' and \\ kept"},
      {"", ""},
      {"caf\xc3\xa9 \xe2\x9c\x89\xef\xb8\x8f \xf0\x9f\xa7\xb5",
       "caf\xc3\xa9 \xe2\x9c\x89\xef\xb8\x8f \xf0\x9f\xa7\xb5"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"one\ntwo\r\tthree", "one\\x0atwo\\x0d\\x09three"},
      {"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f"},
      // C1: U+0080, U+009B (CSI), U+009F; U+00A0 is no control.
      {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\x80\\x9b\\x9f\xc2\xa0"},
      // Stray bytes, a raw CSI among them, become U+FFFD.
      {"x\x9b"
       "1m\xff",
       "x\xef\xbf\xbd"
       "1m\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(terminal_safe(c.text), c.shown);
  }
}

TEST(TerminalSafe, LinesKeepTheirLineEndsAndNothingElse) {
  EXPECT_EQ(terminal_safe_lines("plain\nlines\n"), "plain\nlines\n");
  // Only the line feed survives: the carriage return before it and the tab after it are written
  // out, and the final raw 9B byte, ill-formed on its own, becomes U+FFFD.
  EXPECT_EQ(terminal_safe_lines("a\x1b]0;title\x07\r\n\tb \xe2\x9c\x85\n\x9b"),
            "a\\x1b]0;title\\x07\\x0d\n\\x09b \xe2\x9c\x85\n\xef\xbf\xbd");
}

}  // namespace
}  // namespace norle::base
