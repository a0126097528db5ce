#include "norle/base/hex.h"

#include <cstdio>

namespace norle::base {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

std::string encode(const std::uint8_t* bytes, std::size_t size) {
  std::string out(size * 2, '\0');
  char* p = out.data();
  for (std::size_t i = 0; i < size; ++i) {
    *p++ = kDigits[bytes[i] >> 4];
    *p++ = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A printable ASCII byte in quotes, any other as its value.
std::string describe_byte(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7F) return std::string{'\'', c, '\''};
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

}  // namespace

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes.data(), bytes.size());
}

std::string hex_encode(std::string_view bytes) {
  return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

Result<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) {
    return Error("invalid hex: odd length " + std::to_string(text.size()));
  }
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = digit_value(text[i]);
    int low = digit_value(text[i + 1]);
    if (high < 0 || low < 0) {
      std::size_t bad = high < 0 ? i : i + 1;
      return Error("invalid hex digit " + describe_byte(text[bad]) + " at offset " +
                   std::to_string(bad));
    }
    out[i / 2] = static_cast<char>(high << 4 | low);
  }
  return out;
}

}  // namespace norle::base
