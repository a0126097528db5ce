/*
 * Builds the texts of JSON errors and ties them to a place in the source. Expected and Found each
 * append one phrase, and the functions that create errors join these phrases with a fixed head.
 * The position stays apart from the message: position_of derives it from a byte offset, and
 * Error::text appends it when set. to_base_error finally wraps the whole error as a payload of the
 * general error type.
 */
#include "norle/json/error.h"

#include <algorithm>
#include <memory>

#include "norle/json/escape.h"
#include "norle/json/number_format.h"

namespace norle::json {

Position position_of(std::string_view src, std::size_t offset) {
  // substr would cut an oversized offset by itself, but the column is computed from offset too and
  // would otherwise lie beyond the text.
  offset = std::min(offset, src.size());
  std::string_view before = src.substr(0, offset);
  std::size_t last_lf = before.rfind('\n');
  std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  // Counting up to line_start is enough, since no line feed follows it in the prefix.
  auto lines =
      std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
  return {1 + static_cast<std::uint64_t>(lines), offset - line_start};
}

std::string Error::text() const {
  // Without a position the message stands alone, even if an offset is set.
  if (!position) return message;
  std::string out = message;
  out += " at line ";
  append_u64(out, position->line);
  out += " column ";
  append_u64(out, position->column);
  return out;
}

// The views refer to string literals, so they stay valid for the whole run. With no default label,
// compilers can warn when a new code lacks a case; the last return covers values outside the enum.
std::string_view syntax_message(SyntaxCode code) {
  switch (code) {
    case SyntaxCode::EofWhileParsingList:
      return "EOF while parsing a list";
    case SyntaxCode::EofWhileParsingObject:
      return "EOF while parsing an object";
    case SyntaxCode::EofWhileParsingString:
      return "EOF while parsing a string";
    case SyntaxCode::EofWhileParsingValue:
      return "EOF while parsing a value";
    case SyntaxCode::ExpectedColon:
      return "expected `:`";
    case SyntaxCode::ExpectedListCommaOrEnd:
      return "expected `,` or `]`";
    case SyntaxCode::ExpectedObjectCommaOrEnd:
      return "expected `,` or `}`";
    case SyntaxCode::ExpectedIdent:
      return "expected ident";
    case SyntaxCode::ExpectedValue:
      return "expected value";
    case SyntaxCode::InvalidEscape:
      return "invalid escape";
    case SyntaxCode::InvalidNumber:
      return "invalid number";
    case SyntaxCode::NumberOutOfRange:
      return "number out of range";
    case SyntaxCode::InvalidUnicodeCodePoint:
      return "invalid unicode code point";
    case SyntaxCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case SyntaxCode::KeyMustBeAString:
      return "key must be a string";
    case SyntaxCode::LoneLeadingSurrogateInHexEscape:
      return "lone leading surrogate in hex escape";
    case SyntaxCode::TrailingComma:
      return "trailing comma";
    case SyntaxCode::TrailingCharacters:
      return "trailing characters";
    case SyntaxCode::UnexpectedEndOfHexEscape:
      return "unexpected end of hex escape";
    case SyntaxCode::RecursionLimitExceeded:
      return "recursion limit exceeded";
  }
  return "invalid syntax code";
}

namespace {

// Only exactly 1 takes the singular, so 0 gives "0 elements".
void append_count(std::string& out, std::uint32_t n, std::string_view one, std::string_view many) {
  append_u64(out, n);
  out += n == 1 ? one : many;
}

}  // namespace

// The struct and struct variant kinds leave the switch by break to reach the length suffix below;
// the other kinds are complete and return. A StructLen for Segment with n 7 becomes "struct
// Segment with 7 elements".
void Expected::append_to(std::string& out) const {
  switch (kind) {
    case Kind::Text:
      out += a;
      return;
    case Kind::Struct:
    case Kind::StructLen:
      out += "struct ";
      out += a;
      break;
    case Kind::Variant:
    case Kind::VariantLen:
      out += "struct variant ";
      out += a;
      out += "::";
      out += b;
      break;
    case Kind::Tagged:
      out += "internally tagged enum ";
      out += a;
      return;
    case Kind::UnitVariant:
      out += "unit variant ";
      out += a;
      out += "::";
      out += b;
      return;
    case Kind::Index:
      // n is the number of variants, so it is an exclusive bound: 25 allows 0 to 24.
      out += "variant index 0 <= i < ";
      append_u64(out, n);
      return;
    case Kind::InSeq:
      append_count(out, n, " element in sequence", " elements in sequence");
      return;
  }
  if (kind == Kind::StructLen || kind == Kind::VariantLen) {
    out += " with ";
    append_count(out, n, " element", " elements");
  }
}

std::string Expected::str() const {
  std::string out;
  append_to(out);
  return out;
}

void Found::append_to(std::string& out) const {
  switch (kind) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Bool:
      out += b ? "boolean `true`" : "boolean `false`";
      return;
    case Kind::Unsigned:
      // Signed and unsigned values are kept apart so that both -1 and 18446744073709551615 print
      // exactly.
      out += "integer `";
      append_u64(out, u);
      out += '`';
      return;
    case Kind::Signed:
      out += "integer `";
      append_i64(out, i);
      out += '`';
      return;
    case Kind::Float:
      out += "floating point `";
      // A whole float keeps its fraction, so 1.0 reads `1.0` and cannot be mistaken for the
      // integer 1.
      append_float(out, f);
      out += '`';
      return;
    case Kind::Str:
      out += "string ";
      // Input text is quoted and escaped, so a line feed in it shows as \n and the message stays
      // on one line.
      write_diag_string(out, s);
      return;
    case Kind::Seq:
      out += "sequence";
      return;
    case Kind::Map:
      out += "map";
      return;
    case Kind::UnitVariant:
      out += "unit variant";
      return;
  }
}

namespace {

// The head must bring its own colon and space: "invalid type: ", null and "a string" join to
// "invalid type: null, expected a string".
Error found_expected(std::string_view head, const Found& found, const Expected& expected) {
  std::string m(head);
  found.append_to(m);
  m += ", expected ";
  expected.append_to(m);
  return Error(std::move(m));
}

// The name goes between backticks unescaped, and the head must end in a space.
Error quoted(std::string_view head, std::string_view name) {
  std::string m(head);
  m += '`';
  m += name;
  m += '`';
  return Error(std::move(m));
}

}  // namespace

Error invalid_type(const Found& found, const Expected& expected) {
  return found_expected("invalid type: ", found, expected);
}

Error invalid_value(const Found& found, const Expected& expected) {
  return found_expected("invalid value: ", found, expected);
}

Error invalid_length(std::uint64_t n, const Expected& expected) {
  std::string m = "invalid length ";
  append_u64(m, n);
  m += ", expected ";
  expected.append_to(m);
  return Error(std::move(m));
}

Error missing_field(std::string_view name) { return quoted("missing field ", name); }

Error duplicate_field(std::string_view name) { return quoted("duplicate field ", name); }

// The wording depends on how many names there are: none gets its own sentence, one stands alone,
// two are joined by "or", and three or more follow "one of" with commas.
Error unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  Error e = quoted("unknown variant ", name);
  std::string& m = e.message;
  if (names.empty()) {
    m += ", there are no variants";
    return e;
  }
  m += ", expected ";
  if (names.size() > 2) m += "one of ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) m += names.size() == 2 ? " or " : ", ";
    m += '`';
    m += names[k];
    m += '`';
  }
  return e;
}

Error custom(std::string message) { return Error(std::move(message)); }

Error syntax_error(SyntaxCode code) { return Error(std::string(syntax_message(code))); }

// The payload keeps the structured error, so a caller can get it back with find<ErrorPayload>()
// instead of parsing the text.
base::Error to_base_error(Error error) {
  return base::Error(std::make_shared<const ErrorPayload>(std::move(error)));
}

}  // namespace norle::json
