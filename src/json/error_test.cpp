/*
 * Pins the exact wording of JSON errors, from the single phrases up to the finished message.
 * Expected and Found are checked alone first, then joined by the functions that create errors. The
 * last tests cover offsets turned into positions, and the trip of an error through the general
 * error type and back.
 */
#include "norle/json/error.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace norle::json {
namespace {

TEST(ErrorTest, ExpectedTexts) {
  struct Case {
    Expected e;
    std::string_view text;
  };
  // Lengths 7, 1 and 0 are all covered, because only 1 takes the singular "element".
  const Case cases[] = {
      {Expected::text("a string"), "a string"},
      {Expected::record("Segment"), "struct Segment"},
      {Expected::record_len("Segment", 7), "struct Segment with 7 elements"},
      {Expected::record_len("Revert", 1), "struct Revert with 1 element"},
      {Expected::variant("Operation", "FileMove"), "struct variant Operation::FileMove"},
      {Expected::variant_len("Operation", "FileMove", 2),
       "struct variant Operation::FileMove with 2 elements"},
      {Expected::variant_len("Operation", "DecisionAdd", 1),
       "struct variant Operation::DecisionAdd with 1 element"},
      {Expected::tagged("ChangeRequestOrigin"), "internally tagged enum ChangeRequestOrigin"},
      {Expected::unit_variant("SuggestionState", "Pending"),
       "unit variant SuggestionState::Pending"},
      {Expected::index(25), "variant index 0 <= i < 25"},
      {Expected::in_sequence(3), "3 elements in sequence"},
      {Expected::in_sequence(1), "1 element in sequence"},
      {Expected::in_sequence(0), "0 elements in sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.str(), c.text);
}

TEST(ErrorTest, FoundTexts) {
  struct Case {
    Found f;
    std::string_view text;
  };
  const Case cases[] = {
      {Found::null(), "null"},
      {Found::boolean(true), "boolean `true`"},
      {Found::boolean(false), "boolean `false`"},
      {Found::unsigned_int(18446744073709551615ULL), "integer `18446744073709551615`"},
      {Found::signed_int(-1), "integer `-1`"},
      {Found::floating(1.0), "floating point `1.0`"},
      {Found::floating(0.5), "floating point `0.5`"},
      {Found::floating(1e21), "floating point `1e21`"},
      {Found::floating(-0.0), "floating point `-0.0`"},
      {Found::string("a\"b\\c\td\n\x1b"), "string \"a\\\"b\\\\c\\td\\n\\u{1b}\""},
      {Found::string("it's é"), "string \"it's é\""},
      {Found::sequence(), "sequence"},
      {Found::map(), "map"},
      {Found::unit_variant(), "unit variant"},
  };
  for (const Case& c : cases) {
    // append_to adds to what is already there, so each case needs a fresh string.
    std::string out;
    c.f.append_to(out);
    EXPECT_EQ(out, c.text);
  }
}

TEST(ErrorTest, Templates) {
  EXPECT_EQ(invalid_type(Found::null(), Expected::text("a string")).message,
            "invalid type: null, expected a string");
  // -1 is an integer and so of the right type, but it lies outside the range of u64; that makes it
  // an invalid value.
  EXPECT_EQ(invalid_value(Found::signed_int(-1), Expected::text("u64")).message,
            "invalid value: integer `-1`, expected u64");
  // The first number is the length found, the 5 the length required.
  EXPECT_EQ(invalid_length(1, Expected::variant_len("Operation", "SymbolAdd", 5)).message,
            "invalid length 1, expected struct variant Operation::SymbolAdd with 5 elements");
  EXPECT_EQ(missing_field("to").message, "missing field `to`");
  EXPECT_EQ(duplicate_field("from").message, "duplicate field `from`");
  EXPECT_EQ(custom("hash must be 64 hex characters, got 3").message,
            "hash must be 64 hex characters, got 3");
  EXPECT_EQ(syntax_error(SyntaxCode::ExpectedColon).message, "expected `:`");
}

TEST(ErrorTest, UnknownVariantLists) {
  // The array must outlive the span, which only refers to it. Taking the first 0, 1, 2 or all 3
  // names reaches each form of the list.
  const std::array<std::string_view, 3> names = {"open", "resolved", "closed"};
  std::span<const std::string_view> all(names);
  EXPECT_EQ(unknown_variant("x", all.first(0)).message,
            "unknown variant `x`, there are no variants");
  EXPECT_EQ(unknown_variant("x", all.first(1)).message, "unknown variant `x`, expected `open`");
  // "closed" counts as unknown because only the first two names are passed.
  EXPECT_EQ(unknown_variant("closed", all.first(2)).message,
            "unknown variant `closed`, expected `open` or `resolved`");
  // The double quote in the name stays unescaped, unlike in a Found string.
  EXPECT_EQ(unknown_variant("a\"b", all).message,
            "unknown variant `a\"b`, expected one of `open`, `resolved`, `closed`");
}

TEST(ErrorTest, PositionOfOffsets) {
  struct Case {
    std::string_view src;
    std::size_t offset;
    Position pos;
  };
  const Case cases[] = {
      {"", 0, {1, 0}},       {"abc", 1, {1, 1}},
      {"abc", 3, {1, 3}},    {"ab\ncd", 3, {2, 0}},  // right after a line feed
      {"ab\ncd", 5, {2, 2}}, {"a\n\n\nb", 5, {4, 1}},
      {"\r\nx", 3, {2, 1}},  // a carriage return is an ordinary byte
      {"é x", 4, {1, 4}},    // columns count bytes
      {"abc", 10, {1, 3}},   // clamped to the end
  };
  for (const Case& c : cases) {
    // The source and offset are added to the failure text, since a loop over cases does not show
    // which one failed.
    EXPECT_EQ(position_of(c.src, c.offset), c.pos) << c.src << " @" << c.offset;
  }
}

TEST(ErrorTest, TextAndPayload) {
  Error e = missing_field("to");
  EXPECT_EQ(e.text(), "missing field `to`");
  // The offset and position are set independently here; only the position shows up in the text.
  e.offset = 23;
  e.position = Position{4, 3};
  EXPECT_EQ(e.text(), "missing field `to` at line 4 column 3");

  // to_base_error takes its argument by value, so e is copied and can be wrapped again and
  // compared below.
  base::Error be = to_base_error(e);
  EXPECT_EQ(be.to_string(), "missing field `to` at line 4 column 3");
  // The context goes in front with a colon, and the position stays at the end.
  EXPECT_EQ(std::move(be).context("parsing a.json").to_string(),
            "parsing a.json: missing field `to` at line 4 column 3");
  base::Error wrapped = to_base_error(e);
  const ErrorPayload* p = wrapped.find<ErrorPayload>();
  // Must be an ASSERT: the next line dereferences the pointer, so the test has to stop if the
  // payload is not found.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->error(), e);
}

}  // namespace
}  // namespace norle::json
