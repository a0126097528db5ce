// The tree-sitter grammars linked into the program.
#pragma once

#include <span>
#include <string_view>

extern "C" {
struct TSLanguage;
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_scss(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_typescript(void);
}

namespace norle::analysis {

struct Grammar {
  std::string_view name;  // the entry point's name without "tree_sitter_"
  const TSLanguage* (*language)();
};

// Every linked grammar, in alphabetical order of name.
std::span<const Grammar> grammars();

}  // namespace norle::analysis
