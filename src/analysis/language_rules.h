// What each syntax node of a source file is, by per-language tables.
//
// A language's rules are one table of NodeRule rows keyed by node kind:
// the symbol kind, the plain name, where the signature ends and the
// container shape, each a plain value or a small named function. A row
// that needs more than that names one special function that classifies the
// node alone. Any node kind the table does not name, and any row whose name
// (or other required part) is absent, gives a statement.
//
// Adding a language: one rules_<language>.cpp that defines its table, its
// declaration below and its case in rules_for_language.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comment_index.h"
#include "norle/analysis/language.h"
#include "norle/protocol/states/symbol.h"

namespace norle::analysis {

// What one segmentation call shares with every classification and cut.
struct SegmentContext {
  // The normalised file name.
  std::string_view path;
  // The content exactly as given (a byte-order mark included).
  std::string_view source;
  CommentIndex comments;
  Language language = Language::None;

  // The comment that starts at `offset`, or none.
  std::optional<CommentSpan> comment_at(std::uint32_t offset) const {
    return comments.starting_at(offset);
  }
};

// A node whose members become child segments.
struct ContainerInfo {
  // The node whose named children are the candidate members.
  TSNode body;
  // Members start at or after it; the container's own text reaches it.
  std::uint32_t inner_start = 0;
  // Members end at or before it; absent: the container's segment end.
  std::optional<std::uint32_t> inner_end;
  // The qualified prefix of the members.
  std::optional<std::string> child_prefix;
  // Passed to the classification of every member: set in type bodies.
  bool member = false;
  // The items after the node in its own list are members too.
  bool takes_following_items = false;
};

// The classification of one node.
struct NodeClass {
  std::string name;  // the plain name; empty for statements
  protocol::SymbolKind kind = protocol::SymbolKind::Statement;
  bool is_statement = true;
  // The signature covers the node from its start to here; absent: the node.
  std::optional<std::uint32_t> signature_end;
  std::optional<ContainerInfo> container;
};

// Container shapes.
enum class Shape : std::uint8_t {
  Leaf,
  // The "body" field, members between its first "{" and its last "}".
  Braces,
  // The node itself, members between its first "(" and its last ")"; no
  // child prefix, member flag clear.
  Parentheses,
  // The node itself, members after its first ";", and the items that
  // follow the node (a C# file-scoped namespace, whose grammar leaves the
  // declarations beside it); member flag clear.
  Semicolon,
  // The "body" field, members after the node's last ":" before the body;
  // member flag set.
  Colon,
};

using NameRule = std::optional<std::string> (*)(const SegmentContext&, TSNode);
using KindRule = protocol::SymbolKind (*)(const SegmentContext&, TSNode, std::string_view name,
                                          bool member);
using SignatureRule = std::optional<std::uint32_t> (*)(const SegmentContext&, TSNode);
using SpecialRule = NodeClass (*)(const SegmentContext&, TSNode, bool member);

struct NodeRule {
  std::initializer_list<std::string_view> node_kinds;
  protocol::SymbolKind kind = protocol::SymbolKind::Statement;
  // Decides the kind in place of `kind` when set.
  KindRule choose_kind = nullptr;
  // The plain name; when null, field_text of "name". None: a statement.
  NameRule name = nullptr;
  // Where the signature ends; when null, it is the whole node.
  SignatureRule signature = nullptr;
  Shape shape = Shape::Leaf;
  // The member flag of a Braces container.
  bool member = false;
  // Classifies the node alone; the other fields are unused when set.
  SpecialRule special = nullptr;
};

// The language tables.
std::span<const NodeRule> rust_rules();
std::span<const NodeRule> python_rules();
std::span<const NodeRule> typescript_rules();  // also TSX
std::span<const NodeRule> go_rules();
std::span<const NodeRule> java_rules();
std::span<const NodeRule> csharp_rules();
std::span<const NodeRule> swift_rules();
std::span<const NodeRule> php_rules();
std::span<const NodeRule> css_rules();  // also SCSS and Sass

// The table of a language; empty for a language without rules.
std::span<const NodeRule> rules_for_language(Language language);

// The classification of `node` by its language's table; `member` is the
// member flag of the enclosing container (clear at top level).
NodeClass classify_top_level(const SegmentContext& context, TSNode node, bool member);

// A row applied to a node whose kind it names.
NodeClass apply_rule(const NodeRule& rule, const SegmentContext& context, TSNode node, bool member);

// The container of a shape, or none when the node lacks the parts.
std::optional<ContainerInfo> container_for_shape(Shape shape, TSNode node,
                                                 std::optional<std::string> child_prefix,
                                                 bool member);

NodeClass statement_class();
NodeClass symbol_class(std::string name, protocol::SymbolKind kind,
                       std::optional<std::uint32_t> signature_end = std::nullopt,
                       std::optional<ContainerInfo> container = std::nullopt);

// Shared row parts.
// The start of the "body" field; none without one.
std::optional<std::uint32_t> signature_to_body(const SegmentContext& context, TSNode node);
// `method` when the member flag is set, else `function`.
protocol::SymbolKind function_or_method(const SegmentContext& context, TSNode node,
                                        std::string_view name, bool member);
// "<import:" + the node's text after its `keyword` child token (so
// attributes and modifiers before the keyword are not part of it), white
// space normalised, without trailing ';' characters when `drop_semicolons`;
// none when the node has no such child.
std::optional<std::string> import_after_keyword(const SegmentContext& context, TSNode node,
                                                std::string_view keyword, bool drop_semicolons);
// `node` when it has the kind, else the first named descendant of the kind
// in pre-order; none when there is no such node.
std::optional<TSNode> find_descendant_of_kind(TSNode node, std::string_view kind);

}  // namespace norle::analysis
