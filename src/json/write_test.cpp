/*
 * Compares the exact JSON text written for a set of sample types. A typed value is written either
 * directly, which keeps the members in the order its writer gives them, or by way of a Value tree,
 * which sorts them by key. The last test reads both forms back and expects an equal value.
 */
#include "norle/json/write.h"

#include <gtest/gtest.h>

#include "engine_test_types.h"

namespace norle::json::testing {
namespace {

template <class T>
std::string compact(const T& v) {
  std::string out;
  to_compact(v, out);
  return out;
}

// Goes through to_value first, so the output shows the key order of an Object.
template <class T>
std::string value_form(const T& v) {
  std::string out;
  write_compact(to_value(v), out);
  return out;
}

TEST(WriteTest, WriteRulesOfRecordFields) {
  // Empty lists, false and none are left out where the rule says so; an
  // absent optional written always is null; not-in-JSON fields never.
  EXPECT_EQ(compact(Item{"a", {}, 0, Color::Red, {}, false, {}, "cache"}),
            R"({"name":"a","note":null,"count":0,"color":"red"})");
  EXPECT_EQ(
      compact(Item{"a", "n", 7, Color::DarkBlue, {"x"}, true, Even{4}, ""}),
      R"({"name":"a","note":"n","count":7,"color":"dark_blue","tags":["x"],"flag":true,"even":4})");
  EXPECT_EQ(compact(Range{1, 2}), R"({"lo":1,"hi":2})");
}

TEST(WriteTest, EnumForms) {
  EXPECT_EQ(compact(Color::Green), R"("green")");
  EXPECT_EQ(compact(Shape{Shape::Circle{2}}), R"({"type":"circle","radius":2})");
  EXPECT_EQ(compact(Shape{Shape::Square{Even{4}, ""}}), R"({"type":"square","side":4,"label":""})");
  EXPECT_EQ(compact(Shape{Shape::Empty{}}), R"({"type":"empty"})");
  // An empty content is left out here, while the empty label of the square above is written:
  // omission is a rule of the single field, not of empty strings.
  EXPECT_EQ(compact(Op{Op::Create{"p", ""}}), R"({"Create":{"path":"p"}})");
  EXPECT_EQ(compact(Op{Op::Create{"p", "c"}}), R"({"Create":{"path":"p","content":"c"}})");
  EXPECT_EQ(compact(Op{Op::Remove{}}), R"("Remove")");
  EXPECT_EQ(compact(Op{Op::Rename{"b"}}), R"({"Rename":"b"})");
  // Touch has no members but still writes an object, unlike Remove, which is written as a bare
  // string.
  EXPECT_EQ(compact(Op{Op::Touch{}}), R"({"Touch":{}})");
}

TEST(WriteTest, FlattenedMembersAreWrittenInline) {
  // The members of Detail stand beside id and seq, with no key of their own around them.
  EXPECT_EQ(compact(Carrier{Detail{Code::Lost, {"a"}}, "x", 3}),
            R"({"code":"lost","authors":["a"],"id":"x","seq":3})");
  // An absent flattened part adds nothing at all, not even a null.
  EXPECT_EQ(compact(Refusal{"r", std::nullopt}), R"({"reason":"r"})");
  EXPECT_EQ(compact(Refusal{"r", Detail{Code::Other, {}}}), R"({"reason":"r","code":"other"})");
}

TEST(WriteTest, PrettyLayout) {
  // The last member is an empty map, which must stay {} on one line while filled containers are
  // spread out.
  Holder h{Shape{Shape::Empty{}}, Item{"a", {}, 0, Color::Red, {"x", "y"}, false, {}, ""}, {}};
  std::string out;
  to_pretty(h, out);
  EXPECT_EQ(out,
            "{\n"
            "  \"shape\": {\n"
            "    \"type\": \"empty\"\n"
            "  },\n"
            "  \"item\": {\n"
            "    \"name\": \"a\",\n"
            "    \"note\": null,\n"
            "    \"count\": 0,\n"
            "    \"color\": \"red\",\n"
            "    \"tags\": [\n"
            "      \"x\",\n"
            "      \"y\"\n"
            "    ]\n"
            "  },\n"
            "  \"colors\": {}\n"
            "}");
}

TEST(WriteTest, ValueFormOrdersKeys) {
  EXPECT_EQ(value_form(Item{"a", {}, 0, Color::Red, {}, true, {}, ""}),
            R"({"color":"red","count":0,"flag":true,"name":"a","note":null})");
  EXPECT_EQ(value_form(Op{Op::Create{"p", "c"}}), R"({"Create":{"content":"c","path":"p"}})");
  // The map is given as b, a and comes out as a, b: sorting applies at each level. The empty item
  // is written as null.
  EXPECT_EQ(
      value_form(Holder{Shape{Shape::Circle{1}}, {}, {{"b", Color::Red}, {"a", Color::Green}}}),
      R"({"colors":{"a":"green","b":"red"},"item":null,"shape":{"radius":1,"type":"circle"}})");
}

TEST(WriteTest, WrittenValuesReadBack) {
  const Holder h{
      Shape{Shape::Square{Even{2}, "l\"\n"}},
      Item{"a\x01", "n", 18446744073709551615u, Color::Green, {"", "x"}, true, Even{0}, ""},
      {{"k", Color::DarkBlue}}};
  std::string text;
  to_pretty(h, text);
  auto back = from_text<Holder>(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, h);
  auto from_tree = from_value<Holder>(to_value(h));
  ASSERT_TRUE(from_tree.ok()) << from_tree.error().to_string();
  EXPECT_EQ(*from_tree, h);
}

}  // namespace
}  // namespace norle::json::testing
