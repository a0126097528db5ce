// A pull reader over JSON text: whitespace, the member and element
// protocols of objects and arrays, strings, numbers and literals, skipping
// of unread values, the nesting budget, and the one error slot of a read
// with its position rules.
//
// Every reading function returns false on failure, after putting the error
// into the slot; the first error of a read stays there. Positions are byte
// offsets p: a syntax error names its offending byte (p one past it, so the
// column is the byte's own), or p = the input's length at the end of input;
// a leaf reader that refuses a value takes p = the bytes consumed (after a
// refused scalar or string, before a refused '[' or '{'); errors raised
// above the leaves get no position until a reader stamps them. Line and
// column are computed once, by take_error().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "norle/json/error.h"

namespace norle::json {

// The UTF-8 check of the string being read (text_scalars.cpp).
class Utf8Check;

// A JSON number as read: a non-negative integer that fits in 64 bits is
// U64, a negative one that fits in 64 signed bits I64 (always negative);
// everything else (a fraction, an exponent, "-0", an integer out of both
// ranges) is F64, correctly rounded.
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 };

  Kind kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  Found found() const;
};

class TextReader {
 public:
  // Text (a message) and bytes (a file) share grammar and messages; the
  // kind is kept for the readers that report it.
  enum class Input : std::uint8_t { Text, Bytes };

  // Containers that may be open at once in a read, plus one: entering the
  // 128th level fails with "recursion limit exceeded".
  static constexpr int kNestingBudget = 128;

  explicit TextReader(std::string_view src, Input input = Input::Text) : src_(src), input_(input) {}

  std::string_view source() const { return src_; }
  Input input() const { return input_; }
  // Bytes consumed so far.
  std::size_t offset() const { return pos_; }
  // True when `text` lies inside the input (a string read without escapes),
  // false when it is in the reader's scratch buffer.
  bool in_input(std::string_view text) const {
    return text.data() >= src_.data() && text.data() + text.size() <= src_.data() + src_.size();
  }

  // Skips space, tab, line feed and carriage return; returns the next byte
  // (0..255) or -1 at the end of input.
  int peek_ws() {
    if (pos_ < src_.size()) {
      auto c = static_cast<unsigned char>(src_[pos_]);
      if (c > ' ') return c;
    }
    return skip_ws();
  }
  // Consumes the byte that peek_ws() returned.
  void eat() { ++pos_; }

  // --- The error slot.

  bool failed() const { return failed_; }
  // The error as it stands (no line and column yet).
  const Error& error() const { return err_; }
  // Puts `e` into the slot as it is (positionless unless it carries an
  // offset); returns false. A slot already holding an error keeps it.
  bool fail(Error e);
  // A syntax error at the next byte: p = offset() + 1, or the length at the
  // end of input.
  bool fail_syntax_peek(SyntaxCode code);
  // A leaf's refusal of the value it has just consumed: p = offset().
  bool fail_leaf(Error e);
  // Refuses the next value with "invalid type: <found>, expected <e>":
  // consumes a literal, number or string to describe it (its own syntax
  // error wins), leaves '[' and '{' unread; positioned by fail_leaf. A byte
  // that starts no value gives "expected value", the end of input "EOF while
  // parsing a value".
  bool fail_invalid_type(const Expected& e);
  // For a reader that failed inside its container and stamps the error:
  // skips whitespace and consumes a closing `bracket` ('}' or ']') that comes
  // next; for ']' a ',' that comes next is consumed with the whitespace after
  // it instead. Does nothing when the error already has a position.
  void close_after_failure(char bracket);
  // Gives the slot's error p = offset() if it has no position yet.
  void stamp();
  // Moves the error out, with line and column computed from its offset.
  Error take_error();

  // --- Nesting.

  // Takes one unit of the budget before a '[' or '{' is consumed; fails with
  // "recursion limit exceeded" at that bracket when it is the last unit.
  bool enter() {
    if (depth_left_ <= 1) return fail_syntax_peek(SyntaxCode::RecursionLimitExceeded);
    --depth_left_;
    return true;
  }
  // Gives the unit back when the container is closed.
  void leave() { ++depth_left_; }

  // --- Objects and arrays. Call after consuming '{' or '['.

  enum class Step : std::uint8_t { Item, End, Failed };
  // The next member: Item with `key` decoded (a view into the input, or
  // into the scratch buffer when it had escapes: valid until the next string
  // is read), End when '}' is next (not consumed), or Failed ("key must be a
  // string", "expected `,` or `}`", "trailing comma", "EOF while parsing an
  // object", "EOF while parsing a value" right after a ','). `first` starts
  // true for each object.
  Step next_key(bool& first, std::string_view& key);
  // The member protocol of next_key without reading the key: Item leaves
  // the key's '"' next. Inline for the member that follows and the end of a
  // non-empty object; the errors take member_start().
  Step next_member(bool& first) {
    const int c = peek_ws();
    if (first) {
      if (c == '"') {
        first = false;
        return Step::Item;
      }
    } else if (c == ',') {
      eat();
      return peek_ws() == '"' ? Step::Item : key_after_comma();
    } else if (c == '}') {
      return Step::End;
    }
    return member_start(first);
  }
  // At a key's '"': consumes the key when its bytes are those of `name`
  // (which holds no '"', '\\' or control byte) and the closing '"' follows,
  // and returns true; else reads nothing. Inline, for the keys a record
  // expects next.
  bool take_key(std::string_view name) {
    const std::size_t at = pos_ + 1;
    const std::size_t len = name.size();
    if (len >= src_.size() - at || src_[at + len] != '"' || !same_bytes(src_.data() + at, name))
      return false;
    pos_ = at + len + 1;
    return true;
  }
  // At a string's '"': when the string is at most 15 bytes of ASCII without
  // escapes or control bytes, gives them (a view into the input) and
  // consumes nothing; else false.
  bool peek_short_string(std::string_view& text) const;
  // Consumes the string that peek_short_string() gave.
  void take_short_string(std::string_view text) { pos_ += text.size() + 2; }
  // At a string's '"': when a '"' follows the next `len` bytes and
  // `accept(bytes)` takes them, consumes the string and returns true; else
  // reads nothing. `accept` may take only printable ASCII other than '"' and
  // '\\', so that the bytes are the whole string, decoded.
  template <class Accept>
  bool take_string_of(std::size_t len, Accept&& accept) {
    const std::size_t at = pos_ + 1;
    if (len >= src_.size() - at || src_[at + len] != '"') return false;
    if (!accept(src_.substr(at, len))) return false;
    pos_ = at + len + 1;
    return true;
  }
  // The ':' after a key ("expected `:`", "EOF while parsing an object").
  // Inline when it follows the key at once, as written.
  bool colon() {
    if (pos_ < src_.size() && src_[pos_] == ':') {
      ++pos_;
      if (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;  // the pretty form's ": "
      return true;
    }
    return spaced_colon();
  }
  // The next element: Item when one follows (the element is not read), End
  // when ']' is next (not consumed), or Failed ("expected `,` or `]`",
  // "trailing comma", "EOF while parsing a list", "EOF while parsing a
  // value" right after a ',').
  Step next_element(bool& first);
  // Consumes the '}' that ends an object ("trailing comma", "trailing
  // characters", "EOF while parsing an object" when another byte is next).
  // Inline when the '}' is next, as it is after a member_start() or
  // next_member() that gave End.
  bool end_object() {
    if (pos_ < src_.size() && src_[pos_] == '}') {
      ++pos_;
      return true;
    }
    return spaced_end_object();
  }
  // Consumes the ']' that ends an array: a ',' then fails with "trailing
  // comma" when only whitespace and ']' follow it, else with "trailing
  // characters"; any other byte "trailing characters"; the end of input
  // "EOF while parsing a list". The closing step of a record's array form.
  bool end_array();

  // --- Values. Each requires the byte that starts it to be next (as
  // peek_ws() returned it).

  // A string at '"' decoded into `out` (replaced): escapes, surrogate
  // pairs, control bytes, then the UTF-8 check ("invalid unicode code point"
  // after the closing quote).
  bool read_string(std::string& out);
  // The same, giving a view into the input when the string has no escapes,
  // else into the scratch buffer (valid until the next string is read).
  bool read_string_view(std::string_view& out);
  // A number at '-' or a digit, classified as Number says. Syntax errors
  // "invalid number", "EOF while parsing a value" (cut after '-', '.', 'e'),
  // "number out of range" (a float too large; a too small one is 0).
  bool read_number(Number& out);
  // An unsigned 128-bit integer from a run of digits: '-' gives "number out
  // of range" (at the '-'), no digit or a '0' followed by a digit "invalid
  // number", 2^128 or more "number out of range" (after the digits). A '.'
  // or exponent after the digits is left unread. May be called at any byte.
  bool read_u128(unsigned __int128& out);
  // The literal null at 'n' ("expected ident" when misspelt, "EOF while
  // parsing a value" when cut).
  bool read_null();
  // true or false at 't' or 'f'.
  bool read_bool(bool& out);
  // Checks one value of any kind and drops it: builds nothing, and nests to
  // any depth without using the budget or the stack.
  bool skip_value();
  // The end of a whole-input read: only whitespace may follow ("trailing
  // characters" at the first other byte).
  bool finish();

 private:
  // Whether the bytes at p are those of `b`: for short texts a few
  // overlapping loads, no call.
  static bool same_bytes(const char* p, std::string_view b) {
    const std::size_t len = b.size();
    const auto same = [&](std::size_t at, auto word) {
      decltype(word) x;
      decltype(word) y;
      std::memcpy(&x, p + at, sizeof x);
      std::memcpy(&y, b.data() + at, sizeof y);
      return x == y;
    };
    if (len > 16) return std::memcmp(p, b.data(), len) == 0;
    if (len >= 8) return same(0, std::uint64_t{}) && same(len - 8, std::uint64_t{});
    if (len >= 4) return same(0, std::uint32_t{}) && same(len - 4, std::uint32_t{});
    return len == 0 || (p[0] == b[0] && p[len / 2] == b[len / 2] && p[len - 1] == b[len - 1]);
  }
  int skip_ws();
  bool fail_at(SyntaxCode code, std::size_t p);
  bool read_literal(std::string_view rest);
  Step member_start(bool& first);
  Step key_after_comma();
  bool spaced_colon();
  bool spaced_end_object();
  bool read_escaped(std::size_t start, std::size_t q, Utf8Check& utf8, std::string_view& out);
  bool check_escape(std::size_t& q);
  bool hex4(std::size_t& q, std::uint32_t& value);
  bool skip_string();
  bool skip_number();
  bool scan_number(bool& is_float);

  std::string_view src_;
  std::size_t pos_ = 0;
  int depth_left_ = kNestingBudget;
  Input input_;
  std::string scratch_;                   // escaped strings and keys; all of it is room
  std::vector<std::uint64_t> skip_deep_;  // skip_value's levels past 64
  Error err_;
  bool failed_ = false;
};

using Input = TextReader::Input;

}  // namespace norle::json
