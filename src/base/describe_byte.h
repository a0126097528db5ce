// How the codecs' errors show the byte they refuse.
#pragma once

#include <cstdio>
#include <string>

namespace norle::base {

// A printable ASCII byte in quotes ('x'), any other as its value (0x0A).
inline std::string describe_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7F) return std::string{'\'', c, '\''};
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

}  // namespace norle::base
