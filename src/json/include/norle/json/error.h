// The error of reading JSON: its message, where in the text it arose, and
// the constructors of every message the readers produce.
//
// Messages are built only when a read fails; `Found` and `Expected` describe
// the value met and what the reader wanted, and stay cheap (views, numbers)
// until an error is formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::json {

// Line from 1; column in bytes from 1 (0 right after a line feed).
struct Position {
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  friend bool operator==(const Position&, const Position&) = default;
};

// The position of byte offset `offset` (at most src.size()) in `src`: the
// line is 1 plus the line feeds before the start of the offset's line, the
// column the offset minus the offset where that line starts.
Position position_of(std::string_view src, std::size_t offset);

struct Error {
  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}

  std::string message;                // e.g. "missing field `to`"
  std::optional<std::size_t> offset;  // byte offset p; only on the text path
  std::optional<Position> position;   // from `offset`, set when the read ends

  // The message, plus " at line L column C" when positioned.
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;
};

// The syntax errors of the text layer.
enum class SyntaxCode : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

// The message of a syntax error, e.g. "expected `,` or `]`".
std::string_view syntax_message(SyntaxCode code);

// What a reader wanted: the <expected> of "invalid type: <found>, expected
// <expected>". Rendered only when an error is built.
struct Expected {
  enum class Kind : std::uint8_t {
    Text,         // a: the whole text ("a string", "u64", "string or map")
    Struct,       // "struct <a>"
    StructLen,    // "struct <a> with <n> elements" ("with 1 element")
    Variant,      // "struct variant <a>::<b>"
    VariantLen,   // "struct variant <a>::<b> with <n> elements"
    Tagged,       // "internally tagged enum <a>"
    UnitVariant,  // "unit variant <a>::<b>"
    Index,        // "variant index 0 <= i < <n>"
    InSeq,        // "<n> elements in sequence" ("1 element in sequence")
  };

  Kind kind = Kind::Text;
  std::string_view a;
  std::string_view b;
  std::uint32_t n = 0;

  static constexpr Expected text(std::string_view t) { return {Kind::Text, t, {}, 0}; }
  static constexpr Expected record(std::string_view type) { return {Kind::Struct, type, {}, 0}; }
  static constexpr Expected record_len(std::string_view type, std::uint32_t n) {
    return {Kind::StructLen, type, {}, n};
  }
  static constexpr Expected variant(std::string_view e, std::string_view v) {
    return {Kind::Variant, e, v, 0};
  }
  static constexpr Expected variant_len(std::string_view e, std::string_view v, std::uint32_t n) {
    return {Kind::VariantLen, e, v, n};
  }
  static constexpr Expected tagged(std::string_view e) { return {Kind::Tagged, e, {}, 0}; }
  static constexpr Expected unit_variant(std::string_view e, std::string_view v) {
    return {Kind::UnitVariant, e, v, 0};
  }
  static constexpr Expected index(std::uint32_t count) { return {Kind::Index, {}, {}, count}; }
  static constexpr Expected in_sequence(std::uint32_t n) { return {Kind::InSeq, {}, {}, n}; }

  void append_to(std::string& out) const;
  std::string str() const;
};

// The value met: the <found> of an error text. `s` must stay valid until
// the error is built.
struct Found {
  enum class Kind : std::uint8_t {
    Null,
    Bool,
    Unsigned,
    Signed,
    Float,
    Str,
    Seq,
    Map,
    UnitVariant
  };

  Kind kind = Kind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view s;

  static Found null() { return {}; }
  static Found boolean(bool v) { return {Kind::Bool, v, 0, 0, 0, {}}; }
  static Found unsigned_int(std::uint64_t v) { return {Kind::Unsigned, false, v, 0, 0, {}}; }
  static Found signed_int(std::int64_t v) { return {Kind::Signed, false, 0, v, 0, {}}; }
  static Found floating(double v) { return {Kind::Float, false, 0, 0, v, {}}; }
  static Found string(std::string_view v) { return {Kind::Str, false, 0, 0, 0, v}; }
  static Found sequence() { return {Kind::Seq, false, 0, 0, 0, {}}; }
  static Found map() { return {Kind::Map, false, 0, 0, 0, {}}; }
  static Found unit_variant() { return {Kind::UnitVariant, false, 0, 0, 0, {}}; }

  // "null", "boolean `true`", "integer `-1`", "floating point `1.0`",
  // "string \"x\"" (diagnostic escapes), "sequence", "map", "unit variant".
  void append_to(std::string& out) const;
};

// "invalid type: <found>, expected <expected>"
Error invalid_type(const Found& found, const Expected& expected);
// "invalid value: <found>, expected <expected>"
Error invalid_value(const Found& found, const Expected& expected);
// "invalid length <n>, expected <expected>"
Error invalid_length(std::uint64_t n, const Expected& expected);
// "missing field `<name>`"
Error missing_field(std::string_view name);
// "duplicate field `<name>`"
Error duplicate_field(std::string_view name);
// "unknown variant `<name>`, expected <list>" with the names in backquotes:
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; with no names "unknown
// variant `<name>`, there are no variants". The name is shown as given.
Error unknown_variant(std::string_view name, std::span<const std::string_view> names);
// A message of a leaf parser or a post-read check, taken as it is.
Error custom(std::string message);
// The error of a syntax code, without a position.
Error syntax_error(SyntaxCode code);

// The payload by which a JSON error travels inside a base::Error: its
// message() is the error's text(), and callers can look at the message and
// position with `err.find<json::ErrorPayload>()->error()`.
class ErrorPayload final : public base::ErrorPayload {
 public:
  explicit ErrorPayload(Error error) : error_(std::move(error)) {}
  const Error& error() const { return error_; }
  std::string message() const override { return error_.text(); }

 private:
  Error error_;
};

// Wraps `error` as the error of a Result.
base::Error to_base_error(Error error);

}  // namespace norle::json
