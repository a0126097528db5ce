/*
 * Counts the words of a text in one pass over its decoded characters and scores two such counts by
 * their overlap, regardless of word order.
 */
#include "statement_similarity.h"

#include <algorithm>

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::analysis {
namespace {

bool is_word_char(const base::DecodedChar& c) {
  // An invalid byte sequence separates words.
  if (!c.valid) return false;
  char32_t cp = c.code_point;
  if (cp < 0x80) {
    return cp == '_' || (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') ||
           (cp >= 'A' && cp <= 'Z');
  }
  return base::is_alphabetic(cp) || base::is_numeric(cp);
}

}  // namespace

WordCounts count_words(std::string_view text) {
  WordCounts words;
  std::size_t start = 0;
  bool in_word = false;
  for (auto it = base::utf8_chars(text).begin(), end = base::utf8_chars(text).end(); it != end;
       ++it) {
    bool word = is_word_char(*it);
    if (word && !in_word) start = it.offset();
    if (!word && in_word) {
      ++words.counts[text.substr(start, it.offset() - start)];
      ++words.total;
    }
    in_word = word;
  }
  // A word that runs to the end of the text has no following character to close it.
  if (in_word) {
    ++words.counts[text.substr(start)];
    ++words.total;
  }
  return words;
}

// For "a a b" and "a b b" the common count is 1 + 1, giving 2 * 2 / 6, about 0.67. The early
// return avoids dividing zero by zero.
double word_similarity(const WordCounts& a, const WordCounts& b) {
  if (a.total == 0 && b.total == 0) return 1.0;
  const WordCounts& small = a.counts.size() <= b.counts.size() ? a : b;
  const WordCounts& large = &small == &a ? b : a;
  std::uint64_t common = 0;
  for (const auto& [word, count] : small.counts) {
    auto found = large.counts.find(word);
    if (found != large.counts.end()) common += std::min(count, found->second);
  }
  return 2.0 * static_cast<double>(common) /
         (static_cast<double>(a.total) + static_cast<double>(b.total));
}

}  // namespace norle::analysis
