/*
 * Checks the JSON form of Exchanged in both directions: the exact text written, the input shapes
 * accepted and the messages for refused input. The exact comparisons pin member order, indentation
 * and error positions, so a change in the JSON engine can fail these tests even when Exchanged
 * itself is untouched.
 */
#include "norle/config/exchanged.h"

#include <gtest/gtest.h>

#include "norle/json/json.h"

namespace norle::config {
namespace {

TEST(Exchanged, WritesRevFirstAndReadsBack) {
  // An empty digest must still be written as a member, because reading fails when the member is
  // absent.
  const Exchanged empty{3, ""};
  std::string text;
  json::to_pretty(empty, text);
  EXPECT_EQ(text, "{\n  \"rev\": 3,\n  \"digest\": \"\"\n}");
  base::Result<Exchanged> back = json::from_bytes<Exchanged>(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, empty);
}

TEST(Exchanged, ReadsAnyOrderUnknownMembersAndTheArrayForm) {
  // The largest 64-bit value shows that `rev` is not passed through a double, which could not hold
  // it exactly.
  const Exchanged want{18446744073709551615ull, "abc"};
  // The object form may hold its members in any order and skips unknown ones, nested values
  // included. The array form goes by position: rev, then digest.
  for (const char* text : {R"({"digest":"abc","extra":[1,{"x":2}],"rev":18446744073709551615})",
                           R"([18446744073709551615,"abc"])"}) {
    base::Result<Exchanged> read = json::from_bytes<Exchanged>(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error().to_string();
    EXPECT_EQ(*read, want) << text;
  }
}

TEST(Exchanged, MissingFieldsAreNamed) {
  struct Case {
    const char* text;
    const char* want_prefix;
  };
  const Case cases[] = {
      {R"({"digest":"d"})", "missing field `rev`"},
      {R"({"rev":1})", "missing field `digest`"},
  };
  for (const Case& c : cases) {
    base::Result<Exchanged> read = json::from_bytes<Exchanged>(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    // Only the start is compared, leaving the position at the end of the message to the next test.
    EXPECT_TRUE(read.error().to_string().starts_with(c.want_prefix)) << read.error().to_string();
  }
}

TEST(Exchanged, RefusalsNameTheFirstFaultExactly) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1 and point at the last character read. In the row with `null`, the word
  // fills columns 19 to 22 and the error gives 22; for `{}` the missing field is noticed at the
  // closing brace, column 2.
  const Case cases[] = {
      {"{}", "missing field `rev` at line 1 column 2"},
      {R"({"rev":1,"digest":"a","rev":1})", "duplicate field `rev` at line 1 column 27"},
      {R"({"rev":-1,"digest":""})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {R"({"rev":1e3,"digest":""})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 10"},
      {R"({"rev":1,"digest":null})", "invalid type: null, expected a string at line 1 column 22"},
      {R"([1])", "invalid length 1, expected struct Exchanged with 2 elements at line 1 column 3"},
  };
  for (const Case& c : cases) {
    base::Result<Exchanged> read = json::from_bytes<Exchanged>(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().to_string(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace norle::config
