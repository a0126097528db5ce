/*
 * Maps a path to a language by its last extension, and a language to its tree-sitter grammar. JSON
 * is recognized by a separate test that ignores case; the table has no entry for it, so
 * language_for_path gives None for such paths. Path normalization also lives here and returns a
 * usable string even when the canonical form is refused.
 */
#include "norle/analysis/language.h"

#include <algorithm>
#include <array>

#include "norle/analysis/grammars.h"
#include "norle/base/ascii.h"
#include "norle/protocol/values/repo_path.h"

namespace norle::analysis {
namespace {

struct ExtensionLanguage {
  std::string_view extension;
  Language language;
};

// Extensions stand without the dot. The count must match the rows: a larger one would add entries
// with an empty extension, which a name ending in a dot would match.
constexpr std::array<ExtensionLanguage, 14> kExtensions{{
    {"rs", Language::Rust},
    {"ts", Language::TypeScript},
    {"js", Language::TypeScript},
    {"tsx", Language::Tsx},
    {"jsx", Language::Tsx},
    {"py", Language::Python},
    {"go", Language::Go},
    {"java", Language::Java},
    {"cs", Language::CSharp},
    {"swift", Language::Swift},
    {"php", Language::Php},
    {"css", Language::Css},
    {"scss", Language::Scss},
    {"sass", Language::Scss},
}};

bool ends_with_folded(std::string_view text, std::string_view lower_suffix) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= lower_suffix.size() &&
         base::ascii_equal_ignoring_case(text.substr(text.size() - lower_suffix.size()),
                                         lower_suffix);
}

}  // namespace

// The match is exact, so "RS" gives None.
Language language_for_extension(std::string_view extension) {
  for (const ExtensionLanguage& entry : kExtensions) {
    if (entry.extension == extension) return entry.language;
  }
  return Language::None;
}

Language language_for_path(std::string_view path) {
  std::size_t slash = path.rfind('/');
  // Directories are cut off first, so the dot in a.b/Makefile is not taken for an extension.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return Language::None;
  return language_for_extension(name.substr(dot + 1));
}

GrammarEntry grammar_for_language(Language language) {
  switch (language) {
    case Language::Rust:
      return tree_sitter_rust;
    case Language::TypeScript:
      return tree_sitter_typescript;
    case Language::Tsx:
      return tree_sitter_tsx;
    case Language::Python:
      return tree_sitter_python;
    case Language::Go:
      return tree_sitter_go;
    case Language::Java:
      return tree_sitter_java;
    case Language::CSharp:
      return tree_sitter_c_sharp;
    case Language::Swift:
      return tree_sitter_swift;
    case Language::Php:
      return tree_sitter_php;
    case Language::Css:
      return tree_sitter_css;
    case Language::Scss:
      return tree_sitter_scss;
    case Language::None:
      return nullptr;
  }
  // Reached only by a value outside the cases above; like None, it gives null.
  return nullptr;
}

bool is_json_path(std::string_view path) {
  return ends_with_folded(path, ".json") || ends_with_folded(path, ".jsonc");
}

std::string normalize_segment_path(std::string_view path) {
  base::Result<std::string> canonical = protocol::canonical_repo_path(path);
  if (canonical.ok()) return std::move(canonical).value();
  // For a path canonical_repo_path refuses, only the backslashes are replaced and the rest is kept
  // as given.
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace norle::analysis
