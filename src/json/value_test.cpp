#include "norle/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "norle/json/content.h"

namespace norle::json {
namespace {

std::vector<std::string> keys(const Object& o) {
  std::vector<std::string> out;
  for (const Member& m : o) out.push_back(m.key);
  return out;
}

TEST(Value, NumberKinds) {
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
  EXPECT_NE(Value(0), Value(false));
  EXPECT_NE(Value(), Value(0));
  EXPECT_NE(Value(""), Value());
  EXPECT_EQ(Value(Array{1, "a", nullptr}), Value(Array{1, "a", nullptr}));
  EXPECT_NE(Value(Array{1}), Value(Array{1.0}));
  Object a;
  a.insert_or_assign("k", 1);
  Object b;
  b.insert_or_assign("k", 1.0);
  EXPECT_NE(Value(a), Value(b));
  b.insert_or_assign("k", 1);
  EXPECT_EQ(Value(a), Value(b));
}

TEST(Object, KeysInUnsignedByteOrder) {
  Object o;
  for (const char* k : {"ab", "a", "B", "\xC3\xA9", "", "a\x7F", "b"}) o.insert_or_assign(k, k);
  EXPECT_EQ(keys(o), (std::vector<std::string>{"", "B", "a", "ab", "a\x7F", "b", "\xC3\xA9"}));
}

TEST(Object, InsertReplacesFindErase) {
  Object o;
  o.insert_or_assign("b", 1);
  o.insert_or_assign("a", 2);
  Value& v = o.insert_or_assign("b", "later");
  EXPECT_EQ(v, Value("later"));
  EXPECT_EQ(o.size(), 2u);
  ASSERT_NE(o.find("b"), nullptr);
  EXPECT_EQ(*o.find("b"), Value("later"));
  EXPECT_EQ(o.find("c"), nullptr);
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
      EXPECT_LT(prev->key, std::next(prev)->key);
    }
    // Key k first appears at some i < n/2 and again at i + n/2: the later wins.
    for (const Member& m : o) EXPECT_GE(m.value.as_u64(), static_cast<std::uint64_t>(n / 2)) << m.key;
  }
}

TEST(Content, FromValueAndBack) {
  Object inner;
  inner.insert_or_assign("z", -3);
  inner.insert_or_assign("a", Array{true, nullptr, 2.5, "text"});
  Value v(std::move(inner));
  Value copy = v;
  Content c = Content::from_value(std::move(v));
  ASSERT_EQ(c.kind(), Content::Kind::Map);
  ASSERT_EQ(c.as_map().size(), 2u);
  EXPECT_EQ(c.as_map()[0].key.view(), "a");  // key order of the value
  EXPECT_TRUE(c.as_map()[0].key.owns());
  const Content::Seq& seq = c.as_map()[0].value.as_seq();
  ASSERT_EQ(seq.size(), 4u);
  EXPECT_EQ(seq[3].as_str().view(), "text");
  EXPECT_EQ(c.as_map()[1].value.as_i64(), -3);
  EXPECT_EQ(std::move(c).into_value(), copy);
}

TEST(Content, IntoValueSortsKeepsLastAndBorrowsOnce) {
  std::string input = "bakey";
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
  EXPECT_DEATH((void)Value(1).as_string(), "wrong kind");
  EXPECT_DEATH((void)Content(true).as_u64(), "wrong kind");
}

}  // namespace
}  // namespace norle::json
