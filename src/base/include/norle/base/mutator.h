// Seeded random edits of well-formed inputs, for the mutation loops that
// check a reader ends in a value or its proper error on any input. The
// same seed gives the same edits everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace norle::base {

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }

  // One to four random edits.
  std::string mutate(std::string bytes) {
    const std::size_t edits = 1 + below(4);
    for (std::size_t e = 0; e < edits; ++e) edit(bytes);
    return bytes;
  }

  // The same, some edits inserting one of `tokens` (the syntax of a text
  // format) instead of random bytes.
  std::string mutate(std::string bytes, std::initializer_list<std::string_view> tokens) {
    const std::size_t edits = 1 + below(4);
    for (std::size_t e = 0; e < edits; ++e) {
      if (tokens.size() != 0 && below(2) == 0) {
        bytes.insert(below(bytes.size() + 1), *(tokens.begin() + below(tokens.size())));
      } else {
        edit(bytes);
      }
    }
    return bytes;
  }

 private:
  void edit(std::string& bytes) {
    static constexpr std::uint32_t kWords[] = {0,   1,      2,          0xFF,      0x100,
                                               513, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
    static constexpr std::uint8_t kBytes[] = {0, 1, 3, 4, 0x0F, 0x10, 0x7F, 0x80, 0xC3, 0xFF};
    const std::size_t at = below(bytes.size() + 1);
    switch (below(7)) {
      case 0:
        if (at < bytes.size()) bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
        break;
      case 1:
        if (at < bytes.size()) bytes[at] = static_cast<char>(kBytes[below(std::size(kBytes))]);
        break;
      case 2:
        if (at + 4 <= bytes.size()) {
          const std::uint32_t word = kWords[below(std::size(kWords))];
          for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(word >> (8 * i));
        }
        break;
      case 3:
        bytes.erase(at, 1 + below(16));
        break;
      case 4:
        for (std::size_t n = 1 + below(8); n > 0; --n) {
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng_()));
        }
        break;
      case 5:
        bytes.resize(at);
        break;
      default: {
        const std::size_t length = below(32);
        if (at + length <= bytes.size()) bytes.insert(at, bytes.substr(at, length));
      }
    }
  }

  std::mt19937_64 rng_;
};

}  // namespace norle::base
