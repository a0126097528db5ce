/*
 * Turns a syntax node into a NodeClass by looking its kind up in the language's rule table.
 * classify_top_level finds the row in a table indexed by grammar symbol, and apply_rule then works
 * out the name, the kind, the signature end and the container, in that order. Without a row or a
 * name the node is a statement; a missing signature end or container still leaves a symbol.
 * Positions are byte offsets into the source, never copied text.
 */
#include "language_rules.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "node_text.h"
#include "norle/base/white_space.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// Scans the rows in table order, so the first row wins if two name the same kind. The result
// points into the table, which must therefore outlive it.
const NodeRule* find_rule(std::span<const NodeRule> rules, std::string_view kind) {
  for (const NodeRule& rule : rules) {
    for (std::string_view candidate : rule.node_kinds) {
      if (candidate == kind) return &rule;
    }
  }
  return nullptr;
}

// A language's rows by node symbol, each found once by the symbol's name.
class RulesBySymbol {
 public:
  // A language without a grammar leaves `rows_` empty, so `find` gives null for each of its nodes.
  explicit RulesBySymbol(Language language) {
    GrammarEntry grammar = grammar_for_language(language);
    if (!grammar) return;
    const TSLanguage* ts_language = grammar();
    std::span<const NodeRule> rules = rules_for_language(language);
    // One slot per symbol id; resize fills the slots with null, which stays as the mark for "no
    // row".
    rows_.resize(ts_language_symbol_count(ts_language));
    for (std::size_t symbol = 0; symbol < rows_.size(); ++symbol) {
      const char* name = ts_language_symbol_name(ts_language, static_cast<TSSymbol>(symbol));
      if (name) rows_[symbol] = find_rule(rules, name);
    }
  }

  // The row of the node's kind, or none.
  const NodeRule* find(TSNode node) const {
    // The bound check also covers the runtime's error symbol, whose id is the largest TSSymbol
    // value and lies past the symbol count.
    TSSymbol symbol = ts_node_symbol(node);
    return symbol < rows_.size() ? rows_[symbol] : nullptr;
  }

 private:
  std::vector<const NodeRule*> rows_;  // by symbol, aliases included
};

// Built once per process, None last; thread-safe.
const RulesBySymbol& rules_by_symbol(Language language) {
  // The first caller fills the tables in enum order, so a language's numeric value is its index.
  static const std::vector<RulesBySymbol> tables = [] {
    std::vector<RulesBySymbol> out;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(Language::None); ++i) {
      out.emplace_back(static_cast<Language>(i));
    }
    return out;
  }();
  // With None at 11 there are 12 tables, and a value above 11 is clamped to None's table.
  return tables[std::min(static_cast<std::size_t>(language), tables.size() - 1)];
}

// For `struct P { int x; }` at byte 0 the braces are at bytes 9 and 18, so the members' range is
// 10 to 18, the text " int x; ".
std::optional<ContainerInfo> braces_container(TSNode node, std::optional<std::string> prefix,
                                              bool member) {
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return std::nullopt;
  std::optional<std::uint32_t> open;
  std::optional<std::uint32_t> close;
  for_each_child(*body, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    // `open` keeps the first brace while `close` is overwritten by each later one, which leaves
    // the last.
    if (kind == "{" && !open) open = ts_node_end_byte(child);
    if (kind == "}") close = ts_node_start_byte(child);
  });
  if (!open || !close) return std::nullopt;
  return ContainerInfo{*body, *open, close, std::move(prefix), member};
}

// The node serves as its own body. With "(a b)" at byte 20, the members' range is 21 to 24.
std::optional<ContainerInfo> parentheses_container(TSNode node) {
  std::optional<std::uint32_t> open;
  std::optional<std::uint32_t> close;
  for_each_child(node, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind == "(" && !open) open = ts_node_end_byte(child);
    if (kind == ")") close = ts_node_start_byte(child);
  });
  if (!open || !close) return std::nullopt;
  return ContainerInfo{node, *open, close, std::nullopt, false};
}

// For `namespace F;` at byte 0 the members start at 12. The end stays open, and the final `true`
// sets takes_following_items.
std::optional<ContainerInfo> semicolon_container(TSNode node, std::optional<std::string> prefix) {
  std::optional<TSNode> semicolon = find_child_of_kind(node, ";");
  if (!semicolon) return std::nullopt;
  return ContainerInfo{node, ts_node_end_byte(*semicolon), std::nullopt, std::move(prefix), false,
                       true};
}

// For `class A: pass` at byte 0 the colon ends at 8 and the body starts at 9. The members start at
// 8, so whatever lies between the colon and the body falls in their range. There is no closing
// token, hence no inner end.
std::optional<ContainerInfo> colon_container(TSNode node, std::optional<std::string> prefix) {
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return std::nullopt;
  std::uint32_t body_start = ts_node_start_byte(*body);
  std::optional<std::uint32_t> colon_end;
  for_each_child(node, [&](TSNode child) {
    if (node_kind(child) == ":" && ts_node_end_byte(child) <= body_start) {
      colon_end = ts_node_end_byte(child);
    }
  });
  if (!colon_end) return std::nullopt;
  return ContainerInfo{*body, *colon_end, std::nullopt, std::move(prefix), true};
}

}  // namespace

// TypeScript and TSX share rows although their grammars differ: rows name kinds as text, and
// RulesBySymbol resolves them to each grammar's own symbol ids. An empty span makes every node of
// the language a statement.
std::span<const NodeRule> rules_for_language(Language language) {
  switch (language) {
    case Language::Rust:
      return rust_rules();
    case Language::TypeScript:
    case Language::Tsx:
      return typescript_rules();
    case Language::Python:
      return python_rules();
    case Language::Go:
      return go_rules();
    case Language::Java:
      return java_rules();
    case Language::CSharp:
      return csharp_rules();
    case Language::Swift:
      return swift_rules();
    case Language::Php:
      return php_rules();
    case Language::Css:
    case Language::Scss:
      return css_rules();
    default:
      return {};
  }
}

NodeClass classify_top_level(const SegmentContext& context, TSNode node, bool member) {
  const NodeRule* rule = rules_by_symbol(context.language).find(node);
  if (!rule) return statement_class();
  return apply_rule(*rule, context, node, member);
}

NodeClass apply_rule(const NodeRule& rule, const SegmentContext& context, TSNode node,
                     bool member) {
  // A special function takes over completely; not even a name is required of it.
  if (rule.special) return rule.special(context, node, member);
  std::optional<std::string> name =
      rule.name ? rule.name(context, node) : field_text(context.source, node, "name");
  // Only an absent name gives a statement; an empty string still counts as a name.
  if (!name) return statement_class();
  // `member` says where this node sits, while the row's own `member`, used below, is the flag
  // handed on to the node's children.
  SymbolKind kind = rule.choose_kind ? rule.choose_kind(context, node, *name, member) : rule.kind;
  std::optional<std::uint32_t> signature_end =
      rule.signature ? rule.signature(context, node) : std::nullopt;
  std::optional<ContainerInfo> container;
  if (rule.shape != Shape::Leaf)
    container = container_for_shape(rule.shape, node, *name, rule.member);
  // The name is moved last because the kind rule and the child prefix above still read it.
  return symbol_class(std::move(*name), kind, signature_end, std::move(container));
}

std::optional<ContainerInfo> container_for_shape(Shape shape, TSNode node,
                                                 std::optional<std::string> child_prefix,
                                                 bool member) {
  switch (shape) {
    case Shape::Leaf:
      return std::nullopt;
    case Shape::Braces:
      return braces_container(node, std::move(child_prefix), member);
    case Shape::Parentheses:
      return parentheses_container(node);
    case Shape::Semicolon:
      return semicolon_container(node, std::move(child_prefix));
    case Shape::Colon:
      return colon_container(node, std::move(child_prefix));
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler that checks
  // enum switches can report a shape left out above.
  return std::nullopt;
}

NodeClass statement_class() { return NodeClass{}; }

NodeClass symbol_class(std::string name, SymbolKind kind,
                       std::optional<std::uint32_t> signature_end,
                       std::optional<ContainerInfo> container) {
  // Positional, so it depends on the field order of NodeClass; `false` is is_statement.
  return NodeClass{std::move(name), kind, false, signature_end, std::move(container)};
}

std::optional<std::uint32_t> signature_to_body(const SegmentContext&, TSNode node) {
  std::optional<TSNode> body = field_child(node, "body");
  if (!body) return std::nullopt;
  return ts_node_start_byte(*body);
}

SymbolKind function_or_method(const SegmentContext&, TSNode, std::string_view, bool member) {
  return member ? SymbolKind::Method : SymbolKind::Function;
}

// For `global using System;` with the keyword "using", the text from byte 12 on folds to
// "System;", which gives "<import:System>". The trim comes after the semicolons are dropped
// because `System ;` would otherwise keep its blank.
std::optional<std::string> import_after_keyword(const SegmentContext& context, TSNode node,
                                                std::string_view keyword, bool drop_semicolons) {
  std::optional<TSNode> token = find_child_of_kind(node, keyword);
  if (!token) return std::nullopt;
  const std::uint32_t from = ts_node_end_byte(*token);
  std::string text =
      base::fold_white_space(context.source.substr(from, ts_node_end_byte(node) - from));
  std::string_view imported = text;
  if (drop_semicolons) {
    while (!imported.empty() && imported.back() == ';') imported.remove_suffix(1);
  }
  std::string name = "<import:";
  name += trim(imported);
  name += '>';
  return name;
}

std::optional<TSNode> find_descendant_of_kind(TSNode node, std::string_view kind) {
  // The starting node is compared without the named check that its descendants must pass.
  if (node_kind(node) == kind) return node;
  // Pre-order over the subtree; unnamed nodes are tokens without children.
  TreeCursor cursor(node);
  TSTreeCursor* c = cursor.get();
  if (!ts_tree_cursor_goto_first_child(c)) return std::nullopt;
  while (true) {
    TSNode current = cursor.node();
    if (ts_node_is_named(current) && node_kind(current) == kind) return current;
    // Go down first; when there is no child, move to the next sibling, climbing until an ancestor
    // has one.
    if (ts_tree_cursor_goto_first_child(c)) continue;
    while (!ts_tree_cursor_goto_next_sibling(c)) {
      // Arriving back at the starting node means the subtree is used up. Stopping here, before the
      // next sibling step, keeps the walk inside it.
      if (!ts_tree_cursor_goto_parent(c) || ts_node_eq(cursor.node(), node)) return std::nullopt;
    }
  }
}

}  // namespace norle::analysis
