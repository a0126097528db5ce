/*
 * Pins down how Codec specialisations read and write JSON, including the exact error texts.
 * Reading is tried on two paths: straight from text, where errors carry a line and column, and
 * from an already parsed content tree, where they carry none. Small templates run one codec on one
 * input and return "ok" or the error, so that most tests are tables of input and outcome. Writing
 * is checked through compact output, with one pretty-printed case and one that builds a Value.
 */
#include "norle/json/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norle::json {
namespace {

using base::Timestamp;
using base::Uuid;

// Reads `in` whole through Codec<C> on the text path: the error text, or
// "ok" with the value in `out`.
template <class C>
std::string text_read(std::string_view in, codec_value_t<C>& out) {
  TextReader r(in);
  // finish() runs only after a successful read and turns leftover input into an error, so "1.5"
  // read as AsU128 fails here although its leading 1 was accepted.
  if (Codec<C>::read(r, out) && r.finish()) return "ok";
  return r.take_error().text();
}
template <class C>
std::string text_error(std::string_view in) {
  codec_value_t<C> out{};
  return text_read<C>(in, out);
}

// Reads the content of `in` through Codec<C> on a tree path.
template <class C>
std::string tree_read(std::string_view in, codec_value_t<C>& out,
                      TreeCtx::Mode mode = TreeCtx::Mode::Buffered) {
  // Syntax is settled by this first parse, so the errors returned further down come from the codec
  // judging a well-formed tree.
  auto c = parse_content(in);
  EXPECT_TRUE(c.ok()) << in;
  TreeCtx cx(mode);
  if (Codec<C>::read(std::move(c).value(), out, cx)) return "ok";
  return cx.take_error().text();
}
template <class C>
std::string tree_error(std::string_view in, TreeCtx::Mode mode = TreeCtx::Mode::Buffered) {
  codec_value_t<C> out{};
  return tree_read<C>(in, out, mode);
}

// The codec must be named at the call, as in compact<AsSize>(...), because it cannot be deduced
// from the value type it maps to.
template <class C>
std::string compact(const codec_value_t<C>& v) {
  std::string out;
  TextWriter w(out);
  Codec<C>::write(w, v);
  return out;
}

struct Case {
  std::string_view in;
  std::string_view error;  // "ok" when it reads
};

template <class C>
void expect_text(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(text_error<C>(c.in), c.error) << c.in;
}
// The mode changes some wordings, such as the one for a pair with too many elements, so a table
// can choose it.
template <class C>
void expect_tree(std::initializer_list<Case> cases, TreeCtx::Mode mode = TreeCtx::Mode::Buffered) {
  for (const Case& c : cases) EXPECT_EQ(tree_error<C>(c.in, mode), c.error) << c.in;
}

TEST(CodecTest, Booleans) {
  // A wrong scalar is consumed before it is refused, so the column is its end: 6 for "true" with
  // its quotes. An opening bracket is not consumed, which gives column 0. In "trux" the column is
  // that of the first wrong letter.
  expect_text<bool>({
      {"true", "ok"},
      {" false ", "ok"},
      {"\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"[true]", "invalid type: sequence, expected a boolean at line 1 column 0"},
      {"trux", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
  });
  expect_tree<bool>({
      {"false", "ok"},
      {"\"true\"", "invalid type: string \"true\", expected a boolean"},
  });
}

// Integers are read whole, then judged; the refusal stands after the number.
TEST(CodecTest, Integers) {
  // A number that fits no 64-bit integer is held as floating point, so 2^64 is refused for its
  // type and not its value. "-0" also becomes a float, which keeps its sign.
  expect_text<std::uint64_t>({
      {"18446744073709551615", "ok"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"5.0", "invalid type: floating point `5.0`, expected u64 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"null", "invalid type: null, expected u64 at line 1 column 4"},
      {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 3"},
      {"{}", "invalid type: map, expected u64 at line 1 column 0"},
      {"01", "invalid number at line 1 column 2"},
  });
  // A number that fits 64 bits but not 32 stays an integer and gives "invalid value"; 4294967295
  // is the last one accepted.
  expect_text<std::uint32_t>({
      {"4294967295", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"-7", "invalid value: integer `-7`, expected u32 at line 1 column 2"},
  });
  // AsSize changes the name in the message to usize; the write check below shows that it still
  // covers the full 64-bit range.
  expect_text<AsSize>({
      {"7", "ok"},
      {"-1", "invalid value: integer `-1`, expected usize at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected usize at line 1 column 3"},
  });
  // The two overflows differ: 9223372036854775808 still fits an unsigned 64-bit integer and is an
  // invalid value, while one below the minimum fits neither integer form and is reported as a
  // float.
  expect_text<std::int64_t>({
      {"-9223372036854775808", "ok"},
      {"9223372036854775807", "ok"},
      {"9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775809",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
  });
  // The judgements match the text path, with the position left off.
  expect_tree<std::uint32_t>({
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"1.0", "invalid type: floating point `1.0`, expected u32"},
      {"\"5\"", "invalid type: string \"5\", expected u32"},
  });
  expect_tree<std::uint64_t>({
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"null", "invalid type: null, expected u64"},
  });
  std::int64_t i = 0;
  EXPECT_EQ(tree_read<std::int64_t>("-42", i), "ok");
  EXPECT_EQ(i, -42);
  EXPECT_EQ(compact<std::int64_t>(-42), "-42");
  EXPECT_EQ(compact<std::int64_t>(42), "42");
  EXPECT_EQ(compact<AsSize>(18446744073709551615ULL), "18446744073709551615");
}

TEST(CodecTest, Float32) {
  struct F {
    std::string_view in;
    float want;
  };
  const float max = std::numeric_limits<float>::max();
  const float inf = std::numeric_limits<float>::infinity();
  // The table sits on the rounding edges: 16777217 is 2^24 + 1, midway between two floats, and the
  // two values near 3.4028235e38 lie on either side of the point where rounding goes to infinity.
  const F cases[] = {
      {"1", 1.0f},
      {"0.1", 0.1f},
      {"-2.5", -2.5f},
      {"16777217", 16777216.0f},       // nearest, ties to even
      {"3.402823567e38", max},         // above the largest float, rounds down to it
      {"3.4028235677973367e38", inf},  // rounds past the largest float
      {"1e39", inf},
      {"-1e300", -inf},
      {"1e-50", 0.0f},
  };
  for (const F& c : cases) {
    float got = 0;
    EXPECT_EQ(text_read<AsF32>(c.in, got), "ok") << c.in;
    EXPECT_EQ(got, c.want) << c.in;
    // Reset so that the value from the text path cannot pass for the result of the tree path.
    got = 0;
    EXPECT_EQ(tree_read<AsF32>(c.in, got), "ok") << c.in;
    EXPECT_EQ(got, c.want) << c.in;
  }
  expect_text<AsF32>({{"\"x\"", "invalid type: string \"x\", expected f32 at line 1 column 3"}});
  expect_tree<AsF32>({{"true", "invalid type: boolean `true`, expected f32"}});
  // The shortest digits that identify the float are written; widening it to double first would
  // print 0.10000000149011612.
  EXPECT_EQ(compact<AsF32>(0.1f), "0.1");
  // JSON has no spelling for NaN or infinity, so both are written as null, which AsF32 output
  // therefore cannot tell apart.
  EXPECT_EQ(compact<AsF32>(std::nanf("")), "null");
  EXPECT_EQ(compact<AsF32>(-inf), "null");
}

TEST(CodecTest, Unsigned128) {
  unsigned __int128 v = 0;
  EXPECT_EQ(text_read<AsU128>("340282366920938463463374607431768211455", v), "ok");
  // The input is 2^128 - 1, the value with all 128 bits set; the first refusal in the table below
  // is one more than that.
  EXPECT_EQ(v, ~static_cast<unsigned __int128>(0));
  EXPECT_EQ(compact<AsU128>(v), "340282366920938463463374607431768211455");
  EXPECT_EQ(text_read<AsU128>(" 0", v), "ok");
  EXPECT_EQ(v, 0u);
  // The text path reads the digits itself, so a string or null is just an "invalid number" and no
  // type is named. A minus sign is reported as out of range, but a plus sign is not a number at
  // all.
  expect_text<AsU128>({
      {"340282366920938463463374607431768211456", "number out of range at line 1 column 39"},
      {"-1", "number out of range at line 1 column 1"},
      {"012", "invalid number at line 1 column 2"},
      {"\"5\"", "invalid number at line 1 column 1"},
      {"null", "invalid number at line 1 column 1"},
      {"+1", "invalid number at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"1.5", "trailing characters at line 1 column 2"},  // '.' is left unread
  });
  // The same early stop inside a list: 1 is taken, and the list then finds "e" at column 3 where
  // it wants a comma or its bracket.
  expect_text<std::vector<AsU128>>({{"[1e3]", "expected `,` or `]` at line 1 column 3"}});
  // A tree holds 64-bit integers only.
  expect_tree<AsU128>({
      {"18446744073709551615", "ok"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u128"},
      {"-1", "invalid value: integer `-1`, expected u128"},
      {"\"5\"", "invalid type: string \"5\", expected u128"},
  });
}

TEST(CodecTest, Strings) {
  // Scalars are reported at their end and containers before their bracket, so the leading space in
  // " {}" moves the column from 0 to 1.
  expect_text<std::string>({
      {"\"a\\u0062\"", "ok"},
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
      {"[\"a\"]", "invalid type: sequence, expected a string at line 1 column 0"},
      {" {}", "invalid type: map, expected a string at line 1 column 1"},
      {"null", "invalid type: null, expected a string at line 1 column 4"},
      {"3.0", "invalid type: floating point `3.0`, expected a string at line 1 column 3"},
  });
  std::string s;
  EXPECT_EQ(tree_read<std::string>("\"x\\ty\"", s), "ok");
  EXPECT_EQ(s, "x\ty");
  expect_tree<std::string>({{"null", "invalid type: null, expected a string"}});
  EXPECT_EQ(compact<std::string>("\t\v\"é"), "\"\\t\\u000b\\\"é\"");
}

TEST(CodecTest, Optionals) {
  using O = std::optional<std::string>;
  // Starts out filled, so the check after reading null proves that the old value is cleared and
  // not merely left alone.
  O o = "before";
  EXPECT_EQ(text_read<O>("null", o), "ok");
  EXPECT_FALSE(o);
  EXPECT_EQ(text_read<O>("\"x\"", o), "ok");
  EXPECT_EQ(o, "x");
  // A leading "n" commits the read to null, so "nul" and "nul}" fail as broken words. Other input
  // goes to the inner codec, whose message does not mention that null was allowed.
  expect_text<O>({
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nul}", "expected ident at line 1 column 4"},
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
  });
  EXPECT_EQ(tree_read<O>("null", o), "ok");
  EXPECT_FALSE(o);
  EXPECT_EQ(compact<O>(std::nullopt), "null");
  // An override inside: the member is a std::optional<std::uint64_t>.
  std::optional<std::uint64_t> n;
  // The codec AsSize and the member type differ here: the optional holds a plain std::uint64_t,
  // while errors still say usize.
  EXPECT_EQ(text_read<std::optional<AsSize>>("3", n), "ok");
  EXPECT_EQ(n, 3u);
  expect_text<std::optional<AsSize>>(
      {{"-3", "invalid value: integer `-3`, expected usize at line 1 column 2"}});
}

TEST(CodecTest, Lists) {
  using L = std::vector<std::string>;
  L l;
  EXPECT_EQ(text_read<L>("[\"b\", \"a\", \"b\"]", l), "ok");
  EXPECT_EQ(l, (L{"b", "a", "b"}));
  // The list still holds three strings from the read above, so an empty result shows that reading
  // replaces the contents instead of appending.
  EXPECT_EQ(text_read<L>("[ ]", l), "ok");
  EXPECT_TRUE(l.empty());
  // The message at the end of input depends on what was due: after a comma it is a value, after an
  // element it is the rest of the list. A bad element is reported by the element's codec, at its
  // own position.
  expect_text<L>({
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"\"x\"", "invalid type: string \"x\", expected a sequence at line 1 column 3"},
      {"[\"a\",1,\"c\"]", "invalid type: integer `1`, expected a string at line 1 column 6"},
      {"[\"a\",]", "trailing comma at line 1 column 6"},
      {"[\"a\" \"b\"]", "expected `,` or `]` at line 1 column 6"},
      {"[\"a\",", "EOF while parsing a value at line 1 column 5"},
      {"[\"a\"", "EOF while parsing a list at line 1 column 4"},
  });
  EXPECT_EQ(tree_read<L>("[\"b\",\"a\"]", l), "ok");
  EXPECT_EQ(l, (L{"b", "a"}));
  // An element of the wrong type gives the element's error alone, with no word about the list or
  // the index.
  expect_tree<L>({
      {"null", "invalid type: null, expected a sequence"},
      {"5", "invalid type: integer `5`, expected a sequence"},
      {"1.5", "invalid type: floating point `1.5`, expected a sequence"},
      {"true", "invalid type: boolean `true`, expected a sequence"},
      {"[\"a\",1]", "invalid type: integer `1`, expected a string"},
  });
  EXPECT_EQ(compact<L>({"x", "y"}), "[\"x\",\"y\"]");
  EXPECT_EQ(compact<L>({}), "[]");
}

// An element's own stamped error stays as it is; an error raised above the
// elements is stamped after the list has tried to close its bracket.
TEST(CodecTest, ListStampingOfNestedErrors) {
  using P = std::pair<std::string, std::int64_t>;
  // Column 6 is the inner closing bracket in both inputs; the text that follows in the second one
  // does not move the error.
  expect_text<std::vector<P>>({
      {"[[\"a\"]]", "invalid length 1, expected a tuple of size 2 at line 1 column 6"},
      {"[[\"a\"] , 1]", "invalid length 1, expected a tuple of size 2 at line 1 column 6"},
  });
}

TEST(CodecTest, ReservationCap) {
  // The reservation is capped at 1 MiB worth of elements: 1048576 / 8 = 131072 for 8-byte integers
  // and 1048576 for char. Counts under the cap pass unchanged.
  EXPECT_EQ(reserve_count<std::uint64_t>(10), 10u);
  EXPECT_EQ(reserve_count<std::uint64_t>(1'000'000), 131072u);
  EXPECT_EQ(reserve_count<char>(5'000'000), 1048576u);
}

TEST(CodecTest, Maps) {
  using M = std::map<std::string, std::string>;
  M m;
  // A repeated key is no error and the last value wins, so "b" ends as "3".
  EXPECT_EQ(text_read<M>(R"({"b":"1","a":"2","b":"3"})", m), "ok");
  EXPECT_EQ(m, (M{{"a", "2"}, {"b", "3"}}));
  // A syntax error names the offending character: the brace at column 10 after a trailing comma,
  // or the quote at column 6 where a colon was due.
  expect_text<M>({
      {R"({"a":1})", "invalid type: integer `1`, expected a string at line 1 column 6"},
      {"null", "invalid type: null, expected a map at line 1 column 4"},
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"a":"1",})", "trailing comma at line 1 column 10"},
      {R"({"a" "1"})", "expected `:` at line 1 column 6"},
  });
  EXPECT_EQ(tree_read<M>(R"({"a":"1","a":"2"})", m), "ok");
  // The entry "b" from the earlier read is gone as well, so the tree path also starts from an
  // empty map.
  EXPECT_EQ(m, (M{{"a", "2"}}));
  expect_tree<M>({
      {R"({"a":1})", "invalid type: integer `1`, expected a string"},
      {"null", "invalid type: null, expected a map"},
  });
  EXPECT_EQ(compact<M>({{"b", "1"}, {"a", "2"}}), R"({"a":"2","b":"1"})");
  std::string pretty;
  TextWriter w(pretty, TextWriter::Layout::Pretty);
  Codec<M>::write(w, M{{"k", "v"}});
  EXPECT_EQ(pretty, "{\n  \"k\": \"v\"\n}");
}

// Any comparator, an unordered map, and shared values: the same reading
// rules as the plain map.
TEST(CodecTest, OtherMapsAndSharedValues) {
  using Ordered = std::map<std::string, std::shared_ptr<const std::string>, std::less<>>;
  // The values are shared pointers to const strings, so a repeated key cannot edit the stored
  // string and must put another pointer in its place.
  Ordered o;
  EXPECT_EQ(text_read<Ordered>(R"({"b":"1","a":"2","b":"3"})", o), "ok");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(*o.at("b"), "3");
  EXPECT_EQ(compact<Ordered>(o), R"({"a":"2","b":"3"})");
  // The pointer leaves no trace in the error, which is the plain string's.
  EXPECT_EQ(text_error<Ordered>(R"({"a":1})"),
            "invalid type: integer `1`, expected a string at line 1 column 6");
  EXPECT_EQ(tree_read<Ordered>(R"({"x":"1","x":"2"})", o), "ok");
  EXPECT_EQ(*o.at("x"), "2");
  EXPECT_EQ(tree_error<Ordered>(R"({"a":[]})"), "invalid type: sequence, expected a string");

  using Unordered = std::unordered_map<std::string, std::uint64_t>;
  Unordered u;
  EXPECT_EQ(text_read<Unordered>(R"({"k":1,"k":2})", u), "ok");
  EXPECT_EQ(u, (Unordered{{"k", 2}}));
  EXPECT_EQ(text_error<Unordered>("[]"),
            "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(tree_read<Unordered>(R"({"a":1})", u), "ok");
  // "k" from the previous read has not survived, as with the ordered map.
  EXPECT_EQ(u, (Unordered{{"a", 1}}));
  // Written in key order, whatever the table's order.
  Unordered many;
  std::string want = "{";
  for (char c = 'a'; c <= 'z'; ++c) {
    many[std::string(1, c)] = static_cast<std::uint64_t>(c);
    // The expected text is built in alphabetical order. std::to_string receives a char promoted to
    // int and prints its code, so the first entry is "a":97 and matches the number stored above.
    want += (c == 'a' ? "\"" : ",\"") + std::string(1, c) + "\":" + std::to_string(c);
  }
  EXPECT_EQ(compact<Unordered>(many), want + "}");
}

TEST(CodecTest, Pairs) {
  using P = std::pair<std::string, std::int64_t>;
  P p;
  EXPECT_EQ(text_read<P>(R"(["a", -5])", p), "ok");
  EXPECT_EQ(p, (P{"a", -5}));
  // A pair is an array of exactly two. A short one is reported at its closing bracket, and a third
  // element at its first character, here the 6 at column 8. A comma directly before the bracket
  // gets its own message.
  expect_text<P>({
      {R"(["a"])", "invalid length 1, expected a tuple of size 2 at line 1 column 5"},
      {"[ ]", "invalid length 0, expected a tuple of size 2 at line 1 column 3"},
      {R"(["a",5,6])", "trailing characters at line 1 column 8"},
      {R"(["a",5,])", "trailing comma at line 1 column 8"},
      {R"([5,5])", "invalid type: integer `5`, expected a string at line 1 column 2"},
      {"5", "invalid type: integer `5`, expected a tuple of size 2 at line 1 column 1"},
  });
  EXPECT_EQ(tree_read<P>(R"(["a",7])", p), "ok");
  EXPECT_EQ(p, (P{"a", 7}));
  // In a tree the array's length is known, so an extra element is reported with the full count of
  // 3 instead of as trailing characters.
  expect_tree<P>({
      {R"(["a"])", "invalid length 1, expected a tuple of size 2"},
      {R"(["a",5,6])", "invalid length 3, expected 2 elements in sequence"},
      {"{}", "invalid type: map, expected a tuple of size 2"},
  });
  // Value mode refuses the same input with different wording.
  expect_tree<P>({{R"(["a",5,6])", "invalid length 3, expected fewer elements in array"}},
                 TreeCtx::Mode::Value);
  EXPECT_EQ(compact<P>({"n", 3}), R"(["n",3])");
}

TEST(CodecTest, AnyValue) {
  Value v;
  EXPECT_EQ(text_read<Value>(R"({"b":[1,-2,2.5],"a":null,"b":"last"})", v), "ok");
  // Besides keeping the last "b", the output has its keys sorted: "a" comes first although the
  // input began with "b".
  EXPECT_EQ(compact<Value>(v), R"({"a":null,"b":"last"})");
  // Of 128 open brackets the last one trips the depth limit, before the missing ends are noticed.
  // The temporary string lives until the whole call ends, so the view held in the Case stays
  // valid.
  expect_text<Value>({{"[1,]", "trailing comma at line 1 column 4"},
                      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"}});
  EXPECT_EQ(tree_read<Value>(R"({"z":{"y":1,"x":2},"a":[true]})", v), "ok");
  EXPECT_EQ(compact<Value>(v), R"({"a":[true],"z":{"x":2,"y":1}})");
  // A non-finite float in a tree becomes null.
  TreeCtx cx;
  // Infinity cannot be spelled in JSON text, so the content is built by hand. The read must
  // succeed, not report an error.
  ASSERT_TRUE(Codec<Value>::read(Content(std::numeric_limits<double>::infinity()), v, cx));
  EXPECT_TRUE(v.is_null());
}

TEST(CodecTest, Uuids) {
  const Uuid want(std::array<std::uint8_t, 16>{0x67, 0xe5, 0x50, 0x44, 0x10, 0xb1, 0x42, 0x6f, 0x92,
                                               0x47, 0xbb, 0x68, 0x0e, 0x5f, 0xe0, 0xc8});
  // The same id in four spellings: hyphenated, bare upper-case digits, in braces, and with the urn
  // prefix. Writing gives the lower-case hyphenated form whichever was read.
  for (std::string_view in :
       {R"("67e55044-10b1-426f-9247-bb680e5fe0c8")", R"("67E5504410B1426F9247BB680E5FE0C8")",
        R"("{67e55044-10b1-426f-9247-bb680e5fe0c8}")",
        R"("urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8")"}) {
    Uuid u;
    EXPECT_EQ(text_read<Uuid>(in, u), "ok") << in;
    EXPECT_EQ(u, want) << in;
    u = Uuid();
    EXPECT_EQ(tree_read<Uuid>(in, u), "ok") << in;
    EXPECT_EQ(u, want) << in;
  }
  // Digits may be upper case but the prefix may not. The position inside the message counts from 1
  // within the string, while the column is the end of the quoted text: 45 characters and two
  // quotes make 47.
  expect_text<Uuid>({
      {"5", "invalid type: integer `5`, expected a UUID string at line 1 column 1"},
      {R"("URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8")",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` "
       "followed by "
       "[0-9a-fA-F-], found `U` at 1 at line 1 column 47"},
      {R"("67e55044")",
       "UUID parsing failed: invalid length: expected length 32 for simple format, "
       "found 8 at line 1 column 10"},
  });
  // Three hyphens give four groups, so the group count is reported rather than the total length.
  expect_tree<Uuid>({
      {R"("67e55044-10b1-426f-9247")",
       "UUID parsing failed: invalid group count: expected 5, found 4"},
      {"null", "invalid type: null, expected a UUID string"},
  });
  EXPECT_EQ(compact<Uuid>(want), R"("67e55044-10b1-426f-9247-bb680e5fe0c8")");
}

TEST(CodecTest, Timestamps) {
  const Timestamp want = Timestamp::from_unix(1704164645, 0);  // 2024-01-02T03:04:05Z
  // Lower-case letters, a space for the "T", an offset without its colon and a trailing blank are
  // accepted. The offset is subtracted: 05:04:05 at +02:00 is 03:04:05 UTC.
  for (std::string_view in :
       {R"("2024-01-02T03:04:05Z")", R"("2024-01-02t03:04:05z")", R"("2024-01-02 05:04:05+02:00")",
        R"("2024-01-02T05:04:05.000+0200 ")"}) {
    Timestamp t;
    EXPECT_EQ(text_read<Timestamp>(in, t), "ok") << in;
    EXPECT_EQ(t, want) << in;
  }
  // An offset or "Z" is required, so a bare local time counts as cut short.
  expect_text<Timestamp>({
      {R"("2024-01-02T03:04:05")", "premature end of input at line 1 column 21"},
      {R"("2024-01-02T03:04:05Z x")", "trailing input at line 1 column 24"},
      {"5",
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 "
       "column 1"},
  });
  expect_tree<Timestamp>({{R"("2024-13-02T03:04:05Z")", "input is out of range"}});
  // The second argument is in nanoseconds: 120'000'000 is 0.12 s, written with three digits as
  // .120.
  EXPECT_EQ(compact<Timestamp>(Timestamp::from_unix(1704164645, 120'000'000)),
            R"("2024-01-02T03:04:05.120Z")");
}

// The value form goes through the same codec calls.
TEST(CodecTest, ValueWriterSink) {
  using M = std::map<std::string, std::vector<std::optional<std::int64_t>>>;
  ValueWriter w;
  // The same write call feeds a tree builder here instead of a text buffer; take() hands over the
  // finished Value, and the empty optional must arrive in it as null.
  Codec<M>::write(w, M{{"b", {1, std::nullopt}}, {"a", {-1}}});
  std::string out;
  write_compact(w.take(), out);
  EXPECT_EQ(out, R"({"a":[-1],"b":[1,null]})");
}

}  // namespace
}  // namespace norle::json
