/*
 * Pins down the JSON text made from Value trees and from streamed sink calls, comparing whole
 * strings so that a change in key order, escaping, number format or indentation shows. obj()
 * builds the trees and compact_text() renders them; where the texts are generated, the expected
 * string is put together with write_json_string. write_record() sends one sequence of calls
 * through both sinks: TextWriter keeps the order of the calls, while ValueWriter builds a tree
 * whose objects come out in key order.
 */
#include "norle/json/writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "norle/test_support/json_text.h"

namespace norle::json {
namespace {

using norle::test_support::pretty;

// Members may be listed in any order, as the Object sorts them. The values are copied, since an
// initializer list gives only const access to its elements.
Object obj(std::initializer_list<std::pair<const char*, Value>> members) {
  Object o;
  for (const auto& [k, v] : members) o.insert_or_assign(k, v);
  return o;
}

// write_compact appends, so the string starts empty to hold this value's text alone.
std::string compact_text(const Value& v) {
  std::string out;
  write_compact(v, out);
  return out;
}

TEST(Canonical, SortsKeysAndEscapes) {
  Value v = obj({{"b", 1}, {"a", Array{true, nullptr, "x"}}});
  std::string out;
  write_canonical(v, out);
  EXPECT_EQ(out, R"({"a":[true,null,"x"],"b":1})");

  out.clear();
  // Byte order, not alphabetical: 'B' (0x42) comes before 'a' (0x61), and "a" before the longer
  // "ab".
  write_canonical(Value(obj({{"ab", 1}, {"a", 2}, {"B", 3}})), out);
  EXPECT_EQ(out, R"({"B":3,"a":2,"ab":1})");

  out.clear();
  write_canonical(Value("\t\v\"\xC3\xA9"), out);
  EXPECT_EQ(out, "\"\\t\\u000b\\\"\xC3\xA9\"");
}

TEST(Compact, Scalars) {
  struct Case {
    Value v;
    const char* out;
  };
  // The two extreme integers take 20 characters each, 20 digits or a sign and 19 digits, which
  // exactly fills the room the writer asks for.
  const Case cases[] = {
      {Value(), "null"},
      {Value(false), "false"},
      {Value(0), "0"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(1.0), "1.0"},
      {Value(-0.0), "-0.0"},
      {Value(1e16), "1e16"},
      {Value("/\x7F"), "\"/\x7F\""},
      {Value(Array{}), "[]"},
      {Value(Object{}), "{}"},
      {Value(Array{Array{}, Object{}, Array{Array{1}}}), "[[],{},[[1]]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_text(c.v), c.out);
}

// Output far longer than the writer's buffer, with texts long and short and
// escapes, appended after what the string held.
TEST(Compact, LongOutput) {
  Array items;
  std::string expected = "[";
  for (int i = 0; i < 3000; ++i) {
    // Every hundredth text is 5001 bytes, above the 1365 (8190 / 6) that the buffer takes with
    // worst-case escaping, so it is written straight to the string after a flush.
    std::string text = i % 100 == 0 ? std::string(5000, 'a') + "\n" : "t\"" + std::to_string(i);
    if (i != 0) expected += ',';
    // Spelled in key order i, k, t, x, although the object below is given t first.
    expected += "{\"i\":" + std::to_string(i) + ",\"k\":-" + std::to_string(i + 1) + ",\"t\":";
    write_json_string(expected, text);
    expected += ",\"x\":0.5}";
    items.push_back(obj({{"t", text}, {"i", i}, {"k", -i - 1}, {"x", 0.5}}));
  }
  expected += ']';
  std::string out = "prefix ";
  write_compact(Value(std::move(items)), out);
  EXPECT_EQ(out, "prefix " + expected);
}

// Keys and texts short enough to be held inline and longer ones, with a
// byte to escape at every position: written as each text alone is.
TEST(Compact, ShortAndLongTextsEscapeAlike) {
  for (std::size_t n = 0; n <= 40; ++n) {
    // The last round, at == n, leaves the text without a byte to escape.
    for (std::size_t at = 0; at <= n; ++at) {
      std::string text(n, 'k');
      if (at < n) text[at] = at % 2 == 0 ? '"' : '\x1f';
      std::string quoted;
      write_json_string(quoted, text);
      Object o;
      o.insert_or_assign(text, Value(text));
      // The same text goes through the writer as array element, as key and as member value.
      EXPECT_EQ(compact_text(Value(Array{Value(text), Value(std::move(o))})),
                "[" + quoted + ",{" + quoted + ":" + quoted + "}]")
          << n << " " << at;
    }
  }
}

TEST(Pretty, Layout) {
  Value v = obj({{"name", "n\"1"},
                 {"empty_list", Array{}},
                 {"empty_map", Object{}},
                 {"list", Array{1, obj({{"k", nullptr}}), Array{}}},
                 {"map", obj({{"x", true}})}});
  EXPECT_EQ(pretty(v),
            "{\n"
            "  \"empty_list\": [],\n"
            "  \"empty_map\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": null\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"map\": {\n"
            "    \"x\": true\n"
            "  },\n"
            "  \"name\": \"n\\\"1\"\n"
            "}");
  EXPECT_EQ(pretty(Value(Object{})), "{}");
  EXPECT_EQ(pretty(Value(Array{})), "[]");
  EXPECT_EQ(pretty(Value(7)), "7");
  EXPECT_EQ(pretty(Value(Array{1, 2})), "[\n  1,\n  2\n]");
}

// One record written through the sink calls, as codecs write.
template <class Sink>
void write_record(Sink& s) {
  // The keys are out of byte order, so that call order and sorted order give different texts.
  s.begin_object();
  s.key("type");
  s.string("file");
  s.key("size");
  s.u64(12);
  s.key("delta");
  s.i64(-4);
  s.key("mtime_ns");
  // 2^64 is one more than a U64 holds: TextWriter prints all its digits, ValueWriter falls back to
  // a double.
  s.u128(static_cast<unsigned __int128>(1) << 64);
  s.key("score");
  // Widened directly to double this would print as 0.10000000149011612; both sinks must give 0.1.
  s.f32(0.1f);
  s.key("ratio");
  // JSON has no NaN, so null is expected.
  s.f64(std::numeric_limits<double>::quiet_NaN());
  s.key("tags");
  s.begin_array();
  s.string("a");
  s.boolean(false);
  s.null();
  s.end_array();
  s.key("meta");
  s.value(Value(Array{1, obj({{"z", 1}, {"y", -1}})}));
  s.key("empty");
  s.begin_object();
  s.end_object();
  s.end_object();
}

TEST(Sinks, TextAndValueWritersAgree) {
  std::string text;
  TextWriter tw(text);
  write_record(tw);
  EXPECT_EQ(
      text,
      R"({"type":"file","size":12,"delta":-4,"mtime_ns":18446744073709551616,)"
      R"("score":0.1,"ratio":null,"tags":["a",false,null],"meta":[1,{"y":-1,"z":1}],"empty":{}})");

  ValueWriter vw;
  write_record(vw);
  Value v = vw.take();
  // Keys now in byte order; the value is what reading the text gives.
  EXPECT_EQ(compact_text(v),
            R"({"delta":-4,"empty":{},"meta":[1,{"y":-1,"z":1}],"mtime_ns":1.8446744073709552e19,)"
            R"("ratio":null,"score":0.1,"size":12,"tags":["a",false,null],"type":"file"})");
  // Exact equality holds because f32() goes through the shortest decimal text and parses that as a
  // double.
  EXPECT_EQ(*v.as_object().find("score"), Value(0.1));
}

TEST(Sinks, ValueWriterLaterKeyWinsAndScalarTop) {
  ValueWriter vw;
  vw.begin_object();
  vw.key("k");
  vw.u64(1);
  vw.key("k");
  vw.begin_array();
  vw.end_array();
  vw.end_object();
  // The second "k" replaces the 1 stored under the first, even though its value is a container
  // opened afterwards.
  EXPECT_EQ(compact_text(vw.take()), R"({"k":[]})");

  ValueWriter top;
  // With no container open, the value becomes the root itself.
  top.string("x");
  EXPECT_EQ(top.take(), Value("x"));
}

TEST(Sinks, PrettyThroughSink) {
  std::string text;
  TextWriter tw(text, TextWriter::Layout::Pretty);
  tw.begin_array();
  tw.begin_object();
  tw.key("a");
  tw.begin_array();
  tw.end_array();
  tw.end_object();
  tw.f64(0.00001);
  tw.end_array();
  EXPECT_EQ(text, "[\n  {\n    \"a\": []\n  },\n  0.00001\n]");
}

}  // namespace
}  // namespace norle::json
