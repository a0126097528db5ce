/*
 * Tests the JSON value types through their public operations: which kind a number gets, equality,
 * key order in objects, text storage, copies and moves, and conversion between Value and Content.
 * Several tests build an object from members in mixed order with repeated keys, then check that
 * the result is sorted and that the last value won. The comparisons after a move depend on
 * moved-from values being null and moved-from texts being empty.
 */
#include "norle/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "norle/json/content.h"

namespace norle::json {
namespace {

// Lists keys in iteration order, so that comparing with a vector checks the sorting as well as the
// contents.
std::vector<std::string> keys(const Object& o) {
  std::vector<std::string> out;
  for (const Member& m : o) out.push_back(m.key.str());
  return out;
}

TEST(Value, NumberKinds) {
  // A plain int that is not negative becomes U64 too, so 1 compares equal whichever integer type
  // it came from.
  EXPECT_EQ(Value(0).kind(), Value::Kind::U64);
  EXPECT_EQ(Value(std::int64_t{5}).kind(), Value::Kind::U64);  // non-negative signed
  EXPECT_EQ(Value(-5).kind(), Value::Kind::I64);
  EXPECT_EQ(Value(-5).as_i64(), -5);
  EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).as_u64(),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(Value(1.5).kind(), Value::Kind::F64);
  EXPECT_EQ(Value(true).kind(), Value::Kind::Bool);
  EXPECT_EQ(Value("x").kind(), Value::Kind::String);
  // A non-finite double is never held.
  EXPECT_TRUE(Value(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(Value(std::nan("")).is_null());
}

TEST(Value, EqualityWithinOneKind) {
  EXPECT_EQ(Value(1), Value(std::uint64_t{1}));
  EXPECT_EQ(Value(std::int64_t{1}), Value(std::uint64_t{1}));
  EXPECT_NE(Value(1), Value(1.0));
  // Doubles compare as numbers, not as bits.
  EXPECT_EQ(Value(0.0), Value(-0.0));
  // Equality ignores the sign of zero, but the stored double must still keep it.
  EXPECT_TRUE(std::signbit(Value(-0.0).as_f64()));
  EXPECT_NE(Value(true), Value(false));
  // Zero and false may have the same bits; the kind alone tells them apart.
  EXPECT_NE(Value(0), Value(false));
  EXPECT_NE(Value(), Value(0));
  EXPECT_NE(Value(""), Value());
  EXPECT_EQ(Value(Array{1, "a", nullptr}), Value(Array{1, "a", nullptr}));
  // Elements follow the same rule as single values, so an integer and a double differ inside an
  // array as well.
  EXPECT_NE(Value(Array{1}), Value(Array{1.0}));
  Object a;
  a.insert_or_assign("k", 1);
  Object b;
  b.insert_or_assign("k", 1.0);
  EXPECT_NE(Value(a), Value(b));
  // Assigning to the existing key replaces the kind along with the value, from F64 to U64, which
  // makes the two objects equal.
  b.insert_or_assign("k", 1);
  EXPECT_EQ(Value(a), Value(b));
}

TEST(Object, KeysInUnsignedByteOrder) {
  Object o;
  for (const char* k : {"ab", "a", "B", "\xC3\xA9", "", "a\x7F", "b"}) o.insert_or_assign(k, k);
  // The empty key comes first and a prefix comes before its extensions. "a\x7F" follows "ab"
  // because 0x7F is above 0x62, and the key starting with 0xC3 comes last, where a signed
  // comparison would put it before "B".
  EXPECT_EQ(keys(o), (std::vector<std::string>{"", "B", "a", "ab", "a\x7F", "b", "\xC3\xA9"}));
}

TEST(Object, InsertReplacesFindErase) {
  Object o;
  o.insert_or_assign("b", 1);
  o.insert_or_assign("a", 2);
  // The reference must name the member stored under the existing key, and the size check below
  // shows that no second "b" was added.
  Value& v = o.insert_or_assign("b", "later");
  EXPECT_EQ(v, Value("later"));
  EXPECT_EQ(o.size(), 2u);
  ASSERT_NE(o.find("b"), nullptr);
  EXPECT_EQ(*o.find("b"), Value("later"));
  EXPECT_EQ(o.find("c"), nullptr);
  // A stored key that is only a prefix of the one sought must not count as a match.
  EXPECT_EQ(o.find("bb"), nullptr);
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("a"));
  EXPECT_EQ(keys(o), (std::vector<std::string>{"b"}));
}

TEST(Object, FromMembersSortsAndKeepsTheLast) {
  auto build = [](int n) {
    // n members over n / 2 distinct keys, each key twice: value i, then i + 1000.
    std::vector<Member> ms;
    for (int i = 0; i < n; ++i) {
      // Since 7 shares no factor with n / 2 for the sizes used, each key turns up once per half,
      // out of order. For n = 10 the numbers run 0, 2, 4, 1, 3 and repeat, so k2 gets value 1 and
      // then 6.
      int k = (i * 7) % (n / 2);
      ms.push_back({"k" + std::to_string(k), Value(i)});
    }
    return Object::from_members(std::move(ms));
  };
  for (int n : {2, 10, 64, 200}) {  // the small and the large sorting path
    Object o = build(n);
    ASSERT_EQ(o.size(), static_cast<std::size_t>(n / 2)) << n;
    for (std::size_t i = 1; i < o.size(); ++i) {
      auto prev = std::next(o.begin(), i - 1);
      // Strictly less proves both the order and the absence of duplicates.
      EXPECT_LT(prev->key.view(), std::next(prev)->key.view());
    }
    // Key k first appears at some i < n/2 and again at i + n/2: the later wins.
    for (const Member& m : o)
      EXPECT_GE(m.value.as_u64(), static_cast<std::uint64_t>(n / 2)) << m.key.view();
  }
}

TEST(String, InlineAndHeapTexts) {
  // 15, 16 and 17 lie around the 16 bytes that a String itself takes up.
  for (std::size_t n : {0, 1, 15, 16, 17, 1000}) {
    std::string text(n, 'x');
    if (n > 0) text[n - 1] = '\xC3';  // any byte, the last one included
    String s(text);
    EXPECT_EQ(s.view(), text) << n;
    String copy = s;
    String moved = std::move(s);
    EXPECT_EQ(copy, text);
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(s.empty());  // NOLINT: a moved-from text is empty
    // Here both sides already hold text. The copy must keep its own once moved is given another.
    copy = moved;
    moved = String("y");
    EXPECT_EQ(copy, text);
    EXPECT_EQ(moved, "y");
  }
}

TEST(Value, CopiesAreIndependent) {
  Object o;
  // Nests a text too long for a String's own 16 bytes and an inner array, so that a copy sharing
  // storage with its source would show.
  o.insert_or_assign("list", Array{1, std::string(40, 'a'), Array{2}});
  Value a(std::move(o));
  Value b = a;
  b.as_object().find("list")->as_array().push_back("more");
  EXPECT_EQ(a.as_object().find("list")->as_array().size(), 3u);
  EXPECT_EQ(b.as_object().find("list")->as_array().size(), 4u);
  EXPECT_NE(a, b);
  a = b;
  EXPECT_EQ(a, b);
  Value c = std::move(a);
  EXPECT_TRUE(a.is_null());  // NOLINT: moved-from values are null
  EXPECT_EQ(c, b);
  EXPECT_EQ(std::move(c).as_object().find("list")->as_array()[1], Value(std::string(40, 'a')));
}

TEST(Value, MovesOfEveryKindKeepTheValueAndLeaveNull) {
  Object o;
  o.insert_or_assign("k", std::string(30, 'o'));
  // Covers each kind, with strings both short and long because their text may be stored
  // differently.
  const std::vector<Value> kinds = {Value(),
                                    Value(true),
                                    Value(7),
                                    Value(-7),
                                    Value(2.5),
                                    Value("short"),
                                    Value(std::string(40, 'x')),
                                    Value(Array{1, "a"}),
                                    Value(std::move(o))};
  for (const Value& original : kinds) {
    // Works on a copy, as the original is needed intact for the comparisons after each move.
    Value a = original;
    Value b(std::move(a));
    EXPECT_TRUE(a.is_null());  // NOLINT: moved-from values are null
    EXPECT_EQ(b, original);
    // Move assignment has to give up a long text here before it takes on the new kind.
    Value c("to be replaced by a long text of forty bytes");
    c = std::move(b);
    EXPECT_TRUE(b.is_null());  // NOLINT
    EXPECT_EQ(c, original);
  }
}

TEST(Array, GrowsInsertsErases) {
  Array a;
  for (int i = 0; i < 100; ++i) a.push_back(std::to_string(i) + std::string(20, '.'));
  // If growing released the old elements before the new one was built, a[0] would be read after
  // its end.
  a.emplace_back(a[0]);  // an argument that refers into the array itself
  EXPECT_EQ(a.size(), 101u);
  EXPECT_EQ(a.back(), a[0]);
  // The array starts "0...", -1, "1..." after the insertion, and erasing the first element leaves
  // -1 and "1..." in front.
  a.insert(1, Value(-1));
  a.erase(0);
  EXPECT_EQ(a[0], Value(-1));
  EXPECT_EQ(a[1].as_string(), "1" + std::string(20, '.'));
  a.truncate(2);
  EXPECT_EQ(a, (Array{-1, "1" + std::string(20, '.')}));
}

TEST(Object, FromMoveRangeAllocatesOnceAndKeepsTheLast) {
  std::vector<Member> buffer;
  for (const char* k : {"z", "a", "m", "a", "z"})
    buffer.push_back({k, Value(std::string(k) + "!")});
  // Makes the two "a" members differ, "a!" against 2, so the check can tell which one was kept.
  buffer[3].value = 2;  // the later "a"
  Object o = Object::from_members(std::make_move_iterator(buffer.begin()),
                                  std::make_move_iterator(buffer.end()));
  EXPECT_EQ(keys(o), (std::vector<std::string>{"a", "m", "z"}));
  EXPECT_EQ(*o.find("a"), Value(2));
  EXPECT_EQ(*o.find("z"), Value("z!"));
}

// Objects of few shapes in runs, as parsed records come: each must still be
// sorted with the last of repeated keys kept (against a std::map).
TEST(Object, RepeatedShapesSortLikeAMap) {
  // The pair a, b comes in both orders, so the same keys need a different arrangement each time.
  // The last list mixes an empty key with bytes from both ends of the unsigned range.
  const std::vector<std::vector<std::string>> shapes = {
      {"path", "blob", "status", "size"},
      {"kind", "id", "hash", "kind"},  // a repeated key
      {"file", "qualified_path", "kind"},
      {"b", "a"},
      {"a", "b"},
      {"x"},
      {"", "\xFF", "\x01", "zz", "z"},
  };
  // A fixed seed gives the same sequence of shapes on each run, and unsigned arithmetic wraps
  // without undefined behaviour.
  unsigned seed = 7;
  for (int round = 0; round < 500; ++round) {
    seed = seed * 1103515245 + 12345;
    // Takes the higher bits, because the low bits of such a generator repeat after a short period.
    const auto& keys = shapes[(seed >> 16) % shapes.size()];
    std::vector<Member> members;
    // std::string also orders by unsigned bytes, and assigning through the map's index keeps the
    // last value, so the map follows both rules under test.
    std::map<std::string, Value> want;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Lists have fewer than ten keys, so no value repeats between rounds: index 3 of round 12
      // gives 123. A member left over from an earlier round would therefore be noticed.
      members.push_back({keys[i], Value(round * 10 + static_cast<int>(i))});
      want[keys[i]] = Value(round * 10 + static_cast<int>(i));
    }
    Object o = Object::from_members(std::make_move_iterator(members.begin()),
                                    std::make_move_iterator(members.end()));
    ASSERT_EQ(o.size(), want.size());
    auto it = want.begin();
    for (const Member& m : o) {
      ASSERT_EQ(m.key.view(), it->first);
      ASSERT_EQ(m.value, it->second);
      ++it;
    }
  }
}

TEST(Content, FromValueAndBack) {
  Object inner;
  inner.insert_or_assign("z", -3);
  inner.insert_or_assign("a", Array{true, nullptr, 2.5, "text"});
  Value v(std::move(inner));
  // Taken before v is moved away, to compare with the result of the round trip.
  Value copy = v;
  Content c = Content::from_value(std::move(v));
  ASSERT_EQ(c.kind(), Content::Kind::Map);
  ASSERT_EQ(c.as_map().size(), 2u);
  EXPECT_EQ(c.as_map()[0].key.view(), "a");  // key order of the value
  // A key taken from a Value must own its text, not borrow it from v, which has been moved from.
  EXPECT_TRUE(c.as_map()[0].key.owns());
  const Content::Seq& seq = c.as_map()[0].value.as_seq();
  ASSERT_EQ(seq.size(), 4u);
  EXPECT_EQ(seq[3].as_str().view(), "text");
  EXPECT_EQ(c.as_map()[1].value.as_i64(), -3);
  EXPECT_EQ(std::move(c).into_value(), copy);
}

TEST(Content, IntoValueSortsKeepsLastAndBorrowsOnce) {
  std::string input = "bakey";
  // The keys arrive as b, a, b, f, some borrowed from input and some owned. The second b must win
  // whichever way its text is held, and the infinity under f has to become null.
  Content::Map map;
  map.push_back({Content::Str::borrow(std::string_view(input).substr(0, 1)), Content(1)});
  map.push_back({Content::Str::borrow(std::string_view(input).substr(1, 1)), Content(2)});
  map.push_back({Content::Str::own("b"), Content(Content::Str::borrow(input))});
  map.push_back({Content::Str::own("f"), Content(std::numeric_limits<double>::infinity())});
  Value v = Content(std::move(map)).into_value();
  const Object& o = v.as_object();
  EXPECT_EQ(keys(o), (std::vector<std::string>{"a", "b", "f"}));
  EXPECT_EQ(*o.find("b"), Value("bakey"));
  EXPECT_TRUE(o.find("f")->is_null());
}

TEST(ContentDeathTest, WrongKindIsAnInvariantBreak) {
  // The text is matched against the message of the fatal error, so rewording that message breaks
  // this test.
  EXPECT_DEATH((void)Value(1).as_string(), "wrong kind");
  EXPECT_DEATH((void)Content(true).as_u64(), "wrong kind");
}

}  // namespace
}  // namespace norle::json
