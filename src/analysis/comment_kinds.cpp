/*
 * Builds one table per language, indexed by grammar symbol, that marks the comment kinds. All
 * tables are made together on the first call of comment_kinds() and shared by reference
 * afterwards.
 */
#include "comment_kinds.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace norle::analysis {
namespace {

constexpr std::size_t kLanguages = static_cast<std::size_t>(Language::None) + 1;

}  // namespace

CommentKinds::CommentKinds(GrammarEntry grammar) {
  // Without a grammar the table stays empty.
  if (!grammar) return;
  const TSLanguage* language = grammar();
  const std::uint32_t count = ts_language_symbol_count(language);
  comment_.resize(count);
  for (std::uint32_t symbol = 0; symbol < count; ++symbol) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
    // Matches any name containing the word, such as "line_comment"; a null name is left unmarked.
    comment_[symbol] = name && std::string_view(name).find("comment") != std::string_view::npos;
  }
}

const CommentKinds& comment_kinds(Language language) {
  static const std::array<CommentKinds, kLanguages> kinds = [] {
    auto make = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<CommentKinds, kLanguages>{
          CommentKinds(grammar_for_language(static_cast<Language>(I)))...};
    };
    return make(std::make_index_sequence<kLanguages>{});
  }();
  // A value past None is clamped to the last table instead of reading beyond the array.
  return kinds[std::min(static_cast<std::size_t>(language), kLanguages - 1)];
}

}  // namespace norle::analysis
