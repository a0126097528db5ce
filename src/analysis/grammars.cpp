/*
 * Holds the table of linked grammars and hands it out as a read-only span.
 */
#include "grammars.h"

#include <array>

namespace norle::analysis {

std::span<const Grammar> grammars() {
  // Static storage keeps the array alive after the return, so the span stays valid. An entry
  // beyond the size of 11 would not compile.
  static constexpr std::array<Grammar, 11> kGrammars{{
      {"c_sharp", tree_sitter_c_sharp},
      {"css", tree_sitter_css},
      {"go", tree_sitter_go},
      {"java", tree_sitter_java},
      {"php", tree_sitter_php},
      {"python", tree_sitter_python},
      {"rust", tree_sitter_rust},
      {"scss", tree_sitter_scss},
      {"swift", tree_sitter_swift},
      {"tsx", tree_sitter_tsx},
      {"typescript", tree_sitter_typescript},
  }};
  return kGrammars;
}

}  // namespace norle::analysis
