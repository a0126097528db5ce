/*
 * Compares the debug printer's output with exact strings, in the one-line and the indented layout.
 * The helpers one_line and alternate each start from an empty string and differ only in the last
 * argument to write_diag. Records and enums come first, then the indented layout, leaf values and
 * generic Value trees.
 */
#include "norle/json/diag.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

#include "engine_test_types.h"

namespace norle::json::testing {

// A record holding an optional enum one level deep.
struct Point {
  std::optional<Shape> state;
  std::vector<Color> colors;
  friend bool operator==(const Point&, const Point&) = default;
};
// Lives in Point's own namespace, which argument-dependent lookup on Tag<Point> searches.
constexpr auto describe(Tag<Point>) {
  using P = Point;
  using namespace schema;
  return record<P>("Point", def("state", &P::state), def("colors", &P::colors));
}

namespace {

template <class T>
std::string one_line(const T& v) {
  std::string out;
  write_diag(out, v);
  return out;
}

// The true flag selects the indented layout: four spaces per level, one entry per line and a comma
// after each, including the last. Empty containers stay on one line.
template <class T>
std::string alternate(const T& v) {
  std::string out;
  write_diag(out, v, true);
  return out;
}

TEST(DiagTest, RecordsPrintEveryField) {
  // The fields that JSON leaves out when empty or false, and the cache that JSON never holds, are
  // still expected in debug text.
  EXPECT_EQ(one_line(Item{"a", {}, 0, Color::DarkBlue, {}, false, {}, "c"}),
            "Item { name: \"a\", note: None, count: 0, color: DarkBlue, tags: [], flag: false, "
            "even: None, cache: \"c\" }");
  // A flattened field prints as an ordinary nested record under its member name, unlike its JSON
  // form.
  EXPECT_EQ(one_line(Carrier{Detail{Code::Lost, {"x"}}, "id", 2}),
            "Carrier { detail: Detail { code: Lost, authors: [\"x\"] }, id: \"id\", seq: 2 }");
  EXPECT_EQ(one_line(Refusal{"r", std::nullopt}), "Refusal { reason: \"r\", detail: None }");
  EXPECT_EQ(one_line(Holder{Shape{Shape::Circle{3}}, std::nullopt, {{"k", Color::Red}}}),
            "Holder { shape: Circle { radius: 3 }, item: None, colors: {\"k\": Red} }");
}

TEST(DiagTest, EnumsPrintTheirVariantNames) {
  EXPECT_EQ(one_line(Shape{Shape::Empty{}}), "Empty");
  EXPECT_EQ(one_line(Shape{Shape::Square{Even{2}, "l"}}), "Square { side: Even(2), label: \"l\" }");
  // A newtype variant shows only its payload in parentheses; the member name `to` does not appear.
  EXPECT_EQ(one_line(Op{Op::Rename{"b"}}), "Rename(\"b\")");
  // Touch is described as a struct variant without fields, yet it prints as a bare name just like
  // the unit variant Remove.
  EXPECT_EQ(one_line(Op{Op::Touch{}}), "Touch");
  EXPECT_EQ(one_line(Op{Op::Remove{}}), "Remove");
}

TEST(DiagTest, AlternateLayoutIndentsEachLevel) {
  EXPECT_EQ(alternate(Point{Shape{Shape::Empty{}}, {}}),
            "Point {\n"
            "    state: Some(\n"
            "        Empty,\n"
            "    ),\n"
            "    colors: [],\n"
            "}");
  EXPECT_EQ(alternate(Point{Shape{Shape::Circle{1}}, {Color::Red, Color::Green}}),
            "Point {\n"
            "    state: Some(\n"
            "        Circle {\n"
            "            radius: 1,\n"
            "        },\n"
            "    ),\n"
            "    colors: [\n"
            "        Red,\n"
            "        Green,\n"
            "    ],\n"
            "}");
  EXPECT_EQ(alternate(Op{Op::Rename{"a\nb"}}), "Rename(\n    \"a\\nb\",\n)");
  EXPECT_EQ(alternate(std::map<std::string, int>{}), "{}");
  EXPECT_EQ(alternate(std::pair<int, std::string>{1, "x"}), "(\n    1,\n    \"x\",\n)");
  // Text before the value keeps its place: only later lines are indented.
  std::string out = "prefix: ";
  write_diag(out, Shape{Shape::Circle{1}}, true);
  EXPECT_EQ(out, "prefix: Circle {\n    radius: 1,\n}");
}

TEST(DiagTest, Leaves) {
  EXPECT_EQ(one_line(std::string("a\"b\\\t\x1b\xc2\xa0'")), "\"a\\\"b\\\\\\t\\u{1b}\\u{a0}'\"");
  EXPECT_EQ(one_line(std::int64_t{-5}), "-5");
  // The value is 2 to the power 100, which no 64-bit integer can hold.
  EXPECT_EQ(one_line((unsigned __int128)1 << 100), "1267650600228229401496703205376");
  EXPECT_EQ(one_line(true), "true");
  EXPECT_EQ(one_line(1.0f), "1.0");
  // The float nearest to 1e16 is 10000000272564224, so the digits must be the shortest for a
  // float; widening to double first would show the longer number.
  EXPECT_EQ(one_line(1e16f), "1e16");
  EXPECT_EQ(one_line(-0.0f), "-0.0");
  EXPECT_EQ(one_line(std::optional<int>(3)), "Some(3)");
  EXPECT_EQ(one_line(std::pair<int, std::string>{1, "x"}), "(1, \"x\")");
  EXPECT_EQ(one_line(std::vector<std::uint8_t>{104, 105}), "[104, 105]");
  // A shared pointer prints its pointee without a wrapper, whereas an optional adds Some.
  EXPECT_EQ(one_line(std::map<std::string, std::shared_ptr<const Color>, std::less<>>{
                {"b", std::make_shared<const Color>(Color::Green)}}),
            "{\"b\": Green}");
  // An unordered map prints in key order.
  std::unordered_map<std::string, int> table;
  std::string want;
  for (int i = 0; i < 20; ++i) {
    // The keys run from 100 to 119, all three digits long, so their string order equals the
    // numeric order in which `want` is built.
    table[std::to_string(100 + i)] = i;
    if (i != 0) want += ", ";
    want += '"';
    want += std::to_string(100 + i);
    want += "\": ";
    want += std::to_string(i);
  }
  EXPECT_EQ(one_line(table), "{" + want + "}");
  EXPECT_EQ(one_line(*base::Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8")),
            "67e55044-10b1-426f-9247-bb680e5fe0c8");
  // The second argument counts nanoseconds: 1500000 is 1.5 ms, printed as .001500. A zero fraction
  // is dropped, as the next case shows.
  EXPECT_EQ(one_line(base::Timestamp::from_unix(0, 1500000)), "1970-01-01T00:00:00.001500Z");
  EXPECT_EQ(one_line(base::Timestamp::from_unix(86400, 0)), "1970-01-02T00:00:00Z");
}

TEST(DiagTest, GenericValues) {
  Object o;
  // Inserted before "a" but expected after it, so the output does not follow insertion order.
  o.insert_or_assign(
      "b", Value(Array{Value(1), Value(), Value(true), Value(-2), Value(0.5), Value("s")}));
  o.insert_or_assign("a", Value(Object()));
  EXPECT_EQ(one_line(Value(std::move(o))),
            "Object {\"a\": Object {}, \"b\": Array [Number(1), Null, Bool(true), Number(-2), "
            "Number(0.5), String(\"s\")]}");
  EXPECT_EQ(alternate(Value(Array{Value(1.0), Value(Array{})})),
            "Array [\n    Number(1.0),\n    Array [],\n]");
}

}  // namespace
}  // namespace norle::json::testing
