// UTF-8 validation, decoding and encoding.
//
// Well-formed UTF-8 is the byte sequences of the Unicode standard's table of
// well-formed sequences: no overlong forms, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF. Where a function accepts ill-formed input, each
// maximal subpart of an ill-formed sequence (the longest prefix of a
// well-formed sequence that is present, or one byte when there is none) counts
// as one character and decodes to U+FFFD. So "a\xF0\x9F\x98" is two
// characters, "a" and U+FFFD, and "\xC0\x80" is two U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace norle::base {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

// True when `text` is entirely well-formed UTF-8 (the empty text is).
bool is_valid_utf8(std::string_view text);

// is_valid_utf8 of a text handed in pieces cut anywhere, a sequence split
// between two pieces included, without holding the text.
class Utf8Validator {
 public:
  // Takes the next piece; false once the text so far cannot begin
  // well-formed UTF-8 (every later piece is then refused too).
  bool add(std::string_view piece);
  // Whether the text handed in so far is well-formed UTF-8 as a whole: no
  // ill-formed sequence and none cut short at its end.
  bool valid() const { return valid_ && pending_size_ == 0; }

 private:
  bool valid_ = true;
  // The start of a sequence the last piece ended inside of.
  char pending_[4] = {};
  std::size_t pending_size_ = 0;
};

// One character decoded from a text.
struct DecodedChar {
  char32_t code_point;   // kReplacementChar when !valid
  std::uint32_t length;  // bytes taken: the sequence, or the maximal subpart
  bool valid;            // false for an ill-formed sequence

  friend bool operator==(const DecodedChar&, const DecodedChar&) = default;
};

namespace detail {
DecodedChar decode_utf8_multibyte(std::string_view text, std::size_t pos);
}

// Decodes the character that starts at byte `pos` of `text`; `pos` must be
// below text.size(). On ill-formed input returns valid == false, U+FFFD, and
// the length of the maximal subpart (at least 1), so that pos + length is
// where decoding goes on.
inline DecodedChar decode_utf8(std::string_view text, std::size_t pos = 0) {
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return {byte, 1, true};
  return detail::decode_utf8_multibyte(text, pos);
}

// Forward iteration over the characters of a text, ill-formed sequences
// yielding invalid DecodedChars (U+FFFD). offset() is the byte position of the
// current character.
class Utf8Iterator {
 public:
  using value_type = DecodedChar;
  using difference_type = std::ptrdiff_t;
  using iterator_category = std::forward_iterator_tag;
  using reference = const DecodedChar&;
  using pointer = const DecodedChar*;

  Utf8Iterator() = default;
  Utf8Iterator(std::string_view text, std::size_t pos) : text_(text), pos_(pos) { load(); }

  const DecodedChar& operator*() const { return current_; }
  const DecodedChar* operator->() const { return &current_; }
  std::size_t offset() const { return pos_; }

  Utf8Iterator& operator++() {
    pos_ += current_.length;
    load();
    return *this;
  }
  Utf8Iterator operator++(int) {
    Utf8Iterator old = *this;
    ++*this;
    return old;
  }
  // Compares positions; both iterators must walk the same text.
  friend bool operator==(const Utf8Iterator& a, const Utf8Iterator& b) { return a.pos_ == b.pos_; }

 private:
  void load() {
    if (pos_ < text_.size()) current_ = decode_utf8(text_, pos_);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  DecodedChar current_{0, 0, false};
};

// `for (const DecodedChar& c : utf8_chars(text))`. The text must outlive the
// range.
class Utf8Chars {
 public:
  explicit Utf8Chars(std::string_view text) : text_(text) {}
  Utf8Iterator begin() const { return {text_, 0}; }
  Utf8Iterator end() const { return {text_, text_.size()}; }

 private:
  std::string_view text_;
};

inline Utf8Chars utf8_chars(std::string_view text) { return Utf8Chars(text); }

// `bytes` as well-formed UTF-8: a copy when it already is, otherwise with
// every maximal subpart of an ill-formed sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of `code_point`. A value that is not a Unicode
// scalar value (a surrogate, or above U+10FFFF) is written as U+FFFD, so the
// output stays well-formed.
void append_utf8(std::string& out, char32_t code_point);

// The number of characters in `text`.
std::size_t utf8_char_count(std::string_view text);

// The first `n` characters of `text` (all of it when it has fewer), never
// ending inside a character; a view into `text`.
std::string_view utf8_prefix(std::string_view text, std::size_t n);

}  // namespace norle::base
