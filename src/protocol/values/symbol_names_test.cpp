/*
 * Checks the helpers that take symbol paths apart and build ids and labels from them. The tables
 * cover the near misses too, since a suffix that is not quite a decoration has to stay part of the
 * name.
 */
#include "norle/protocol/values/symbol_names.h"

#include <gtest/gtest.h>

namespace norle::protocol {
namespace {

// The decoration goes first because it may hold a dot: cutting "foo#0123abcd.2" at the last '.'
// first would leave "2". After it come the last "::" and then the last '.', so
// "app::model::Type.method" becomes "Type.method" and then "method".
TEST(SymbolLeafNameTest, CutsDecorationThenSeparators) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"a::b::c", "c"},
      {"a.b", "b"},
      {"plain", "plain"},
      {"", ""},
      {"app::model::Type.method", "method"},
      {"foo#0123abcd.2", "foo"},
      {"A::foo#0123abcd", "foo"},
      {"foo#0123ABCD", "foo#0123ABCD"},  // not a decoration: upper case
      {"foo#0123abc", "foo#0123abc"},    // seven digits
      {"f::<stmt:0123abcd>", "<stmt:0123abcd>"},
      {"a::", ""},
  };
  for (const auto& [path, leaf] : cases) EXPECT_EQ(symbol_leaf_name(path), leaf) << path;
}

// The number needs its dot and at least one digit, and nothing may follow it, so "0123abcd.",
// "0123abcd2" and "0123abcd.2.3" all fail.
TEST(IsDecorationHashTest, EightLowerHexDigitsAndAnOptionalNumber) {
  const std::pair<std::string_view, bool> cases[] = {
      {"0123abcd", true},      {"0123abcd.2", true}, {"0123abcd.10", true}, {"0123abc", false},
      {"0123ABCD", false},     {"0123abcd.", false}, {"0123abcd2", false},  {"0123abcd.x", false},
      {"0123abcd.2.3", false}, {"0123abcg", false},  {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(is_decoration_hash(text), want) << text;
}

TEST(FileSymbolIdTest, WholeFileIdIsKindAndPath) {
  const SymbolId whole = file_symbol_id("src/a.rs");
  EXPECT_EQ(whole, (SymbolId{"src/a.rs", "<file>", SymbolKind::File}));
  EXPECT_TRUE(is_file_symbol(whole));
  // The file path plays no part in the test; kind and qualified path must both match.
  EXPECT_TRUE(is_file_symbol(SymbolId{"other", "<file>", SymbolKind::File}));
  EXPECT_FALSE(is_file_symbol(SymbolId{"src/a.rs", "<file>", SymbolKind::Module}));
  EXPECT_FALSE(is_file_symbol(SymbolId{"src/a.rs", "main", SymbolKind::File}));
}

TEST(SymbolIdLabelsTest, LabelsInOrderAndAppended) {
  const std::vector<SymbolId> ids = {{"b.py", "f", SymbolKind::Function},
                                     {"a.py", "C.m", SymbolKind::Method}};
  EXPECT_EQ(symbol_id_labels(ids), (std::vector<std::string>{"b.py::f", "a.py::C.m"}));
  // The element already there must survive, as the function appends and does not clear.
  std::vector<std::string> out = {"first"};
  symbol_id_labels_into(ids, out);
  EXPECT_EQ(out, (std::vector<std::string>{"first", "b.py::f", "a.py::C.m"}));
}

}  // namespace
}  // namespace norle::protocol
