/*
 * Walks JSON text one token at a time, keeping a cursor `pos_` and the first error met. The step
 * functions look at the next byte and report an item, an end or a failure, leaving the closing
 * bracket for the caller to eat. Failures store a byte offset at once or wait for stamp(), and
 * take_error() turns the offset into a line and column. Values nobody wants are passed over by
 * skip_value(), which reuses the same step functions and so words its errors alike.
 */
#include "norle/json/text_reader.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace norle::json {
namespace {

// The kinds of the containers skip_value() has open: one bit per level
// (1 for an object), the innermost 64 in a word, the outer ones spilled.
class SkipStack {
 public:
  // The spill vector belongs to the reader, so its capacity is reused. It is cleared because a
  // skip that failed midway leaves words behind.
  explicit SkipStack(std::vector<std::uint64_t>& spill) : spill_(spill) { spill_.clear(); }
  std::size_t depth() const { return depth_; }
  // The 65th push finds a full word at depth 64, spills it and starts again at bit 0. At depth 0
  // there is nothing to spill, though 0 % 64 is also 0.
  void push(bool object) {
    if (depth_ > 0 && depth_ % 64 == 0) {
      spill_.push_back(bits_);
      bits_ = 0;
    }
    bits_ |= static_cast<std::uint64_t>(object) << (depth_ % 64);
    ++depth_;
  }
  // Needs an open container, since `depth_ - 1` would wrap at depth 0.
  bool top_is_object() const { return (bits_ >> ((depth_ - 1) % 64)) & 1; }
  // The bit must be cleared because push() only ORs into it. Going from 65 to 64 empties the
  // current word, so the spilled one comes back.
  void pop() {
    --depth_;
    bits_ &= ~(std::uint64_t{1} << (depth_ % 64));
    if (depth_ > 0 && depth_ % 64 == 0) {
      bits_ = spill_.back();
      spill_.pop_back();
    }
  }

 private:
  std::vector<std::uint64_t>& spill_;
  std::uint64_t bits_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

// --- Errors.

bool TextReader::fail(Error e) {
  // The first error wins, so callers may fail again while unwinding without hiding the cause.
  if (!failed_) {
    err_ = std::move(e);
    failed_ = true;
  }
  return false;
}

bool TextReader::fail_at(SyntaxCode code, std::size_t p) {
  Error e = syntax_error(code);
  // At the end of input `p` is one too many: "[1" asks for 3 and gets 2.
  e.offset = std::min(p, src_.size());
  return fail(std::move(e));
}

bool TextReader::fail_syntax_peek(SyntaxCode code) { return fail_at(code, pos_ + 1); }

bool TextReader::fail_leaf(Error e) {
  e.offset = pos_;
  return fail(std::move(e));
}

// A scalar is consumed first, so a malformed one reports its own syntax error and a good one is
// reported at its end. Containers are not entered, and the error stays before their bracket.
bool TextReader::fail_invalid_type(const Expected& e) {
  Found found;
  switch (peek_ws()) {
    case -1:
      return fail_syntax_peek(SyntaxCode::EofWhileParsingValue);
    // `found` keeps its default here, which stands for null.
    case 'n':
      if (!read_null()) return false;
      break;
    case 't':
    case 'f': {
      bool b = false;
      if (!read_bool(b)) return false;
      found = Found::boolean(b);
      break;
    }
    case '"': {
      std::string_view s;
      if (!read_string_view(s)) return false;
      found = Found::string(s);
      break;
    }
    case '[':
      found = Found::sequence();
      break;
    case '{':
      found = Found::map();
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      Number n;
      if (!read_number(n)) return false;
      found = n.found();
      break;
    }
    default:
      return fail_syntax_peek(SyntaxCode::ExpectedValue);
  }
  return fail_leaf(invalid_type(found, e));
}

// Moves the cursor for an error that has no offset yet, so that stamp() places it past the
// bracket. For {"from":"a"} without `to`, that is column 12 instead of 11.
void TextReader::close_after_failure(char bracket) {
  if (!failed_ || err_.offset) return;
  int c = peek_ws();
  if (c == bracket) {
    eat();
  } else if (bracket == ']' && c == ',') {
    eat();
    peek_ws();
  }
}

void TextReader::stamp() {
  // An offset set further in is kept, so outer readers may call this again.
  if (failed_ && !err_.offset) err_.offset = pos_;
}

Error TextReader::take_error() {
  // Clears the failed state too, so the reader can record a new error. An error without an offset
  // gets no position.
  Error e = std::move(err_);
  err_ = Error();
  failed_ = false;
  if (e.offset) e.position = position_of(src_, *e.offset);
  return e;
}

// --- Objects and arrays.

TextReader::Step TextReader::member_start(bool& first) {
  // On Item the cursor rests on the key's opening quote, on End on the '}'.
  int c = peek_ws();
  if (first) {
    if (c == '}') return Step::End;
    first = false;
    if (c == '"') return Step::Item;
    fail_syntax_peek(c < 0 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::KeyMustBeAString);
    return Step::Failed;
  }
  if (c == ',') {
    eat();
    return key_after_comma();
  }
  if (c == '}') return Step::End;
  fail_syntax_peek(c < 0 ? SyntaxCode::EofWhileParsingObject
                         : SyntaxCode::ExpectedObjectCommaOrEnd);
  return Step::Failed;
}

// After a member's ','.
TextReader::Step TextReader::key_after_comma() {
  // A '}' here is a trailing comma, which is why it cannot go back through member_start().
  const int c = peek_ws();
  if (c == '"') return Step::Item;
  fail_syntax_peek(c == '}' ? SyntaxCode::TrailingComma
                   : c < 0  ? SyntaxCode::EofWhileParsingValue
                            : SyntaxCode::KeyMustBeAString);
  return Step::Failed;
}

TextReader::Step TextReader::next_key(bool& first, std::string_view& key) {
  Step s = member_start(first);
  if (s != Step::Item) return s;
  return read_string_view(key) ? Step::Item : Step::Failed;
}

bool TextReader::spaced_colon() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    // Takes at most one space, and checks the length first because ':' may be the last byte.
    if (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;  // the pretty form's ": "
    return true;
  }
  return fail_syntax_peek(c < 0 ? SyntaxCode::EofWhileParsingObject : SyntaxCode::ExpectedColon);
}

TextReader::Step TextReader::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return Step::End;
  if (c < 0) {
    fail_syntax_peek(SyntaxCode::EofWhileParsingList);
    return Step::Failed;
  }
  // The first element is not inspected: "[,1]" gives Item, and the value reader then fails on the
  // comma.
  if (first) {
    first = false;
    return Step::Item;
  }
  if (c == ',') {
    eat();
    c = peek_ws();
    if (c == ']' || c < 0) {
      fail_syntax_peek(c < 0 ? SyntaxCode::EofWhileParsingValue : SyntaxCode::TrailingComma);
      return Step::Failed;
    }
    return Step::Item;
  }
  fail_syntax_peek(SyntaxCode::ExpectedListCommaOrEnd);
  return Step::Failed;
}

bool TextReader::spaced_end_object() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  return fail_syntax_peek(c == ',' ? SyntaxCode::TrailingComma
                          : c < 0  ? SyntaxCode::EofWhileParsingObject
                                   : SyntaxCode::TrailingCharacters);
}

bool TextReader::end_array() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  // The comma is eaten first, so "[1,2]" is reported at the 2, column 4.
  if (c == ',') {
    eat();
    return fail_syntax_peek(peek_ws() == ']' ? SyntaxCode::TrailingComma
                                             : SyntaxCode::TrailingCharacters);
  }
  return fail_syntax_peek(c < 0 ? SyntaxCode::EofWhileParsingList : SyntaxCode::TrailingCharacters);
}

// --- Skipping and the end of input.

bool TextReader::skip_value() {
  // Loops instead of recursing and takes nothing from the nesting budget, so depth costs one bit a
  // level.
  SkipStack open(skip_deep_);
  for (;;) {
    // A value is next.
    bool opened = false;
    switch (peek_ws()) {
      case -1:
        return fail_syntax_peek(SyntaxCode::EofWhileParsingValue);
      case '"':
        if (!skip_string()) return false;
        break;
      case 'n':
        if (!read_literal("null")) return false;
        break;
      case 't':
        if (!read_literal("true")) return false;
        break;
      case 'f':
        if (!read_literal("false")) return false;
        break;
      case '[':
      case '{':
        open.push(src_[pos_] == '{');
        eat();
        opened = true;
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!skip_number()) return false;
        break;
      default:
        return fail_syntax_peek(SyntaxCode::ExpectedValue);
    }
    // Close what ends here, up to the next value.
    bool first = opened;
    for (;;) {
      // Reached after a lone scalar or after the outermost bracket has closed.
      if (open.depth() == 0) return true;
      Step s = open.top_is_object() ? member_start(first) : next_element(first);
      if (s == Step::Failed) return false;
      if (s == Step::Item) {
        if (open.top_is_object() && (!skip_string() || !colon())) return false;
        break;
      }
      eat();
      open.pop();
      // A closed container is an element of its parent, so a comma or bracket must follow. Without
      // this, "[[],1]" would take the comma for a value.
      first = false;
    }
  }
}

bool TextReader::finish() {
  if (peek_ws() >= 0) return fail_syntax_peek(SyntaxCode::TrailingCharacters);
  return true;
}

}  // namespace norle::json
