// Source languages and the file names that segments carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern "C" {
struct TSLanguage;
}

namespace norle::analysis {

// The one-byte language number of a source file, taken from its extension.
// `None` (11) is every file without a supported language, JSON included.
enum class Language : std::uint8_t {
  Rust,        // rs
  TypeScript,  // ts, js
  Tsx,         // tsx, jsx
  Python,      // py
  Go,          // go
  Java,        // java
  CSharp,      // cs
  Swift,       // swift
  Php,         // php
  Css,         // css
  Scss,        // scss, sass
  None,
};

// The language of an extension (without the dot), compared byte for byte
// and case-sensitively; `None` for anything else, the empty text included.
Language language_for_extension(std::string_view extension);

// The language of a path: the extension is the text after the last '.',
// taken only when the last '/'-separated component holds a '.'.
Language language_for_path(std::string_view path);

// A grammar's entry point, e.g. tree_sitter_rust.
using GrammarEntry = const TSLanguage* (*)();

// The grammar of a language, or null for `None`.
GrammarEntry grammar_for_language(Language language);

// True when the path, ASCII letters folded to lower case, ends in ".json" or
// ".jsonc".
bool is_json_path(std::string_view path);

// The file name written into FileState.path and every SymbolId.file: the
// canonical repository path when the path is acceptable as one, otherwise
// the path as given with every '\' turned into '/'. Never fails.
std::string normalize_segment_path(std::string_view path);

}  // namespace norle::analysis
