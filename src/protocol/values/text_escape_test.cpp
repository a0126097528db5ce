/*
 * Pins the escaped form for each class of character, both for a fresh string and when appending to
 * an existing one. Expected values are mostly raw strings, so the backslashes in them are literal
 * output.
 */
#include "norle/protocol/values/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace norle::protocol {
namespace {

TEST(TextEscape, Table) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain text/with spaces", "plain text/with spaces"},
      {std::string("\t\r\n\0", 4), R"(\t\r\n\0)"},
      {R"(\'")", R"(\\\'\")"},
      {"\x01\x1f\x7f", R"(\u{1}\u{1f}\u{7f})"},
      {"a\u0085b", R"(a\u{85}b)"},                  // C1 control
      {"zero\u200bwidth", R"(zero\u{200b}width)"},  // Cf
      {"nb\u00a0sp", R"(nb\u{a0}sp)"},              // Zs other than the space
      {"line\u2028para\u2029", R"(line\u{2028}para\u{2029})"},
      {"\ue000", R"(\u{e000})"},   // private use
      {"\u0378", R"(\u{378})"},    // unassigned
      {"\u0301a", R"(\u{301}a)"},  // leading combining mark
      {"a\u0301", "a\u0301"},      // combining mark after a base
      {"\u00e4\u20ac\U0001F600", "\u00e4\u20ac\U0001F600"},
      {"a\xff"
       "b",
       "a\ufffd"
       "b"},  // ill-formed: U+FFFD
      {"", ""},
  };
  // The expected text labels a failure because it is printable, while the input may hold controls
  // or ill-formed bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(c.text), c.escaped) << c.escaped;
  }
}

// The quote before the appended text is kept as it is; only the quote inside "a'b" gets a
// backslash.
TEST(TextEscape, AppendsToWhatIsThere) {
  std::string out = "x='";
  append_escaped(out, "a'b");
  EXPECT_EQ(out, R"(x='a\'b)");
}

}  // namespace
}  // namespace norle::protocol
