// Texts and lookups over syntax nodes, shared by the language rules.
//
// White space is the Unicode White_Space property throughout.
#pragma once

#include <tree_sitter/api.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "norle/protocol/values/hash.h"

namespace norle::analysis {

// The source text of a node; empty when its range does not lie on character
// boundaries of `source`.
std::string_view node_text(std::string_view source, TSNode node);

// The plain hash of base::fold_white_space(text), without building that
// text.
protocol::Hash hash_normalized_whitespace(std::string_view text);

// `text` without its white-space characters.
std::string remove_white_space(std::string_view text);

// `text` without white space at either end.
std::string_view trim(std::string_view text);

// `text` without double quotes, single quotes and backquotes, in any number
// and mix, at either end.
std::string_view strip_quotes(std::string_view text);

// The child in a grammar field, or none.
std::optional<TSNode> field_child(TSNode node, std::string_view field);

// base::fold_white_space of the node_text of the child in `field`; none when
// there is no such child.
std::optional<std::string> field_text(std::string_view source, TSNode node, std::string_view field);

// The first child, named or not, of the kind.
std::optional<TSNode> find_child_of_kind(TSNode node, std::string_view kind);

// The first named child whose kind is one of `kinds`.
std::optional<TSNode> first_named_child_of_kinds(TSNode node,
                                                 std::initializer_list<std::string_view> kinds);

// The first named child, or none.
std::optional<TSNode> first_named_child(TSNode node);

}  // namespace norle::analysis
