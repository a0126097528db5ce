/*
 * Table-driven checks of the lookups from path to language and from language to grammar, and of
 * the JSON test and path normalisation. Each case prints its input on failure, so a broken row can
 * be found without a debugger. The grammar checks also pin the numbering of Language, on which the
 * tables indexed by language rely.
 */
#include "norle/analysis/language.h"

#include <gtest/gtest.h>

#include "grammars.h"

namespace norle::analysis {
namespace {

TEST(Language, ForPath) {
  struct Case {
    std::string_view path;
    Language language;
  };
  const Case cases[] = {
      {"src/lib.rs", Language::Rust},
      {"src/LIB.RS", Language::None},  // extensions are case-sensitive
      {"data/CONFIG.JSON", Language::None},
      {"a.b/Makefile", Language::None},  // the dot is in a directory name
      {"Makefile", Language::None},
      {"x.tar.gz", Language::None},
      {"web/app.ts", Language::TypeScript},
      {"web/app.js", Language::TypeScript},
      {"web/App.tsx", Language::Tsx},
      {"web/App.jsx", Language::Tsx},
      {"tool.py", Language::Python},
      {"main.go", Language::Go},
      {"A.java", Language::Java},
      {"A.cs", Language::CSharp},
      {"A.swift", Language::Swift},
      {"index.php", Language::Php},
      {"site.css", Language::Css},
      {"site.scss", Language::Scss},
      {"site.sass", Language::Scss},
      {"noext.", Language::None},
      {".rs", Language::Rust},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(language_for_path(c.path), c.language) << c.path;
  }
  // An empty extension has no language, in line with the "noext." case above.
  EXPECT_EQ(language_for_extension(""), Language::None);
}

TEST(Language, Grammars) {
  EXPECT_EQ(grammar_for_language(Language::None), nullptr);
  EXPECT_NE(grammar_for_language(Language::TypeScript), grammar_for_language(Language::Tsx));
  EXPECT_EQ(grammar_for_language(language_for_extension("js")), &tree_sitter_typescript);
  EXPECT_EQ(grammar_for_language(language_for_extension("jsx")), &tree_sitter_tsx);
  EXPECT_EQ(grammar_for_language(language_for_extension("sass")), &tree_sitter_scss);
  // Walks each value below None, so a language added there without a grammar fails with its
  // number. None has to stay last for this loop to reach them all.
  for (int n = 0; n < static_cast<int>(Language::None); ++n) {
    EXPECT_NE(grammar_for_language(static_cast<Language>(n)), nullptr) << n;
  }
  EXPECT_EQ(static_cast<int>(Language::None), 11);
}

// Case is ignored here, unlike in ForPath: CONFIG.JSON counts as JSON yet has no language. The dot
// is required, so "json" and "xjson" fail.
TEST(Language, JsonPaths) {
  struct Case {
    std::string_view path;
    bool json;
  };
  const Case cases[] = {
      {"data/CONFIG.JSON", true}, {"tsconfig.jsonc", true}, {"a/B.JsonC", true},   {".json", true},
      {"x.json5", false},         {"json", false},          {"x.json.bak", false}, {"xjson", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_json_path(c.path), c.json) << c.path;
}

// A relative path without ".." loses its "./" and doubled slashes.
TEST(Language, NormalizeSegmentPath) {
  struct Case {
    std::string_view path;
    std::string_view normalized;
  };
  const Case cases[] = {
      {"src/lib.rs", "src/lib.rs"},
      {"new\\b.rs", "new/b.rs"},
      {"./a//b.rs", "a/b.rs"},
      // Refused as keys: only the backslashes change.
      {"..\\up/x.rs", "../up/x.rs"},
      {"a/../b.rs", "a/../b.rs"},
      {"/abs.rs", "/abs.rs"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_segment_path(c.path), c.normalized) << c.path;
}

}  // namespace
}  // namespace norle::analysis
