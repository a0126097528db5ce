#include "norle/json/escape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace norle::json {
namespace {

struct EscapeCase {
  std::string in;
  std::string out;
};

// Both forms, which must agree.
std::string json(std::string_view s) {
  std::string out;
  write_json_string(out, s);
  std::string buf(2 + 6 * s.size(), '\0');
  char* end = write_json_string(buf.data(), s);
  buf.resize(static_cast<std::size_t>(end - buf.data()));
  EXPECT_EQ(buf, out) << s;
  return out;
}

std::string diag(std::string_view s) {
  std::string out;
  write_diag_string(out, s);
  return out;
}

TEST(JsonEscape, Cases) {
  const EscapeCase cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\t\v\"\xC3\xA9", "\"\\t\\u000b\\\"\xC3\xA9\""},
      {"\b\f\n\r\\", R"("\b\f\n\r\\")"},
      {std::string("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"/\x7F \xF0\x9F\x98\x80", "\"/\x7F \xF0\x9F\x98\x80\""},
      // escapes at every offset of a word, runs on both sides
      {"abcdefg\"hijklmnopq\n", R"("abcdefg\"hijklmnopq\n")"},
      {"0123456789abcdef0123456789abcdef\\", R"("0123456789abcdef0123456789abcdef\\")"},
      // bytes at and above 0x80 are not taken for control bytes
      {"\x80\xA0\xFF\xDF", "\"\x80\xA0\xFF\xDF\""},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(json(c.in), c.out) << c.in;
}

// One byte to escape at every position of texts around the word size.
TEST(JsonEscape, EveryPositionAndLength) {
  for (std::size_t n = 1; n <= 20; ++n) {
    for (std::size_t i = 0; i < n; ++i) {
      for (char c : {'"', '\x1f'}) {
        std::string in(n, 'x');
        in[i] = c;
        std::string want = "\"" + std::string(i, 'x') + (c == '"' ? "\\\"" : "\\u001f") +
                           std::string(n - i - 1, 'x') + "\"";
        ASSERT_EQ(json(in), want) << n << " " << i;
      }
    }
  }
}

// Texts of every length up to a few blocks, of plain bytes, of bytes that
// all need the longest escape, and of mixes, against a byte-by-byte escape.
TEST(JsonEscape, BlocksOfEveryMix) {
  const auto reference = [](std::string_view s) {
    static constexpr std::pair<char, std::string_view> kNamed[] = {
        {'"', "\\\""}, {'\\', "\\\\"}, {'\b', "\\b"}, {'\t', "\\t"},
        {'\n', "\\n"}, {'\f', "\\f"},  {'\r', "\\r"}};
    std::string out = "\"";
    for (char c : s) {
      const auto b = static_cast<unsigned char>(c);
      const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                      [&](const auto& e) { return e.first == c; });
      if (named != std::end(kNamed)) {
        out += named->second;
      } else if (b < 0x20) {
        out += "\\u00";
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 0xF];
      } else {
        out += c;
      }
    }
    return out + "\"";
  };
  const std::string alphabet = std::string("ab\"\\\x01\n\x1f\xC3\xA9 ~\x7F", 13);
  std::uint32_t seed = 1;
  for (std::size_t n = 0; n <= 70; ++n) {
    std::string mixed;
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1664525 + 1013904223;
      mixed += alphabet[(seed >> 16) % alphabet.size()];
    }
    for (const std::string& in : {std::string(n, 'x'), std::string(n, '\x01'), mixed}) {
      ASSERT_EQ(json(in), reference(in)) << n;
    }
  }
}

TEST(JsonEscape, AppendsToExistingText) {
  std::string out = "x:";
  write_json_string(out, "a\nb");
  EXPECT_EQ(out, R"(x:"a\nb")");
}

TEST(DiagEscape, Cases) {
  const EscapeCase cases[] = {
      {"", R"("")"},
      {"it's a \"q\" \\ back", R"("it's a \"q\" \\ back")"},
      {std::string("\t\r\n\0", 4), R"("\t\r\n\0")"},
      {"\x1b\x7F", R"("\u{1b}\u{7f}")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // é printable
      {"e\xCC\x81", R"("e\u{301}")"},      // combining acute
      {"a\xC2\xA0"
       "b",
       R"("a\u{a0}b")"},                                      // no-break space (Zs)
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u{2028}\u{2029}")"},  // Zl, Zp
      {"\xE2\x80\x8B", R"("\u{200b}")"},                      // Cf
      {"\xEE\x80\x80", R"("\u{e000}")"},                      // Co
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},           // astral, printable
      {"\xF4\x8F\xBF\xBF", R"("\u{10ffff}")"},                // Cn
      {"\xC2\x85", R"("\u{85}")"},                            // C1 control
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(diag(c.in), c.out) << c.in;
}

TEST(DiagEscape, IllFormedUtf8BecomesReplacementCharacter) {
  const EscapeCase cases[] = {
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"x\xF0\x9F\x98", "\"x\xEF\xBF\xBD\""},                        // truncated at the end
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // encoded surrogate
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(diag(c.in), c.out) << c.in;
}

TEST(DiagEscape, WithoutQuotes) {
  std::string out;
  append_diag_escaped(out, "a\tb'");
  EXPECT_EQ(out, R"(a\tb')");
}

}  // namespace
}  // namespace norle::json
