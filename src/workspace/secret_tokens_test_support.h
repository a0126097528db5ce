// Secret-shaped tokens for the tests, put together at run time so that no
// source file holds one whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norle::workspace::test_support {

inline std::string run_of(std::size_t n, std::string_view alphabet = "aB3dE5gH7jK9") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[i % alphabet.size()];
  return out;
}
inline std::string joined(std::string_view a, std::string_view b) {
  return std::string(a) + std::string(b);
}

}  // namespace norle::workspace::test_support
