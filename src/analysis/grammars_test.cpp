/*
 * Checks that the linked grammars work with the tree-sitter runtime. One test parses a sample with
 * each grammar from grammars(), looking the sample up by the grammar's name; the other collects
 * the ABI versions the grammars report.
 */
#include "grammars.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace norle::analysis {
namespace {

// A small valid file per grammar; each must parse without error nodes.
const std::map<std::string_view, std::string> kSamples = {
    {"c_sharp", "class A { int F() { return 1; } }\n"},
    {"css", "a, b { color: red; }\n"},
    {"go", "package main\n\nfunc main() {}\n"},
    {"java", "class A { void f() {} }\n"},
    {"php", "<?php\nfunction f() { return 1; }\n"},
    {"python", "def f(x):\n    return x\n"},
    {"rust", "fn main() { let x = 1; }\n"},
    {"scss", "$a: 1px;\n.b { .c { margin: $a; } }\n"},
    {"swift", "func f() -> Int { return 1 }\n"},
    {"tsx", "const a = <div>{x}</div>;\n"},
    {"typescript", "function f(x: number): number { return x; }\n"},
};

TEST(Grammars, EachParsesASmallFile) {
  // Equal sizes, together with the lookup by name below, mean that a new grammar needs a sample
  // here too; a name without one makes at() throw.
  ASSERT_EQ(grammars().size(), kSamples.size());
  for (const Grammar& g : grammars()) {
    SCOPED_TRACE(std::string(g.name));
    std::unique_ptr<TSParser, decltype(&ts_parser_delete)> parser(ts_parser_new(),
                                                                  ts_parser_delete);
    // Setting the language fails when the runtime does not support the grammar's ABI version, so
    // this is checked before parsing.
    ASSERT_TRUE(ts_parser_set_language(parser.get(), g.language()));
    const std::string& text = kSamples.at(g.name);
    std::unique_ptr<TSTree, decltype(&ts_tree_delete)> tree(
        ts_parser_parse_string(parser.get(), nullptr, text.data(),
                               static_cast<uint32_t>(text.size())),
        ts_tree_delete);
    ASSERT_NE(tree, nullptr);
    TSNode root = ts_tree_root_node(tree.get());
    // The flag on the root covers the whole tree, so an error at any depth is caught here.
    EXPECT_FALSE(ts_node_has_error(root)) << ts_node_string(root);
    // A root without children would also be free of errors, so the parse must have produced
    // something.
    EXPECT_GT(ts_node_child_count(root), 0u);
  }
}

TEST(Grammars, RuntimeAcceptsAbi14And15) {
  std::set<uint32_t> versions;
  for (const Grammar& g : grammars()) versions.insert(ts_language_abi_version(g.language()));
  EXPECT_TRUE(versions.count(14)) << "no ABI 14 grammar among the pinned ones";
  EXPECT_TRUE(versions.count(15)) << "no ABI 15 grammar among the pinned ones";
  // Together with the next check this puts both 14 and 15 inside the range of ABI versions the
  // runtime's header declares.
  EXPECT_GE(TREE_SITTER_LANGUAGE_VERSION, 15);
  EXPECT_LE(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, 14);
}

}  // namespace
}  // namespace norle::analysis
