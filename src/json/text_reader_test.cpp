/*
 * Pins down the token reader by its results: the values it builds, the exact error texts and the
 * columns they carry. Small helpers reduce a read to a string or a value, and tables compare
 * those. Long strings are also checked against plain_string, a slow byte-by-byte reading that acts
 * as the reference. A hand-written record reader then drives the calls in the order a caller must
 * keep, including how an error gets its position while unwinding. The last tests cover deep
 * nesting and the closing step of arrays.
 */
#include "norle/json/text_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "norle/base/ascii.h"
#include "norle/base/utf8.h"
#include "norle/json/read_value.h"

namespace norle::json {
namespace {

// The error text of reading `in` whole as a generic value, or "ok".
std::string value_error(std::string_view in) {
  // Ill-formed UTF-8 goes through this helper, with Input::Bytes. The texts given to value_of are
  // well formed and use Input::Text.
  auto r = parse_value(in, Input::Bytes);
  return r.ok() ? "ok" : r.error().to_string();
}

// A failed read is recorded with its error text and yields a null value, so the calling test can
// go on to its next row.
Value value_of(std::string_view in) {
  auto r = parse_value(in, Input::Text);
  EXPECT_TRUE(r.ok()) << in << ": " << r.error().to_string();
  return r.ok() ? std::move(r).value() : Value();
}

// `error` is the complete text with line and column, or "ok" where a table also holds good input.
struct ErrorCase {
  std::string_view in;
  std::string_view error;
};

// Every message of the token layer, with the column of its offending byte
// (one past it at the end of input).
TEST(TextReaderTest, SyntaxErrorsAndPositions) {
  const ErrorCase cases[] = {
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\uD800\\", "EOF while parsing a string at line 1 column 8"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nulx", "expected ident at line 1 column 4"},
      {"nx", "expected ident at line 1 column 2"},
      {"trux", "expected ident at line 1 column 4"},
      {"fals0", "expected ident at line 1 column 5"},
      {"x", "expected value at line 1 column 1"},
      {"[1,x]", "expected value at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"]", "expected value at line 1 column 1"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},  // after the four bytes
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e999 ]", "number out of range at line 1 column 9"},
      {"1.7976931348623159e308", "number out of range at line 1 column 22"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc3\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},  // a surrogate
      {"\"\\u00e9\xc3\"", "invalid unicode code point at line 1 column 9"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\\n\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1, \n]", "trailing comma at line 2 column 1"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1]]", "trailing characters at line 1 column 4"},
      {"\"é\" x", "trailing characters at line 1 column 6"},  // columns count bytes
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"[\r\n1,\r\n,]", "expected value at line 3 column 1"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(value_error(c.in), c.error) << c.in;
}

TEST(TextReaderTest, WhitespaceAndWholeInput) {
  EXPECT_EQ(value_error(" \t\r\n[ 1 , 2 ]\n"), "ok");
  EXPECT_EQ(value_error("1\n"), "ok");
  EXPECT_EQ(value_error("\xef\xbb\xbf{}"), "expected value at line 1 column 1");  // no BOM
  EXPECT_EQ(value_error("{} // c"), "trailing characters at line 1 column 4");
  // A form feed is not whitespace in JSON, so it is taken as the start of a value.
  EXPECT_EQ(value_error("\f1"), "expected value at line 1 column 1");
}

// Runs of whitespace of every length across the scanner's steps: the byte
// after a run is found where it lies, whatever it is, and so is the end.
TEST(TextReaderTest, LongWhitespaceRuns) {
  for (std::size_t len = 0; len < 80; ++len) {
    std::string run;
    // Tabs are mixed in so that a scan which knows spaces alone would stop early.
    for (std::size_t i = 0; i < len; ++i) run += i % 3 == 0 ? '\t' : ' ';
    EXPECT_EQ(value_error("[" + run + "1" + run + "]" + run), "ok") << len;
    // The bracket is column 1 and the run takes `len` columns, so the form feed stands at len + 2.
    EXPECT_EQ(value_error("[" + run + "\f]"),
              "expected value at line 1 column " + std::to_string(len + 2))
        << len;
    // Here the input ends after the run, so the column is the total length: three bytes and the
    // run.
    EXPECT_EQ(value_error("[1," + run),
              "EOF while parsing a value at line 1 column " + std::to_string(len + 3))
        << len;
    // Columns restart after the newline. The run, three bytes of key and a space come before the
    // 1, which puts it at len + 5.
    EXPECT_EQ(value_error("{\n" + run + "\"a\" 1}"),
              "expected `:` at line 2 column " + std::to_string(len + 5))
        << len;
  }
}

// An integer without a sign is U64 and a negative one I64 while it fits. One step past either
// limit it becomes a float instead of an error. A fraction or an exponent makes a float even when
// the result is whole, as with 1e2.
TEST(TextReaderTest, NumberClassification) {
  struct Case {
    std::string_view in;
    Value want;
  };
  // Underflow is accepted and gives zero, unlike the overflow of 1e400, which is an error. In the
  // last row the digits alone exceed 64 bits, yet the exponent brings the result back to exactly
  // 1.
  const Case cases[] = {
      {"0", Value(std::uint64_t{0})},
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-1", Value(std::int64_t{-1})},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"123456789012345678901234", Value(1.2345678901234568e23)},
      {"1.5", Value(1.5)},
      {"1e2", Value(100.0)},
      {"1E+2", Value(100.0)},
      {"2.5e-3", Value(0.0025)},
      {"0.1", Value(0.1)},
      {"1e-400", Value(0.0)},
      {"4.9e-324", Value(4.9e-324)},
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
      {"100000000000000000000e-20", Value(1.0)},
  };
  for (const Case& c : cases) EXPECT_EQ(value_of(c.in), c.want) << c.in;

  // "-0" and a negative underflow are floats with the sign kept.
  for (std::string_view in : {"-0", "-0.0", "-1e-400"}) {
    Value v = value_of(in);
    // The kind is asserted first because an integer zero could not carry a sign.
    ASSERT_EQ(v.kind(), Value::Kind::F64) << in;
    // Comparing with 0 cannot tell the two zeros apart, so the sign bit is asked for as well.
    EXPECT_TRUE(v.as_f64() == 0 && std::signbit(v.as_f64())) << in;
  }
}

TEST(TextReaderTest, StringEscapes) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain text, long enough to take the word path")",
       "plain text, long enough to take the word path"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00C9")", "éÉ"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {R"("\ud83d\ude00 and \uD83D\uDE00")", "😀 and 😀"},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\"", "café 😀 \x7f"},
      {R"("a\u0062c\\d")", "abc\\d"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_of(c.in), Value(c.want)) << c.in;
}

// Strings long enough for the block scans: escapes, control bytes and
// UTF-8 sequences at every offset around the block edges, and more escapes
// than the reader notes on its first pass.
TEST(TextReaderTest, LongStringsAcrossScanBlocks) {
  // Reads the same token along two paths, as a generic value and through read_string().
  const auto read_both = [](const std::string& in, const std::string& want) {
    EXPECT_EQ(value_of(in), Value(want)) << in;
    TextReader r(in);
    // The old content must be replaced, so leftovers or appending would show up in the comparison.
    std::string out = "stale";
    // Puts the cursor on the opening quote, as callers of read_string() do.
    r.peek_ws();
    EXPECT_TRUE(r.read_string(out)) << in;
    EXPECT_EQ(out, want) << in;
  };
  // Forty offsets take the special byte across two full blocks of sixteen and into a third.
  for (std::size_t at = 0; at < 40; ++at) {
    const std::string pad(at, 'a');
    read_both("\"" + pad + "\\n" + pad + "\"", pad + "\n" + pad);
    read_both("\"" + pad + "\\u00e9" + pad + "\"", pad + "\xc3\xa9" + pad);
    read_both("\"" + pad + "\xf0\x9f\x98\x80" + pad + "\"", pad + "\xf0\x9f\x98\x80" + pad);
    // The quote is column 1 and the padding takes `at` columns, so the control byte stands at at +
    // 2.
    const std::string col = std::to_string(at + 2);
    EXPECT_EQ(
        value_error("\"" + pad + "\x01" + pad + "\""),
        "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + col);
    // An invalid escape is reported at the letter after the backslash, one column further than the
    // control byte above.
    EXPECT_EQ(value_error("\"" + pad + "\\q" + pad + "\""),
              "invalid escape at line 1 column " + std::to_string(at + 3));
    // The samples are a byte that UTF-8 does not use, a cut sequence, a surrogate, a code point
    // above U+10FFFF, an overlong form and a stray continuation byte.
    for (std::string_view bad :
         {"\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe0\x80\x80", "\x80"}) {
      const std::string in = "\"" + pad + std::string(bad) + pad + "\"";
      // The column is that of the closing quote, wherever the bad bytes are.
      EXPECT_EQ(value_error(in),
                "invalid unicode code point at line 1 column " + std::to_string(in.size()))
          << at;
    }
  }
  // Many escapes, some of every kind.
  std::string in = "\"", want;
  for (int i = 0; i < 100; ++i) {
    in += "x\\t\\\"\\u0041\\ud83d\\ude00";
    want += "x\t\"A\xf0\x9f\x98\x80";
  }
  read_both(in + "\"", want);
  EXPECT_EQ(value_error(in + "\\ud800x\""),
            "unexpected end of hex escape at line 1 column " + std::to_string(in.size() + 7));
}

// The plain reading of one string token at in[0] == '"', byte by byte: the
// decoded text, or the error message with the offset p it is reported at.
struct PlainString {
  // Meaningful when `error` is empty. After a failure it holds what was decoded up to that point.
  std::string text;
  std::string error;
  // Counts the bytes up to and including the reported one, so for a single line it equals the
  // column.
  std::size_t p = 0;
};
PlainString plain_string(std::string_view in) {
  PlainString r;
  const std::size_t n = in.size();
  const auto fail = [&](const char* e, std::size_t p) {
    r.error = e;
    r.p = p;
    return r;
  };
  // Returns false when fewer than four bytes are left. A bad digit is signalled through the value
  // 0xFFFFFFFF, which four hex digits cannot reach, and `q` still moves past all four bytes
  // because the error is reported after them.
  const auto hex4 = [&](std::size_t& q, std::uint32_t& v) {
    if (q + 4 > n) return false;
    v = 0;
    // Stops at the first bad digit, since shifting the marker further would turn it into an
    // ordinary number.
    for (std::size_t k = 0; k < 4 && v != 0xFFFFFFFF; ++k) {
      const int h = base::hex_digit_value(static_cast<unsigned char>(in[q + k]));
      v = h >= 0 ? v << 4 | static_cast<std::uint32_t>(h) : 0xFFFFFFFF;
    }
    q += 4;
    return true;
  };
  std::size_t q = 1;
  for (;;) {
    if (q == n) return fail("EOF while parsing a string", n);
    const auto c = static_cast<unsigned char>(in[q]);
    if (c == '"') break;
    if (c < 0x20)
      return fail("control character (\\u0000-\\u001F) found while parsing a string", q + 1);
    if (c != '\\') {
      r.text += static_cast<char>(c);
      ++q;
      continue;
    }
    // A backslash as the last byte is an unfinished string, not an invalid escape.
    if (q + 1 >= n) return fail("EOF while parsing a string", n);
    const char e = in[q + 1];
    q += 2;
    // The two strings run in parallel: the letter found at index 5 of the first, n, is decoded to
    // the newline at index 5 of the second.
    const std::string_view simple = "\"\\/bfnrt", decoded = "\"\\/\b\f\n\r\t";
    if (e != 'u') {
      if (simple.find(e) == std::string_view::npos) return fail("invalid escape", q);
      r.text += decoded[simple.find(e)];
      continue;
    }
    std::uint32_t cp = 0;
    if (!hex4(q, cp)) return fail("EOF while parsing a string", n);
    if (cp == 0xFFFFFFFF) return fail("invalid escape", q);
    // The second half of a pair may not come first. It has to be ruled out before the check for a
    // first half below.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape", q);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      for (char want : {'\\', 'u'}) {
        if (q == n) return fail("EOF while parsing a string", n);
        if (in[q] != want) return fail("unexpected end of hex escape", q + 1);
        ++q;
      }
      std::uint32_t low = 0;
      if (!hex4(q, low)) return fail("EOF while parsing a string", n);
      if (low == 0xFFFFFFFF) return fail("invalid escape", q);
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", q);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    base::append_utf8(r.text, cp);
  }
  // Checked once the closing quote is found, so an escape error or a missing quote takes
  // precedence over bad bytes earlier in the string. `q` is on the quote, which makes q + 1 its
  // column.
  if (!base::is_valid_utf8(r.text)) return fail("invalid unicode code point", q + 1);
  return r;
}

// Seeded strings of up to a few thousand bytes (past every scan block and
// every growth of the decoding buffer), mixing plain runs, escapes of every
// kind, faults and UTF-8: the reader must agree with the plain reading on
// the text or on the error and its column.
TEST(TextReaderTest, StringsAgreeWithThePlainReading) {
  // The order matters: the first eleven pieces are well formed, and the pieces from index 11 on
  // are faults. A new valid piece has to go before "\\q", with the two limits of 11 below raised
  // to match.
  const char* const pieces[] = {"a",
                                "plain run of text ",
                                "\\n",
                                "\\\"",
                                "\\\\",
                                "\\u00e9",
                                "\\uD83D\\uDE00",
                                "\xc3\xa9",
                                "\xf0\x9f\x98\x80",
                                "\\/",
                                "\\t",
                                "\\q",
                                "\\u00g1",
                                "\\ud800x",
                                "\\ud800\\u0041",
                                "\\udc00",
                                "\x01",
                                "\x1f",
                                "\xff",
                                "\xc3",
                                "\xed\xa0\x80"};
  // A fixed seed makes a failing round repeatable.
  std::uint64_t seed = 12345;
  const auto next = [&] {
    // The product is meant to wrap at 64 bits. The low bits of such a generator repeat after short
    // periods, so the upper 31 are used.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string in = "\"";
    // Half of the rounds stay below 200 bytes, where edges are dense, and the other half go up to
    // 3000. The last piece may run past the target length.
    const std::size_t len = next() % (round < 1500 ? 200 : 3000);
    const bool faulty = next() % 4 == 0;
    while (in.size() < len) {
      std::size_t k = next() % std::size(pieces);
      // Three rounds in four are meant to be free of bad pieces, so an index among the faults is
      // drawn again from the valid ones. Otherwise nearly all long strings would fail early and
      // little decoding would be tested.
      if (!faulty && k >= 11) k = next() % 11;
      in += pieces[k];
    }
    // About one string in eight is left without its closing quote, to reach the end-of-input
    // errors.
    if (next() % 8 != 0) in += '"';
    const PlainString want = plain_string(in);
    const std::string got = value_error(in);
    if (want.error.empty()) {
      ASSERT_EQ(got, "ok") << in;
      // A valid string is read a second time through read_string(), since value_error() shows that
      // it was accepted but not what it became.
      TextReader r(in);
      std::string out;
      r.peek_ws();
      ASSERT_TRUE(r.read_string(out));
      ASSERT_EQ(out, want.text) << in;
    } else {
      // None of the pieces holds a raw newline, so the line is 1 and the offset can serve as the
      // column.
      ASSERT_EQ(got, want.error + " at line 1 column " + std::to_string(want.p)) << in;
    }
  }
}

// The UTF-8 check follows the scan: sequences whole, cut short or
// ill-formed, right after an escape, before one, across the scan blocks and
// across the points where the decoding buffer grows, in strings read alone
// and in one array by one reader (its buffer grown by the strings before).
TEST(TextReaderTest, Utf8CheckedAcrossEscapesAndBufferGrowth) {
  // The first five are whole, among them U+10FFFF and U+D7FF, the last code points before invalid
  // ranges. The rest are cut short, stray continuation bytes, overlong, a surrogate, or too large.
  const std::string_view sequences[] = {"\xc3\xa9",         "\xe2\x82\xac",    "\xf0\x9f\x98\x80",
                                        "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf",    "\xc3",
                                        "\xe2\x82",         "\xf0\x9f\x98",    "\x80",
                                        "\xbf\xbf",         "\xc0\xaf",        "\xe0\x9f\xbf",
                                        "\xed\xa0\x80",     "\xf4\x90\x80\x80"};
  std::string array = "[";
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < 300; ++at) {
    for (std::string_view seq : sequences) {
      const std::string pad(at, 'a');
      // The sequence is placed well after an escape, directly before one, and directly after one
      // with a second copy behind another escape.
      for (const std::string& in :
           {"\"\\n" + pad + std::string(seq) + "x\"",
            "\"" + pad + std::string(seq) + "\\t" + pad + "\"",
            "\"\\u00e9" + std::string(seq) + pad + "\\\"" + std::string(seq) + "\""}) {
        const PlainString want = plain_string(in);
        if (want.error.empty()) {
          ASSERT_EQ(value_of(in), Value(want.text)) << in;
          // `in` is already a quoted token, so it can join the array unchanged. The emptiness test
          // has to come before the push below, or the array would start with a comma.
          array += (texts.empty() ? "" : ",") + in;
          texts.push_back(want.text);
        } else {
          ASSERT_EQ(value_error(in), want.error + " at line 1 column " + std::to_string(want.p))
              << in;
        }
      }
    }
  }
  // Five valid sequences in three forms at 300 offsets should give 4500 texts. The bound keeps the
  // array check from passing on a nearly empty list.
  ASSERT_GT(texts.size(), 3000u);
  const Value got = value_of(array + "]");
  ASSERT_EQ(got.as_array().size(), texts.size());
  // Compared after the whole array has been read, so a text damaged by a later string or by buffer
  // growth would be noticed.
  for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(got.as_array()[i], Value(texts[i])) << i;
}

TEST(TextReaderTest, GenericValueObjects) {
  Value v = value_of(R"({"b":1,"a":[true,null,"x"],"n\u0061me":{},"b":2})");
  Object want = Object::from_members({{"a", Value(Array{Value(true), Value(), Value("x")})},
                                      {"b", Value(2)},
                                      {"name", Value(Object())}});
  EXPECT_EQ(v, Value(want));
  const Object& o = v.as_object();
  // Joining the keys pins the order of iteration directly, here sorted and not as written.
  std::string keys;
  for (const Member& m : o) keys += m.key.str() + ",";
  EXPECT_EQ(keys, "a,b,name,");
}

TEST(TextReaderTest, ContentKeepsOrderRepeatsAndBorrows) {
  // The text is a named string because the contents borrow from it and are read after the parse
  // has returned.
  std::string text = R"({"b":1,"a":"x","b":"\u0079"})";
  auto r = parse_content(text);
  ASSERT_TRUE(r.ok());
  Content::Map& m = r->as_map();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].key.view(), "b");
  EXPECT_EQ(m[1].key.view(), "a");
  EXPECT_EQ(m[2].key.view(), "b");
  EXPECT_FALSE(m[1].value.as_str().owns());  // a view into the text
  EXPECT_TRUE(m[2].value.as_str().owns());   // decoded
  EXPECT_EQ(m[2].value.as_str().view(), "y");
  // Building a Content reports syntax errors with the same words and position as building a Value.
  EXPECT_EQ(parse_content("[1,]").error().to_string(), "trailing comma at line 1 column 4");
}

// 127 levels read; the 128th '[' or '{' fails at its own column, whatever
// follows it, and deep input never exhausts the stack.
TEST(TextReaderTest, NestingBudget) {
  EXPECT_EQ(value_error(std::string(127, '[') + std::string(127, ']')), "ok");
  EXPECT_EQ(value_error(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(value_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  // One level takes the five bytes {"a": so 127 levels fill 635 columns, and the brace that goes
  // over the budget is at 636.
  EXPECT_EQ(value_error(objects), "recursion limit exceeded at line 1 column 636");
  // Closed containers give their unit back.
  std::string wide = "[";
  // An item opens two levels and closes them again. If they were not given back, the budget would
  // run out long before 300 items.
  for (int i = 0; i < 300; ++i) wide += "[[]],";
  wide += "[]]";
  EXPECT_EQ(value_error(wide), "ok");
}

// A record reader written the way the declarative engine reads records: an
// unknown key's value is skipped, a known key seen twice is a duplicate, a
// missing field is reported after the object, and errors from inside are
// stamped after the reader tries to close its brace.
struct Move {
  std::string from, to;
};

bool read_string_field(TextReader& r, std::string& out) {
  // The wrong value is consumed by the failure call if it is a scalar, which puts the error after
  // it.
  if (r.peek_ws() != '"') return r.fail_invalid_type(Expected::text("a string"));
  return r.read_string(out);
}

bool read_move(TextReader& r, Move& out) {
  // Fails before enter(), so there is no level to give back on this path.
  if (r.peek_ws() != '{') return r.fail_invalid_type(Expected::record("Move"));
  if (!r.enter()) return false;
  r.eat();
  bool seen_from = false, seen_to = false, first = true, ok = true;
  std::string_view key;
  for (;;) {
    // On End the brace is still unread, and end_object() takes it at the bottom.
    TextReader::Step step = r.next_key(first, key);
    if (step == TextReader::Step::End) break;
    if (step == TextReader::Step::Failed) {
      ok = false;
      break;
    }
    bool is_from = key == "from";
    if (!is_from && key != "to") {
      // The value has to be passed over even though it is not wanted, because the next step
      // expects a comma or a brace.
      if (!r.colon() || !r.skip_value()) {
        ok = false;
        break;
      }
      continue;
    }
    bool& seen = is_from ? seen_from : seen_to;
    if (seen) {
      // This error has no offset yet, and the value is left unread. It is later stamped just after
      // the repeated key, at column 18 for {"from":"a","from":"b"}.
      ok = r.fail(duplicate_field(is_from ? "from" : "to"));
      break;
    }
    seen = true;
    if (!r.colon() || !read_string_field(r, is_from ? out.from : out.to)) {
      ok = false;
      break;
    }
  }
  // Checked when the object has ended, so fields may come in any order. With both missing, `from`
  // is the one reported.
  if (ok && !seen_from) ok = r.fail(missing_field("from"));
  if (ok && !seen_to) ok = r.fail(missing_field("to"));
  if (!ok) {
    // The order counts: closing may move the cursor past the brace, and stamping then records
    // where it stands. Swapped, a missing field would be reported one column early.
    r.close_after_failure('}');
    r.stamp();
    // Gives back the level taken by enter(), which the successful path does as well.
    r.leave();
    return false;
  }
  r.leave();
  return r.end_object();
}

// `out` is written on success alone, so a caller's Move stays untouched when the text fails.
std::string move_error(std::string_view in, Move* out = nullptr) {
  TextReader r(in);
  Move m;
  if (read_move(r, m) && r.finish()) {
    if (out) *out = m;
    return "ok";
  }
  return r.take_error().text();
}

TEST(TextReaderTest, RecordReaderProtocolAndStamping) {
  const ErrorCase cases[] = {
      {R"({"from":"a"})", "missing field `to` at line 1 column 12"},
      {"{\"from\":\"a\"\n  \n  }", "missing field `to` at line 3 column 3"},
      {R"({"from":"a","from":"b"})", "duplicate field `from` at line 1 column 18"},
      {R"({"fr\u006fm":"a","from":null})", "duplicate field `from` at line 1 column 23"},
      {R"({"From":"a","to":"b"})", "missing field `from` at line 1 column 21"},
      {R"({"from":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"from":["a"]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"from":{"x":1}})", "invalid type: map, expected a string at line 1 column 8"},
      {"null", "invalid type: null, expected struct Move at line 1 column 4"},
      {"[]", "invalid type: sequence, expected struct Move at line 1 column 0"},
      {R"({"x":[1,],"from":"a","to":"b"})", "trailing comma at line 1 column 9"},
      {R"({"x":{"k" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":{"k":1,}})", "trailing comma at line 1 column 13"},
      {R"({"x":{1:2}})", "key must be a string at line 1 column 7"},
      {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
      {R"({"x":[[[}]]]})", "expected value at line 1 column 9"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a":1 "b":2}})", "expected `,` or `}` at line 1 column 13"},
      {R"({"x":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {R"({"x":{"a":1)", "EOF while parsing an object at line 1 column 11"},
      {R"({"x":"ab)", "EOF while parsing a string at line 1 column 8"},
      {R"({"x":@})", "expected value at line 1 column 6"},
      {R"({"from":"a","to":"b"} x)", "trailing characters at line 1 column 23"},
      {R"({"from" "a"})", "expected `:` at line 1 column 9"},
      {R"({"from")", "EOF while parsing an object at line 1 column 7"},
      {R"({"from":"a" , })", "trailing comma at line 1 column 15"},
      {R"({"from":"a",)", "EOF while parsing a value at line 1 column 12"},
      {R"({"from":"a" "to":"b"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"from":"a", 1})", "key must be a string at line 1 column 14"},
  };
  for (const ErrorCase& c : cases) EXPECT_EQ(move_error(c.in), c.error) << c.in;
  // Puts whitespace into the gaps around the keys, colons and commas, which the reader has to step
  // over without help from read_move().
  EXPECT_EQ(move_error("{ \"from\" :\"a\" ,\n\"to\"\t:\r\n\"b\" }"), "ok");

  // The unknown key `x` appears twice, which is no duplicate because unknown keys are not tracked.
  // Its first value holds the kinds of token the skipper must pass.
  Move m;
  EXPECT_EQ(
      move_error(
          R"({"x":[1,{"y":[null,true,false,-1.5e3,"\u00e9\"",{}]}],"to":"b","x":2,"from":"a"})",
          &m),
      "ok");
  EXPECT_EQ(m.from, "a");
  EXPECT_EQ(m.to, "b");
}

// The value of an unknown key nests without limit: it is skipped without
// the budget and without recursion.
TEST(TextReaderTest, SkippedValuesNestToAnyDepth) {
  constexpr int kDepth = 100000;
  std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
  Move m;
  EXPECT_EQ(move_error(R"({"from":"a","x":)" + deep + R"(,"to":"b"})", &m), "ok");
  EXPECT_EQ(m.to, "b");

  std::string objects;
  // A round opens an object and an array, so 200000 levels alternate in kind. The closing half
  // succeeds only if the kind of each level is remembered in the right order.
  for (int i = 0; i < kDepth; ++i) objects += "{\"k\":[";
  objects += "1";
  for (int i = 0; i < kDepth; ++i) objects += "]}";
  EXPECT_EQ(move_error(R"({"x":)" + objects + R"(,"from":"a","to":"b"})"), "ok");

  // A mismatched bracket deep inside is still found.
  std::string bad = std::string(kDepth, '[') + "}" + std::string(kDepth, ']');
  // The five bytes {"x": and the brackets come first, so the stray brace is at 6 + kDepth.
  EXPECT_EQ(move_error(R"({"x":)" + bad + "}"),
            "expected value at line 1 column " + std::to_string(6 + kDepth));
  // The input ends inside the innermost array, so its length, 5 + kDepth, is the column.
  EXPECT_EQ(move_error(R"({"x":)" + std::string(kDepth, '[')),
            "EOF while parsing a list at line 1 column " + std::to_string(5 + kDepth));

  // The same nesting where a value is built fails at the 128th level.
  EXPECT_EQ(value_error(R"({"x":)" + deep + "}"), "recursion limit exceeded at line 1 column 132");
}

TEST(TextReaderTest, ClosingStepOfArrays) {
  struct Case {
    std::string_view in;
    std::string_view error;
  };
  // After one element has been taken, what follows decides.
  const Case cases[] = {
      {"[1]", "ok"},
      {"[1 ]", "ok"},
      {"[1,2]", "trailing characters at line 1 column 4"},
      {"[1, ]", "trailing comma at line 1 column 5"},
      {"[1,", "trailing characters at line 1 column 3"},
      {"[1 x", "trailing characters at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
  };
  for (const Case& c : cases) {
    TextReader r(c.in);
    bool first = true;
    Number n;
    // Repeats the calls of a reader that wants exactly one element: open, step to the item, read
    // it. ASSERT is used because the closing step means nothing if these go wrong.
    ASSERT_EQ(r.peek_ws(), '[');
    r.eat();
    ASSERT_EQ(r.next_element(first), TextReader::Step::Item);
    ASSERT_TRUE(r.peek_ws() >= 0 && r.read_number(n));
    // finish() runs only when the bracket was taken, so the error shown is the one from the
    // closing step. It calls the second element of "[1,2]" trailing characters, where
    // next_element() would have accepted it.
    bool ok = r.end_array() && r.finish();
    EXPECT_EQ(ok ? "ok" : r.take_error().text(), c.error) << c.in;
  }
}

}  // namespace
}  // namespace norle::json
