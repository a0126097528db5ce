/*
 * Runs JSON texts through the two tree routes into the same test types and compares the outcomes
 * as strings. One route parses to a Content and calls from_content, the other parses to a Value
 * and calls from_value. Tables pass through run_tree, which tries both routes on a row, so a
 * difference between them has to be written down in the row. The later tests look past the outcome
 * at the value built, at failures an optional member absorbs, and at whether text storage survives
 * the move.
 */
#include "norle/json/read_tree.h"

#include <gtest/gtest.h>

#include "engine_test_types.h"

namespace norle::json::testing {
namespace {

// The tree is moved into from_content, so texts it owns can be handed on to the result. A syntax
// error returns before any conversion to T is tried.
template <class T>
base::Result<T> read_buffered(std::string_view input) {
  auto c = parse_content(input);
  if (!c.ok()) return std::move(c).error();
  return from_content<T>(std::move(*c));
}

// Works like read_buffered, but the Value tree has already merged repeated keys and sorted them,
// which is why some rows need a second expectation.
template <class T>
base::Result<T> read_value(std::string_view input) {
  auto v = parse_value(input, Input::Text);
  if (!v.ok()) return std::move(v).error();
  return from_value<T>(std::move(*v));
}

// Success and failure become one comparable string, so a mismatch prints the actual error text
// instead of a bare false.
template <class T>
std::string outcome(const base::Result<T>& r) {
  return r.ok() ? "ok" : r.error().to_string();
}

// One input with its result on both routes. Since an empty `value` means the same as `buffered`, a
// row cannot expect an empty error text.
struct TreeCase {
  std::string_view input;
  std::string_view buffered;  // "ok" or the error text
  std::string_view value;     // the same on the value path; empty: as buffered
};

// Uses EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The input is
// printed with the name of the route that differed.
template <class T>
void run_tree(const std::vector<TreeCase>& cases) {
  for (const TreeCase& c : cases) {
    EXPECT_EQ(outcome(read_buffered<T>(c.input)), c.buffered) << "buffered " << c.input;
    EXPECT_EQ(outcome(read_value<T>(c.input)), c.value.empty() ? c.buffered : c.value)
        << "value " << c.input;
  }
}

// Fields may come by name or by position. The second one may be left out by name, as in
// {"name":"a"}, but not by position: ["a"] fails with length 1 while ["a",null] reads. An array
// that is too long is worded differently by the two routes.
TEST(ReadTreeTest, Records) {
  run_tree<Item>({
      {R"({"name":"a"})", "ok", ""},
      {R"(["a",null])", "ok", ""},
      {R"(["a"])", "invalid length 1, expected struct Item with 7 elements", ""},
      {R"(["a",null,1,"green",[],true,2,3])", "invalid length 8, expected 7 elements in sequence",
       "invalid length 8, expected fewer elements in array"},
      // The value tree keeps the later of repeated keys.
      {R"({"name":"a","name":"b"})", "duplicate field `name`", "ok"},
      // Document order on the buffered path, key order on the value path.
      {R"({"tags":5,"color":5,"name":"a"})", "invalid type: integer `5`, expected a sequence",
       "invalid type: integer `5`, expected string or map"},
      {R"({"name":"a","even":3})", "odd number 3", ""},
      {R"({"name":"a","count":-2})", "invalid value: integer `-2`, expected usize", ""},
      {R"("a")", "invalid type: string \"a\", expected struct Item", ""},
      {"null", "invalid type: null, expected struct Item", ""},
  });
  // The pair 2 and 1 has the right types, so the row reaches the check across both fields. In
  // [1,2,3] the first two are in order, which leaves the length as the error.
  run_tree<Range>({
      {R"({"lo":2,"hi":1})", "lo above hi", ""},
      {R"([1,2,3])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
  });
}

// A unit variant is a bare name or a map with that name as its one key. The routes part over the
// content: an empty map counts as unit on the buffered route and is refused on the value route,
// while an empty array is refused by both.
TEST(ReadTreeTest, UnitEnums) {
  run_tree<Item>({
      {R"({"name":"a","color":"green"})", "ok", ""},
      {R"({"name":"a","color":{"red":null}})", "ok", ""},
      {R"({"name":"a","color":{"red":{}}})", "ok", "invalid type: map, expected unit"},
      {R"({"name":"a","color":{"red":[]}})", "invalid type: sequence, expected unit", ""},
      {R"({"name":"a","color":{"red":null,"green":null}})",
       "invalid value: map, expected map with a single key", ""},
      {R"({"name":"a","color":{}})", "invalid value: map, expected map with a single key", ""},
      {R"({"name":"a","color":2})", "invalid type: integer `2`, expected string or map", ""},
      {R"({"name":"a","color":null})", "invalid type: null, expected string or map", ""},
      {R"({"name":"a","color":"blue"})",
       "unknown variant `blue`, expected one of `red`, `dark_blue`, `green`", ""},
      {R"({"name":"a","color":{"blue":1}})",
       "unknown variant `blue`, expected one of `red`, `dark_blue`, `green`", ""},
  });
}

// The tag may be a name or, on the buffered route, a position from 0 to 2. In an array the tag is
// the first element and is not counted in the body, so ["circle",1,2] reports length 2. With the
// tag repeated, the value route sees a single `type` and goes on to miss `radius`.
TEST(ReadTreeTest, InternallyTaggedEnums) {
  run_tree<Shape>({
      {R"({"side":4,"type":"square"})", "ok", ""},
      {R"({"type":1,"side":4})", "ok", "invalid type: integer `1`, expected variant identifier"},
      {R"([1,4])", "ok", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3",
       "invalid type: integer `3`, expected variant identifier"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier", ""},
      {R"({"type":"empty","x":[1]})", "ok", ""},
      {R"(["empty",1])", "invalid length 1, expected 0 elements in sequence", ""},
      {R"(["circle",1,2])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      {R"({"type":"circle","radius":1,"radius":2})", "duplicate field `radius`", "ok"},
      {R"({"type":"circle","type":"circle"})", "duplicate field `type`", "missing field `radius`"},
      {R"({"radius":1})", "missing field `type`", ""},
      {"[]", "missing field `type`", ""},
      {"true", "invalid type: boolean `true`, expected internally tagged enum Shape", ""},
  });
  // Position 1 selects the square, 4 becomes its side and "l" its label, so the array body is
  // filled in order after the tag.
  auto s = read_buffered<Shape>(R"([1,4,"l"])");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, (Shape{Shape::Square{Even{4}, "l"}}));
}

// Inside the body of a tagged enum or of a record with a flattened member
// a tag may be a position on both paths; on the value path the outermost
// tags must be texts, a sibling read after such a body included. The other
// rules of the value path hold inside the body.
TEST(ReadTreeTest, TagsByPositionInsideBufferedBodies) {
  // The error the value route gives when 0 is used as an outermost tag, shared by the tables
  // below.
  const std::string_view id_tag = "invalid type: integer `0`, expected variant identifier";
  run_tree<Frame>({
      {R"({"kind":"drawn","shape":{"type":0,"radius":1}})", "ok", ""},
      {R"({"kind":"drawn","shape":{"type":"circle","radius":1},"more":[[1,4],{"type":2}]})", "ok",
       ""},
      {R"({"kind":"drawn","shape":{"type":3}})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3", ""},
      {R"({"kind":"drawn","shape":{"type":-1}})",
       "invalid type: integer `-1`, expected variant identifier", ""},
      {R"({"kind":0,"shape":{"type":"empty"}})", "ok", id_tag},
      {R"({"kind":"drawn","shape":["circle",1,2]})",
       "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
  });
  // The two rows differ in the sibling `shape`. Position 0 is accepted inside `frame` in both, yet
  // the same 0 in the sibling fails on the value route, so the permission has to end with the body
  // that gave it.
  run_tree<Scene>({
      {R"({"frame":{"kind":"drawn","shape":{"type":0,"radius":1}},"shape":{"type":"empty"}})", "ok",
       ""},
      {R"({"frame":{"kind":"drawn","shape":{"type":0,"radius":1}},"shape":{"type":0,"radius":2}})",
       "ok", id_tag},
  });
  // No tagged enum encloses `shape` here. Both routes must still accept position 0 and report
  // position 3 as out of range.
  run_tree<Stamp>({
      {R"({"code":"lost","shape":{"type":0,"radius":1}})", "ok", ""},
      {R"({"code":"lost","shape":{"type":3}})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3", ""},
  });
  // An "ok" would not show which variants were picked, so the built value is compared: tag 1 with
  // side 4 gives a square, and [0,3] gives a circle of radius 3.
  auto scene = read_value<Scene>(
      R"({"frame":{"kind":"drawn","shape":{"type":1,"side":4},"more":[[0,3]]},"shape":{"type":"empty"}})");
  ASSERT_TRUE(scene.ok()) << scene.error().to_string();
  EXPECT_EQ(
      *scene,
      (Scene{Frame{Frame::Drawn{Shape{Shape::Square{Even{4}, ""}}, {Shape{Shape::Circle{3}}}}},
             Shape{Shape::Empty{}}}));
}

// A bare string names a variant without content, so it fails for those that need some. The value
// route is stricter about the shape of the content: it refuses an array for a struct variant and
// an empty map for a unit one.
TEST(ReadTreeTest, ExternallyTaggedEnums) {
  run_tree<Op>({
      {R"({"Create":{"path":"a"}})", "ok", ""},
      {R"({"Create":["a"]})", "ok", "invalid type: sequence, expected struct variant"},
      {R"({"Create":null})", "invalid type: null, expected struct variant", ""},
      {R"({"Create":{}})", "missing field `path`", ""},
      {R"("Create")", "invalid type: unit variant, expected struct variant", ""},
      {R"({"Remove":{}})", "ok", "invalid type: map, expected unit"},
      {R"("Rename")", "invalid type: unit variant, expected newtype variant", ""},
      {R"({"Rename":1})", "invalid type: integer `1`, expected a string", ""},
      {R"({"Create":{"path":"a"},"Remove":null})",
       "invalid value: map, expected map with a single key", ""},
      {"5", "invalid type: integer `5`, expected string or map", ""},
      {R"({"Touch":{}})", "ok", ""},
  });
}

// The unknown key `zz` is ignored. A record with a flattened member takes its fields by name, so
// an array is refused even when its length would fit.
TEST(ReadTreeTest, FlattenedRecords) {
  run_tree<Carrier>({
      {R"({"id":"x","code":"lost","authors":["a"],"zz":1})", "ok", ""},
      // The carrier's own fields are checked before the embedded record's.
      {R"({"code":5})", "missing field `id`", ""},
      {R"({"id":"x"})", "missing field `code`", ""},
      {R"({"id":"x","code":5})", "invalid type: integer `5`, expected string or map", ""},
      {R"({"id":"x","code":"lost","code":"lost"})", "duplicate field `code`", "ok"},
      {R"({"id":"x","id":"y","code":"lost"})", "duplicate field `id`", "ok"},
      {R"(["x"])", "invalid type: sequence, expected struct Carrier", ""},
  });
  // The embedded record's keys stand before and between the carrier's own, and must still reach
  // it. The unlisted code "zz" becomes Code::Other instead of an error.
  auto c = read_buffered<Carrier>(R"({"authors":["a","b"],"seq":3,"code":"zz","id":"x"})");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(*c, (Carrier{Detail{Code::Other, {"a", "b"}}, "x", 3}));
}

TEST(ReadTreeTest, ObjectOnlyRecords) {
  run_tree<Tally>({
      {R"({"name":"a","n":2})", "ok", ""},
      {R"(["a",2])", "invalid type: sequence, expected struct Tally", ""},
      {R"({"n":2})", "missing field `name`", ""},
  });
}

// When the embedded record cannot be read, for a wrong type, a missing `code` or a repeated one,
// the optional becomes empty and the outer read still succeeds.
TEST(ReadTreeTest, OptionalFlattenSwallowsItsFailures) {
  struct Expect {
    std::string_view input;
    std::optional<Detail> detail;
  };
  const Expect cases[] = {
      {R"({"reason":"r"})", std::nullopt},
      {R"({"reason":"r","code":"lost","authors":["a"]})", Detail{Code::Lost, {"a"}}},
      {R"({"reason":"r","code":5})", std::nullopt},
      {R"({"reason":"r","authors":["a"]})", std::nullopt},
      {R"({"reason":"r","code":"lost","code":"lost"})", std::nullopt},
  };
  for (const Expect& e : cases) {
    auto r = read_buffered<Refusal>(e.input);
    ASSERT_TRUE(r.ok()) << e.input << ": " << r.error().to_string();
    EXPECT_EQ(r->detail, e.detail) << e.input;
    EXPECT_EQ(r->reason, "r");
  }
  // The tolerance covers the embedded record alone. A missing `reason` belongs to the outer record
  // and still fails, as does input that is not an object.
  EXPECT_EQ(outcome(read_buffered<Refusal>(R"({"code":"lost"})")), "missing field `reason`");
  EXPECT_EQ(outcome(read_buffered<Refusal>(R"(["r"])")),
            "invalid type: sequence, expected struct Refusal");
}

TEST(ReadTreeTest, TextsAreMovedOutOfTheContent) {
  Content::Map members;
  // A hundred characters exceed the small buffer inside a std::string, so the text lives on the
  // heap and a move keeps its address. A short text could change address even when moved.
  members.push_back({Content::Str::own("name"), Content(Content::Str::own(std::string(100, 'x')))});
  Content c(std::move(members));
  // The address has to be taken before `c` is moved from.
  const char* data = c.as_map()[0].value.as_str().view().data();
  auto item = from_content<Item>(std::move(c));
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(item->name.data(), data);
}

}  // namespace
}  // namespace norle::json::testing
