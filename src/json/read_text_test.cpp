/*
 * Checks that JSON text is read into typed values, or refused with an exact message and position.
 * Most tests hand run<T> a table of inputs and outcomes, which it compares with text_outcome<T>;
 * the others decode a text and compare the resulting value, first asserting that the read
 * succeeded. The record and enum types come from the shared test header, apart from Span, which is
 * declared here for matching names by length. Columns in the messages count bytes from 1, and
 * column 0 means that nothing on the line had been consumed.
 */
#include "norle/json/read_text.h"

#include <gtest/gtest.h>

#include "engine_test_types.h"

namespace norle::json::testing {
namespace {

// Both members are views, so the text must outlive the case. Strings built inside a call to run
// last until that call has returned.
struct Case {
  std::string_view input;
  std::string_view outcome;  // "ok" or the exact error text
};

// Prints the input on a mismatch, since the rows of a table share this one assertion.
template <class T>
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(text_outcome<T>(c.input), c.outcome) << c.input;
}

// With n = 2 the middle part is "[[]]": n counts the levels, and the innermost array is empty.
std::string nested(std::string_view head, int n, std::string_view tail) {
  return std::string(head) + std::string(n, '[') + std::string(n, ']') + std::string(tail);
}

TEST(ReadTextTest, RecordObjectForm) {
  // A missing field is reported at the closing brace, a duplicate at the closing quote of the
  // repeated key. The duplicate is found before its value is read: in the two-line input the
  // second value has the wrong type, yet the duplicate is what gets reported. An array where a
  // string belongs is reported at the colon before it, column 8, because the bracket is not
  // consumed.
  run<Item>({
      {R"({"name":"a"})", "ok"},
      {R"({"count":3,"zzz":{"a":[1,{"b":null}]},"note":null,"name":"a"})", "ok"},
      {R"({"n\u0061me":"a"})", "ok"},
      {R"({"Name":"a"})", "missing field `name` at line 1 column 12"},
      {R"({"note":"x"})", "missing field `name` at line 1 column 12"},
      {R"({"name":"a","name":"a"})", "duplicate field `name` at line 1 column 18"},
      {"{\n\"name\":\"a\",\n\"name\":1}", "duplicate field `name` at line 3 column 6"},
      {R"({"name":"a","n\u0061me":"a"})", "duplicate field `name` at line 1 column 23"},
      {R"({"name":["x"]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"name":"a","count":-1})",
       "invalid value: integer `-1`, expected usize at line 1 column 22"},
      {R"({"name":"a","count":1.0})",
       "invalid type: floating point `1.0`, expected usize at line 1 column 23"},
      {R"({"name":"a","tags":null})",
       "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"name":"a","x":tru})", "expected ident at line 1 column 20"},
      {R"("a")", "invalid type: string \"a\", expected struct Item at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct Item at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
  });
}

// Keys are told apart by their whole text, however they are spelt: a field
// name with more after it, a prefix of one, one spelt with escapes or cut
// by the end of input.
TEST(ReadTextTest, KeysMatchWhole) {
  // Unknown keys are skipped, so a near miss such as "nam" shows up as a missing `name`. The
  // two-byte letter in the third row moves the closing brace to column 14, as columns count bytes.
  // The invalid byte is at column 7 but is reported at the closing quote, column 8.
  run<Item>({
      {R"({"names":"a"})", "missing field `name` at line 1 column 13"},
      {R"({"nam":"a"})", "missing field `name` at line 1 column 11"},
      {"{\"name\xc3\xa9\":\"a\"}", "missing field `name` at line 1 column 14"},
      {"{\"name\xff\":\"a\"}", "invalid unicode code point at line 1 column 8"},
      {R"({"name\u0020":"a"})", "missing field `name` at line 1 column 18"},
      {R"({"\u006eame":"a","notes":1,"not":2,"note":"n"})", "ok"},
      {R"({"flag":true,"count":1,"name":"a","name":"b"})",
       "duplicate field `name` at line 1 column 40"},
      {R"({"name":"a","countcountcountcount":1,"count":1,"count":2})",
       "duplicate field `count` at line 1 column 54"},
      {R"({"name")", "EOF while parsing an object at line 1 column 7"},
      {R"({"name)", "EOF while parsing a string at line 1 column 6"},
      {R"({"name":"a","flag)", "EOF while parsing a string at line 1 column 17"},
  });
  // Keys in declaration order with fields left out, far ahead, unknown or
  // behind the last one read.
  for (const auto& [text, want] : std::vector<std::pair<std::string_view, Item>>{
           {R"({"flag":true,"tags":[],"cache":"c","count":2,"name":"a"})",
            Item{"a", std::nullopt, 2, Color::Red, {}, true, std::nullopt, ""}},
           {R"({"name":"a","even":4,"count":2})",
            Item{"a", std::nullopt, 2, Color::Red, {}, false, Even{4}, ""}},
           {R"({"name":"a","color":"green","zzz":1,"flag":true,"count":3,"note":"n"})",
            Item{"a", "n", 3, Color::Green, {}, true, std::nullopt, ""}},
       }) {
    // The first text gives "cache" a value, yet the last member is expected to stay empty: that
    // key does not fill it. The second text goes back from "even" to "count", so reading must cope
    // with a field that lies behind the previous one.
    auto item = from_bytes<Item>(text);
    ASSERT_TRUE(item.ok()) << item.error().to_string();
    EXPECT_EQ(*item, want) << text;
  }
}

// Lists of every length up to past the elements held before the list is
// allocated, nested, and failing at each element.
TEST(ReadTextTest, ListsOfEveryLength) {
  // Collects the lists of 0 to 19 items, while text grows into one outer list holding the same
  // lists. Each inner list is read alone first and the whole at the end.
  std::vector<std::vector<Item>> want;
  std::string text = "[";
  for (std::size_t n = 0; n < 20; ++n) {
    // The reference stays valid for this round because want grows again only at the start of the
    // next one.
    std::vector<Item>& items = want.emplace_back();
    if (n != 0) text += ",";
    // Taken after the separating comma, so that substr later yields exactly the list added in this
    // round.
    const std::size_t list_start = text.size();
    text += "[";
    // Holds the opening bracket and the good elements so far, each followed by a comma, ready for
    // a bad element to be appended.
    std::string failing = "[";
    for (std::size_t i = 0; i < n; ++i) {
      const std::string name = std::to_string(n) + "." + std::to_string(i);
      // The name, such as "3.1", is repeated in the tags, and count is the index, so an element
      // that is lost, swapped or mixed with another shows up in the comparison.
      items.push_back(Item{name, std::nullopt, i, Color::Red, {name}, false, std::nullopt, ""});
      const std::string element = R"({"name":")" + name + R"(","count":)" + std::to_string(i) +
                                  R"(,"tags":[")" + name + R"("]})";
      text += (i == 0 ? "" : ",") + element;
      // Puts the number 5 at index i, after i good elements: "[5]" when i is 0. The items already
      // read must then be dropped cleanly.
      const std::string bad = failing + "5]";
      // The 5 is the last byte but one, so its column is the size less one: 2 for "[5]".
      EXPECT_EQ(text_outcome<std::vector<Item>>(bad),
                "invalid type: integer `5`, expected struct Item at line 1 column " +
                    std::to_string(bad.size() - 1))
          << bad;
      failing += element + ",";
    }
    text += "]";
    // The outer list is still open here, so the text from list_start to the end is one complete
    // inner list.
    auto got = from_bytes<std::vector<Item>>(text.substr(list_start));
    ASSERT_TRUE(got.ok()) << got.error().to_string();
    EXPECT_EQ(*got, items) << n;
  }
  // The bracket that closes the outer list is added only for this read.
  auto all = from_bytes<std::vector<std::vector<Item>>>(text + "]");
  ASSERT_TRUE(all.ok()) << all.error().to_string();
  EXPECT_EQ(*all, want);
}

TEST(ReadTextTest, RecordArrayForm) {
  // Elements fill the fields in declaration order. The second may be null but not left out,
  // although its key may be absent in the object form; the ones after it may be left out. The odd
  // number 3 stands at column 29 and is reported at the closing bracket, column 30.
  run<Item>({
      {R"(["a",null])", "ok"},
      {R"(["a","n",7,"green",["t"],true,2])", "ok"},
      {R"(["a"])", "invalid length 1, expected struct Item with 7 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Item with 7 elements at line 1 column 2"},
      {R"(["a",null,1,"green",[],true,2,3])", "trailing characters at line 1 column 31"},
      {R"(["a",null,1,"green",[],true,2,])", "trailing comma at line 1 column 31"},
      {R"([1])", "invalid type: integer `1`, expected a string at line 1 column 2"},
      {R"(["a",null,1,"green",[],true,3])", "odd number 3 at line 1 column 30"},
  });
}

TEST(ReadTextTest, PositionlessErrorsAreStampedByTheEnclosingRecord) {
  // The value 3 is at column 20. A closing brace that comes next, even after a space, is consumed
  // before the position is filled in, giving 21 or 22; a comma leaves it at 20.
  run<Item>({
      // After the record's closing brace when it comes next...
      {R"({"name":"a","even":3})", "odd number 3 at line 1 column 21"},
      {R"({"name":"a","even":3 })", "odd number 3 at line 1 column 22"},
      // ...else where the record stands.
      {R"({"name":"a","even":3,"x":1})", "odd number 3 at line 1 column 20"},
  });
  // The messages say "struct Span" although the type is Range, because they use the described
  // name. The bounds are compared once both fields are in, so the error falls on the closing brace
  // or bracket.
  run<Range>({
      {R"({"lo":2,"hi":1})", "lo above hi at line 1 column 15"},
      {R"([2,1])", "lo above hi at line 1 column 5"},
      {R"({"lo":1,"hi":2})", "ok"},
      {R"([2])", "invalid length 1, expected struct Span with 2 elements at line 1 column 3"},
      {R"("x")", "invalid type: string \"x\", expected struct Span at line 1 column 3"},
  });
}

TEST(ReadTextTest, UnitEnum) {
  // A unit enum is a string or an object with one member whose value is null. Names are
  // case-sensitive. A second member is refused at the comma, column 12, where the closing brace
  // was due.
  run<Color>({
      {R"("dark_blue")", "ok"},
      {R"({"red":null})", "ok"},
      {R"( { "red" : null } )", "ok"},
      {R"("Red")",
       "unknown variant `Red`, expected one of `red`, `dark_blue`, `green` at line 1 column 5"},
      {R"({"nope":null})",
       "unknown variant `nope`, expected one of `red`, `dark_blue`, `green` at line 1 column 7"},
      {R"({"red":1})", "invalid type: integer `1`, expected unit at line 1 column 8"},
      {R"({"red":{}})", "invalid type: map, expected unit at line 1 column 7"},
      {R"({"red":nul})", "expected ident at line 1 column 11"},
      {R"({"red":null,"green":null})", "expected value at line 1 column 12"},
      {R"({"red":null)", "EOF while parsing an object at line 1 column 11"},
      {R"({"red" null})", "expected `:` at line 1 column 8"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({1:null})", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {"1", "expected value at line 1 column 1"},
      {"[]", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
  });
  // Code accepts names it does not list, in the string form and in the object form alike.
  run<Code>({{R"("lost")", "ok"}, {R"("conflict")", "ok"}, {R"({"x":null})", "ok"}});
  // An unlisted name is read as Other, so the text "conflict" itself is lost.
  EXPECT_EQ(*from_text<Code>(R"("conflict")"), Code::Other);
}

// Names of one length and of 16 bytes and more, to find each in its group.
enum class Span : std::uint8_t { A, Bb, Cc, Sixteen, Seventeen, Eighteen };
// Each row pairs an enumerator with its JSON name and a second name. "bb" and "cc" share a length,
// so length alone cannot decide between them, and the last three names have 16, 17 and 18 bytes.
constexpr auto describe(Tag<Span>) {
  using S = Span;
  return schema::unit_enum<S>("Span", {{S::A, "a", "A"},
                                       {S::Bb, "bb", "Bb"},
                                       {S::Cc, "cc", "Cc"},
                                       {S::Sixteen, "sixteen_bytes_16", "Sixteen"},
                                       {S::Seventeen, "seventeen_bytes17", "Seventeen"},
                                       {S::Eighteen, "eighteen_bytes__18", "Eighteen"}});
}

// Short plain names are matched where they lie, with input to spare after
// them; escaped, unknown, non-ASCII and cut names take the full string read.
TEST(ReadTextTest, UnitEnumNamesInPlace) {
  using S = Span;
  // Goes between the last name and the closing bracket, so that at least 16 bytes of input follow
  // each name. JSON ignores the spaces, and they do not shift the columns of the names.
  const std::string pad(16, ' ');
  const auto list = [&](std::string_view names) { return "[" + std::string(names) + pad + "]"; };
  const std::string every =
      list(R"("a", "bb", "cc", "sixteen_bytes_16", "seventeen_bytes17", "eighteen_bytes__18")");
  auto read = from_text<std::vector<S>>(every);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(*read, (std::vector<S>{S::A, S::Bb, S::Cc, S::Sixteen, S::Seventeen, S::Eighteen}));
  // Mixes the object form into the list: an element read the long way must follow on correctly
  // from names matched in place.
  read = from_text<std::vector<S>>(list(R"("bb", "cc", {"a":null})"));
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(*read, (std::vector<S>{S::Bb, S::Cc, S::A}));

  const std::string names =
      "one of `a`, `bb`, `cc`, `sixteen_bytes_16`, `seventeen_bytes17`, `eighteen_bytes__18`";
  // The opening bracket adds one to the columns: the closing quote of "bbb" is at 6.
  // "sixteen_bytes_1X" has the length of a known name and differs in the last byte, so the whole
  // name must be compared. A control character is reported where it stands, a cut UTF-8 sequence
  // at the byte after it. The last two rows do without list() because their input must end early.
  run<std::vector<S>>({
      {list(R"("b")"), "unknown variant `b`, expected " + names + " at line 1 column 4"},
      {list(R"("bbb")"), "unknown variant `bbb`, expected " + names + " at line 1 column 6"},
      {list(R"("")"), "unknown variant ``, expected " + names + " at line 1 column 3"},
      {list(R"("sixteen_bytes_1X")"),
       "unknown variant `sixteen_bytes_1X`, expected " + names + " at line 1 column 19"},
      {list("\"b\xC3\xA9\""),
       "unknown variant `b\xC3\xA9`, expected " + names + " at line 1 column 6"},
      {list("\"b\xC3\""), "invalid unicode code point at line 1 column 5"},
      {list("\"b\x01\""),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {R"(["bb)", "EOF while parsing a string at line 1 column 4"},
      {R"(["bb")", "EOF while parsing a list at line 1 column 5"},
  });
  // Without a position or an error, "nope" becomes Other and the elements around it are
  // unaffected.
  auto caught = from_text<std::vector<Code>>(list(R"("lost", "nope", "other")"));
  ASSERT_TRUE(caught.ok()) << caught.error().to_string();
  EXPECT_EQ(*caught, (std::vector<Code>{Code::Lost, Code::Other, Code::Other}));
}

TEST(ReadTextTest, ExternallyTaggedEnum) {
  // A bare string fits the unit variant alone; for the others it is refused, and that message
  // carries no position. A struct variant takes an object or an array: ["a"] is enough for Create,
  // whose second field may be left out, while [] lacks the first. Touch needs no fields, so both
  // empty forms are accepted. A second member in the outer object is refused at its comma, column
  // 23.
  run<Op>({
      {R"("Remove")", "ok"},
      {R"({"Remove":null})", "ok"},
      {R"({"Remove":{}})", "invalid type: map, expected unit at line 1 column 10"},
      {R"({"Rename":"b"})", "ok"},
      {R"({"Rename":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"("Rename")", "invalid type: unit variant, expected newtype variant"},
      {R"("Create")", "invalid type: unit variant, expected struct variant"},
      {R"({"Create":{"path":"a"}})", "ok"},
      {R"({"Create":["a"]})", "ok"},
      {R"({"Create":null})",
       "invalid type: null, expected struct variant Op::Create at line 1 column 14"},
      {R"({"Create":{}})", "missing field `path` at line 1 column 12"},
      {R"({"Create":[]})",
       "invalid length 0, expected struct variant Op::Create with 2 elements at line 1 column 12"},
      {R"({"Create":{"path":"a"},"Remove":null})", "expected value at line 1 column 23"},
      {R"({"Create":{"path":"a"})", "EOF while parsing an object at line 1 column 22"},
      {R"({"Touch":{}})", "ok"},
      {R"({"Touch":[]})", "ok"},
      {R"("Move")",
       "unknown variant `Move`, expected one of `Create`, `Remove`, `Rename`, `Touch` at line 1 "
       "column 6"},
  });
}

TEST(ReadTextTest, InternallyTaggedEnum) {
  // The tag may come after other members, so those are held until the variant is known. In the
  // array form the tag is the first element and is not counted in the lengths: ["empty",1] has
  // length 1. The empty variant ignores extra members, even repeated ones, but refuses extra
  // elements. A repeated tag is caught while reading and so has a position, at the closing quote
  // of the second key.
  run<Shape>({
      {R"({"radius":2,"type":"circle"})", "ok"},
      {R"(["circle",2])", "ok"},
      {R"({"type":"empty","x":[1],"x":2})", "ok"},
      {R"(["empty"])", "ok"},
      {R"(["empty",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"type":1})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({})", "missing field `type` at line 1 column 2"},
      {R"([])", "missing field `type` at line 1 column 2"},
      {R"({"type":"circle","type":"circle"})", "duplicate field `type` at line 1 column 23"},
      {R"({"type":"triangle"})",
       "unknown variant `triangle`, expected one of `circle`, `square`, `empty` at line 1 column "
       "18"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Shape at line 1 column 1"},
      // The variant is read from the buffer: its errors carry no position
      // at the top level.
      {R"({"type":"circle"})", "missing field `radius`"},
      {R"({"type":"circle","radius":1,"radius":1})", "duplicate field `radius`"},
      {R"({"type":"square","side":3})", "odd number 3"},
      {R"(["circle"])", "invalid length 0, expected struct variant Shape::Circle with 1 element"},
      {R"(["circle",1,2])", "invalid length 2, expected 1 element in sequence"},
  });
}

TEST(ReadTextTest, TaggedBodyErrorsAreStampedByTheHoldingRecord) {
  // The rule for errors without a position holds here too. In the first row a comma follows the
  // shape, so the error stays at the end of the shape, column 26; in the second the outer brace
  // comes next and is consumed, giving column 20. The duplicate `name` arises in a record read
  // straight from the text and keeps its own position, 51.
  run<Holder>({
      {R"({"shape":{"type":"circle"},"colors":{}})", "missing field `radius` at line 1 column 26"},
      {R"({"shape":["circle"]})",
       "invalid length 0, expected struct variant Shape::Circle with 1 element at line 1 column "
       "20"},
      {R"({"shape":{"type":"empty"},"item":{"name":"a","name":"b"}})",
       "duplicate field `name` at line 1 column 51"},
      {R"({"shape":{"type":"empty"},"colors":{"a":"red","a":"green"}})", "ok"},
  });
  // A map takes a repeated key and keeps the later value, where a record reports a duplicate
  // field.
  auto h = from_text<Holder>(R"({"shape":{"type":"empty"},"colors":{"a":"red","a":"green"}})");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h->colors.at("a"), Color::Green);
}

TEST(ReadTextTest, FlattenedRecordsAreReadFromTheBufferedObject) {
  // With a flattened member the whole object is read before the fields are filled. {"code":5}
  // therefore reports the missing `id` and not the wrong type of `code`, and a repeated `id` is
  // placed at the closing brace, column 33, instead of at the second key. The array form is
  // refused outright, since flattened fields have no place of their own in a sequence.
  run<Carrier>({
      {R"({"zz":[1,{}],"authors":["a"],"id":"x","code":"lost"})", "ok"},
      // The carrier's own fields first, every error after the closing brace.
      {R"({"code":5})", "missing field `id` at line 1 column 10"},
      {R"({"id":"x"})", "missing field `code` at line 1 column 10"},
      {R"({"id":"x","code":5})",
       "invalid type: integer `5`, expected string or map at line 1 column 19"},
      {R"({"id":"x","id":"y","code":"lost"})", "duplicate field `id` at line 1 column 33"},
      // Syntax errors keep their own position.
      {R"({"id":"x","code":"lost",})", "trailing comma at line 1 column 25"},
      {R"({"id":"x")", "EOF while parsing an object at line 1 column 9"},
      {R"(["x"])", "invalid type: sequence, expected struct Carrier at line 1 column 0"},
      {R"("x")", "invalid type: string \"x\", expected struct Carrier at line 1 column 3"},
  });
  // The keys of the flattened record and of the carrier are interleaved, and each must reach its
  // own member. The unlisted code "zz" becomes Other.
  auto c = from_text<Carrier>(R"({"seq":3,"authors":["a","b"],"code":"zz","id":"x"})");
  ASSERT_TRUE(c.ok()) << c.error().to_string();
  EXPECT_EQ(*c, (Carrier{Detail{Code::Other, {"a", "b"}}, "x", 3}));
  // The repeated `code` belongs to the optional flattened record. That record is left absent and
  // the read as a whole still succeeds.
  auto r = from_text<Refusal>(R"({"reason":"r","code":"lost","code":"lost"})");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(*r, (Refusal{"r", std::nullopt}));
  // The record's own required field gets no such leniency: its absence is an error at the closing
  // brace.
  EXPECT_EQ(text_outcome<Refusal>(R"({"code":"lost"})"),
            "missing field `reason` at line 1 column 15");
}

TEST(ReadTextTest, ObjectOnlyRecords) {
  // The array is refused at column 0, before any element is looked at, although its elements would
  // suit the fields by position.
  run<Tally>({
      {R"({"name":"a"})", "ok"},
      {R"(["a",1])", "invalid type: sequence, expected struct Tally at line 1 column 0"},
      {R"({"n":1})", "missing field `name` at line 1 column 7"},
  });
}

TEST(ReadTextTest, NestingBudget) {
  // Buffered members of a tagged enum count: the object and 126 arrays
  // fill the budget, one more array exceeds it.
  EXPECT_EQ(text_outcome<Shape>(nested(R"({"type":"empty","x":)", 126, "}")), "ok");
  // The text before the brackets is 20 bytes long, so the 127th bracket, the one that exceeds the
  // budget, is at column 147.
  EXPECT_EQ(text_outcome<Shape>(nested(R"({"type":"empty","x":)", 127, "}")),
            "recursion limit exceeded at line 1 column 147");
  // Values under unknown keys of a record are skipped at any depth.
  EXPECT_EQ(text_outcome<Item>(nested(R"({"name":"a","x":)", 100000, "}")), "ok");
  // The prefix has 16 bytes and the brackets 100000, so input ends at column 100016. Skipping
  // reports the unclosed list there and not a recursion limit.
  EXPECT_EQ(text_outcome<Item>(std::string(R"({"name":"a","x":)") + std::string(100000, '[')),
            "EOF while parsing a list at line 1 column 100016");
}

TEST(ReadTextTest, ReadsValuesIntoFields) {
  // Sets each key once, with the color in its object form and an escaped tab in the name. The
  // value given for "cache" is again dropped.
  auto item = from_bytes<Item>(R"({"name":"a\tb","note":"n","count":7,"color":{"green":null},)"
                               R"("tags":["x","y"],"flag":true,"even":4,"cache":"c"})");
  ASSERT_TRUE(item.ok()) << item.error().to_string();
  EXPECT_EQ(*item, (Item{"a\tb", "n", 7, Color::Green, {"x", "y"}, true, Even{4}, ""}));
  // Elements of a struct variant in array form are assigned by position: "p", then "c".
  auto op = from_text<Op>(R"({"Create":["p","c"]})");
  ASSERT_TRUE(op.ok());
  EXPECT_EQ(*op, (Op{Op::Create{"p", "c"}}));
  // The tag comes last and the fields are out of order, so the variant must be filled from the
  // members held back.
  auto shape = from_text<Shape>(R"({"side":4,"label":"l","type":"square"})");
  ASSERT_TRUE(shape.ok());
  EXPECT_EQ(*shape, (Shape{Shape::Square{Even{4}, "l"}}));
}

}  // namespace
}  // namespace norle::json::testing
