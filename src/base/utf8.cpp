#include "norle/base/utf8.h"

#include <algorithm>
#include <cstring>

#include "norle/base/utf8_block.h"

namespace norle::base {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when the 8 bytes at `p` are all ASCII.
inline bool ascii_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & kHighBits) == 0;
}

constexpr DecodedChar invalid(std::uint32_t length) { return {kReplacementChar, length, false}; }

// What a byte that starts a multi-byte sequence asks of the ones after it:
// the sequence length, and the range of the second byte. Continuation bytes
// are 0x80..0xBF; the second byte's range is narrower after E0 (overlong),
// ED (surrogates), F0 (overlong) and F4 (above U+10FFFF).
struct LeadByte {
  std::uint32_t length;  // 0 when the byte cannot start a sequence
  unsigned low = 0x80;
  unsigned high = 0xBF;
};

inline LeadByte lead_byte(unsigned lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead >= 0xE0 && lead <= 0xEF) {
    return {3, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return {4, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
  }
  return {0};  // a continuation byte, C0, C1 or F5..FF
}

}  // namespace

namespace detail {

DecodedChar decode_utf8_multibyte(std::string_view text, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t available = text.size() - pos;
  const LeadByte lead = lead_byte(p[0]);
  if (lead.length == 0) return invalid(1);

  char32_t code_point = p[0] & (0x7F >> lead.length);
  unsigned low = lead.low, high = lead.high;
  for (std::uint32_t i = 1; i < lead.length; ++i) {
    if (i >= available) return invalid(i);
    const unsigned byte = p[i];
    if (byte < low || byte > high) return invalid(i);
    code_point = (code_point << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, lead.length, true};
}

}  // namespace detail

#if defined(__SSE2__)
// Sixteen bytes at a time; runs of ASCII blocks skip the check. The tail is
// padded with zeros (ASCII), so a sequence cut by the end is flagged there.
bool is_valid_utf8(std::string_view text) {
  const char* p = text.data();
  const std::size_t size = text.size();
  __m128i prev = _mm_setzero_si128();
  unsigned carry = 0;
  unsigned err = 0;
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    // Checked when it, or the end of the block before, is not ASCII.
    if ((high | carry) != 0) err |= utf8_block::errors(prev, v);
    prev = v;
    carry = high & utf8_block::kCarryLanes;
  }
  alignas(16) char tail[16] = {};
  if (i < size) std::memcpy(tail, p + i, size - i);
  err |= utf8_block::errors(prev, _mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
  return err == 0;
}
#else
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    if (p[i] < 0x80) {
      ++i;
      while (i + 8 <= size && ascii_word(text.data() + i)) i += 8;
      continue;
    }
    // As decode_utf8_multibyte, without building the code point.
    const LeadByte lead = lead_byte(p[i]);
    if (lead.length == 0 || size - i < lead.length) return false;
    if (p[i + 1] < lead.low || p[i + 1] > lead.high) return false;
    for (std::size_t k = 2; k < lead.length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += lead.length;
  }
  return true;
}
#endif

std::string decode_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t run_start = 0;  // start of the well-formed bytes not yet copied
  std::size_t i = 0;
  while (i < bytes.size()) {
    const DecodedChar c = decode_utf8(bytes, i);
    if (!c.valid) {
      out.append(bytes, run_start, i - run_start);
      out.append("\xEF\xBF\xBD");
      run_start = i + c.length;
    }
    i += c.length;
  }
  out.append(bytes, run_start, bytes.size() - run_start);
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    code_point = kReplacementChar;
  }
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    const char bytes[] = {static_cast<char>(0xC0 | (code_point >> 6)),
                          static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, sizeof bytes);
  } else if (code_point < 0x10000) {
    const char bytes[] = {static_cast<char>(0xE0 | (code_point >> 12)),
                          static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, sizeof bytes);
  } else {
    const char bytes[] = {static_cast<char>(0xF0 | (code_point >> 18)),
                          static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)),
                          static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, sizeof bytes);
  }
}

namespace {

// Whether `start`, at most 3 bytes, is a well-formed sequence cut short.
bool begins_a_sequence(std::string_view start) {
  return detail::decode_utf8_multibyte(start, 0).length == start.size() &&
         lead_byte(static_cast<unsigned char>(start[0])).length > start.size();
}

}  // namespace

bool Utf8Validator::add(std::string_view piece) {
  if (!valid_) return false;
  if (pending_size_ > 0) {
    const std::size_t need = lead_byte(static_cast<unsigned char>(pending_[0])).length;
    const std::size_t take = std::min(need - pending_size_, piece.size());
    std::memcpy(pending_ + pending_size_, piece.data(), take);
    pending_size_ += take;
    piece.remove_prefix(take);
    const std::string_view sequence(pending_, pending_size_);
    if (pending_size_ < need) return valid_ = begins_a_sequence(sequence);
    if (!is_valid_utf8(sequence)) return valid_ = false;
    pending_size_ = 0;
  }
  // A sequence the piece ends inside of waits for the next piece.
  std::size_t cut = piece.size();
  std::size_t continuations = 0;
  while (continuations < 3 && continuations < piece.size() &&
         (static_cast<unsigned char>(piece[piece.size() - 1 - continuations]) & 0xC0) == 0x80) {
    ++continuations;
  }
  if (continuations < piece.size()) {
    const std::size_t start = piece.size() - 1 - continuations;
    if (lead_byte(static_cast<unsigned char>(piece[start])).length > continuations + 1) {
      cut = start;
    }
  }
  if (!is_valid_utf8(piece.substr(0, cut))) return valid_ = false;
  pending_size_ = piece.size() - cut;
  std::memcpy(pending_, piece.data() + cut, pending_size_);
  if (pending_size_ > 0) valid_ = begins_a_sequence(piece.substr(cut));
  return valid_;
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i + 8 <= text.size() && ascii_word(text.data() + i)) {
      i += 8;
      count += 8;
    }
    if (i == text.size()) break;
    i += decode_utf8(text, i).length;
    ++count;
  }
  return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  while (n > 0 && i < text.size()) {
    while (n >= 8 && i + 8 <= text.size() && ascii_word(text.data() + i)) {
      i += 8;
      n -= 8;
    }
    if (n == 0 || i == text.size()) break;
    i += decode_utf8(text, i).length;
    --n;
  }
  return text.substr(0, i);
}

}  // namespace norle::base
