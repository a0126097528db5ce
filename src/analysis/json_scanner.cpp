/*
 * Reads JSON text by recursive descent and records the offsets at which a caller can cut it
 * between members. Position and depth live in one Scanner; a failed step returns at once without
 * restoring them, so an instance serves a single document. Objects that are direct member values
 * are kept as a tree, while those inside arrays go through the same parser and are then dropped.
 * Strings are delimited first and checked or decoded in a second pass.
 */
#include "json_scanner.h"

#include "norle/base/ascii.h"
#include "norle/base/utf8.h"

namespace norle::analysis {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Wider than the valid scalars, so that a word such as 1x is taken whole and then fails in
// read_scalar.
bool is_scalar_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
         c == '.';
}

// A number as RFC 8259 writes it: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool is_json_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i == s.size()) return false;
  // A leading zero stands alone: for 01 the index stops after the 0 and the final size test fails.
  if (s[i] == '0') {
    ++i;
  } else if (is_digit(s[i])) {
    while (i < s.size() && is_digit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    // Marks where the fraction must start; if the index has not moved past it, no digit followed
    // the point, as in "1.".
    std::size_t digits = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == digits) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == digits) return false;
  }
  return i == s.size();
}

// Reads the four hex digits of a \u escape at body[i..i+4).
std::optional<char32_t> read_hex4(std::string_view body, std::size_t i) {
  if (i + 4 > body.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    int digit = base::hex_digit_value(static_cast<unsigned char>(body[i + k]));
    if (digit < 0) return std::nullopt;
    // For 00e9 the value runs 0, 0, 14, 233, which is U+00E9.
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

// Decodes the inside of a string literal (between the quotes) into `out`,
// or only checks it when `out` is null. Fails on a raw control character or
// an unknown escape; when decoding, also on a \u escape that is half of a
// surrogate pair without its other half (no text can hold it). A value is
// only checked, so such an escape in it is well-formed JSON.
bool decode_string_body(std::string_view body, std::string* out) {
  for (std::size_t i = 0; i < body.size();) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
    // as a control character.
    unsigned char c = static_cast<unsigned char>(body[i]);
    if (c < 0x20) return false;
    if (c != '\\') {
      // The current character is already known to be ordinary, so the run is never empty and the
      // outer loop moves on.
      std::size_t run = i;
      while (run < body.size() && body[run] != '\\' &&
             static_cast<unsigned char>(body[run]) >= 0x20) {
        ++run;
      }
      if (out) out->append(body.substr(i, run - i));
      i = run;
      continue;
    }
    if (i + 1 >= body.size()) return false;
    char escape = body[i + 1];
    i += 2;
    char simple = 0;
    switch (escape) {
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case '/':
        simple = '/';
        break;
      case 'b':
        simple = '\b';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'r':
        simple = '\r';
        break;
      case 't':
        simple = '\t';
        break;
      case 'u':
        break;
      default:
        return false;
    }
    if (simple != 0) {
      if (out) out->push_back(simple);
      continue;
    }
    std::optional<char32_t> unit = read_hex4(body, i);
    if (!unit) return false;
    i += 4;
    if (!out) continue;
    char32_t code_point = *unit;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return false;
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      if (i + 2 > body.size() || body[i] != '\\' || body[i + 1] != 'u') return false;
      std::optional<char32_t> low = read_hex4(body, i + 2);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      i += 6;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
    }
    base::append_utf8(*out, code_point);
  }
  return true;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<JsonObject> document() {
    // The mark is skipped by moving the position, not by trimming the text, so offsets still count
    // from the first byte of the content.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    skip_blanks();
    if (at_end() || text_[pos_] != '{') return std::nullopt;
    JsonObject object;
    if (!parse_object(object)) return std::nullopt;
    skip_blanks();
    if (!at_end()) return std::nullopt;
    return object;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }

  // Whitespace, "//" comments up to the line feed, "/*" comments through
  // "*/" (or to the end when unclosed).
  void skip_blanks() {
    while (!at_end()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        std::size_t lf = text_.find('\n', pos_ + 2);
        // Stops on the line feed itself, which the next turn skips as whitespace.
        pos_ = lf == std::string_view::npos ? text_.size() : lf;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        std::size_t close = text_.find("*/", pos_ + 2);
        pos_ = close == std::string_view::npos ? text_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  // At "{".
  bool parse_object(JsonObject& object) {
    // Arrays share this counter. The 64th level passes and the 65th fails; the count is lowered
    // only on success, since a failure ends the whole scan.
    if (++depth_ > kMaxJsonNesting) return false;
    object.open = pos_++;
    // True at the start and after a comma. A "}" is taken in either state, which admits a trailing
    // comma, but a key needs it: in {"a": 1 "b": 2} the second key fails.
    bool member_allowed = true;
    while (true) {
      skip_blanks();
      if (at_end()) return false;
      char c = text_[pos_];
      if (c == '}') {
        ++pos_;
        break;
      }
      if (c != '"' || !member_allowed) return false;
      JsonMember& member = object.members.emplace_back();
      if (!read_string(&member.key)) return false;
      skip_blanks();
      if (at_end() || text_[pos_] != ':') return false;
      ++pos_;
      skip_blanks();
      // Handled here and not in read_value, which would parse the object and drop it.
      if (!at_end() && text_[pos_] == '{') {
        member.nested = std::make_unique<JsonObject>();
        if (!parse_object(*member.nested)) return false;
      } else if (!read_value()) {
        return false;
      }
      // Taken before the blanks are skipped: in {"a": 1 , } value_end is 7 and after is 8.
      member.value_end = pos_;
      skip_blanks();
      if (at_end()) return false;
      member.after = pos_;
      member.comma = text_[pos_] == ',';
      if (member.comma) ++pos_;
      member_allowed = member.comma;
    }
    --depth_;
    return true;
  }

  bool read_value() {
    if (at_end()) return false;
    char c = text_[pos_];
    if (c == '"') return read_string(nullptr);
    if (c == '{') {
      // Keys are decoded even here, so a lone surrogate in a key inside an array also declines the
      // document.
      JsonObject dropped;
      return parse_object(dropped);
    }
    if (c == '[') return read_array();
    return read_scalar();
  }

  // At "[".
  bool read_array() {
    if (depth_ >= kMaxJsonNesting) return false;
    ++depth_;
    ++pos_;
    skip_blanks();
    if (at_end()) return false;
    if (text_[pos_] == ']') {
      ++pos_;
      --depth_;
      return true;
    }
    while (true) {
      skip_blanks();
      if (!read_value()) return false;
      skip_blanks();
      if (at_end()) return false;
      char c = text_[pos_++];
      if (c == ']') break;
      if (c != ',') return false;
      skip_blanks();
      if (at_end()) return false;
      // Allows one trailing comma. In [1,,] the second comma goes to read_value, which finds an
      // empty scalar and fails.
      if (text_[pos_] == ']') {
        ++pos_;
        break;
      }
    }
    --depth_;
    return true;
  }

  // At the opening quote; decodes into `key` when given.
  bool read_string(std::string* key) {
    std::size_t i = pos_ + 1;
    while (true) {
      if (i >= text_.size()) return false;
      char c = text_[i];
      if (c == '\\') {
        // Skips the escaped character too, so \" does not end the string. This may step past the
        // end, which the size test above catches.
        i += 2;
        continue;
      }
      if (c == '\n') return false;
      if (c == '"') break;
      ++i;
    }
    std::string_view body = text_.substr(pos_ + 1, i - pos_ - 1);
    pos_ = i + 1;
    return decode_string_body(body, key);
  }

  bool read_scalar() {
    std::size_t end = pos_;
    while (end < text_.size() && is_scalar_char(text_[end])) ++end;
    std::string_view scalar = text_.substr(pos_, end - pos_);
    pos_ = end;
    return scalar == "true" || scalar == "false" || scalar == "null" || is_json_number(scalar);
  }

  // Must outlive the scanner. The resulting JsonObject holds offsets and its own key strings, not
  // views into this text.
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

std::optional<JsonObject> scan_json_document(std::string_view content) {
  return Scanner(content).document();
}

std::size_t rest_of_line(std::string_view content, std::size_t after) {
  std::size_t q = after;
  while (q < content.size() && (content[q] == ' ' || content[q] == '\t' || content[q] == '\r')) {
    ++q;
  }
  // substr throws beyond the end, so `after` must be at most content.size().
  if (content.substr(q).starts_with("//")) {
    std::size_t lf = content.find('\n', q + 2);
    q = lf == std::string_view::npos ? content.size() : lf;
  }
  if (q < content.size() && content[q] == '\n') return q + 1;
  // Blanks passed over are given back: in {"a": 1, "b": 2} the space after the comma goes to the
  // next member.
  return after;
}

}  // namespace norle::analysis
