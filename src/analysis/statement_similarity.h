// Word similarity of statement texts, for matching a statement with the one
// it continues.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace norle::analysis {

// The multiset of a text's words: maximal runs of '_' and alphanumeric
// characters (letters and digits of any script). Views into the text.
struct WordCounts {
  std::unordered_map<std::string_view, std::uint32_t> counts;
  std::uint32_t total = 0;
};

WordCounts count_words(std::string_view text);

// The Dice coefficient 2 * common / (a + b) of two word multisets, where
// common is the size of their intersection; 1.0 when both are empty.
double word_similarity(const WordCounts& a, const WordCounts& b);

}  // namespace norle::analysis
