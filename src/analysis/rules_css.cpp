// CSS, SCSS and Sass: rule sets, declarations, at-rules and imports, all
// leaves. A signature runs up to the rule's block.
#include "language_rules.h"
#include "node_text.h"
#include "norle/base/white_space.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// Looks at the node's own children only, so a block nested deeper is not taken for this rule's.
std::optional<TSNode> first_block(TSNode node) {
  return first_named_child_of_kinds(node, {"block"});
}

// A rule without a block gives none, and its signature is then the whole node.
std::optional<std::uint32_t> signature_to_block(const SegmentContext&, TSNode node) {
  std::optional<TSNode> block = first_block(node);
  if (!block) return std::nullopt;
  return ts_node_start_byte(*block);
}

// The rule's text before its block, without trailing ';' characters, white
// space normalised: "@media screen and (min-width: 1px)".
std::string css_header_text(const SegmentContext& context, TSNode node) {
  // `@media print { }` ends at its block and gives "@media print", the fold removing the blank
  // before the brace. `@use 'sass:math';` has no block, so it runs to the node's end and loses its
  // semicolon.
  std::uint32_t start = ts_node_start_byte(node);
  std::optional<TSNode> block = first_block(node);
  std::uint32_t end = block ? ts_node_start_byte(*block) : ts_node_end_byte(node);
  std::string_view header = context.source.substr(start, end - start);
  while (!header.empty() && header.back() == ';') header.remove_suffix(1);
  return base::fold_white_space(header);
}

// Always yields a value, so rows using it never fall back to a statement for want of a name.
std::optional<std::string> header_name(const SegmentContext& context, TSNode node) {
  return css_header_text(context, node);
}

// "<import:'sass:math'>": the header after its keyword.
std::optional<std::string> css_import_name(const SegmentContext& context, TSNode node) {
  std::string header = css_header_text(context, node);
  // Folding leaves single spaces, so the first one ends the keyword. In "@use 'sass:math'" it is
  // at 4 and five characters go. A header without a space is kept whole, keyword included.
  std::size_t blank = header.find(' ');
  std::string_view imported = header;
  if (blank != std::string::npos) imported.remove_prefix(blank + 1);
  return "<import:" + std::string(imported) + ">";
}

// A selector list spread over several lines folds to one, so re-wrapping it at its existing blanks
// keeps the name.
std::optional<std::string> selectors_name(const SegmentContext& context, TSNode node) {
  std::optional<TSNode> selectors = first_named_child_of_kinds(node, {"selectors"});
  if (!selectors) return std::nullopt;
  return base::fold_white_space(node_text(context.source, *selectors));
}

// Takes whichever of the two kinds comes first, so `color: red` is named "color".
std::optional<std::string> declaration_name(const SegmentContext& context, TSNode node) {
  std::optional<TSNode> property =
      first_named_child_of_kinds(node, {"property_name", "variable_name"});
  if (!property) return std::nullopt;
  return base::fold_white_space(node_text(context.source, *property));
}

// "@keyframes spin".
NodeClass classify_css_keyframes(const SegmentContext& context, TSNode node, bool) {
  std::optional<TSNode> name = first_named_child_of_kinds(node, {"keyframes_name"});
  // Unlike the at-rules named by their header, keyframes without a name child become a statement.
  if (!name) return statement_class();
  return symbol_class("@keyframes " + std::string(node_text(context.source, *name)),
                      SymbolKind::AtRule, signature_to_block(context, node));
}

// RulesBySymbol keeps pointers to these rows, so the table needs static lifetime. The CSS and SCSS
// grammars share it; a kind that one of them lacks matches none of its symbols and has no effect.
const NodeRule kCssRules[] = {
    {.node_kinds = {"rule_set"},
     .kind = SymbolKind::Selector,
     .name = selectors_name,
     .signature = signature_to_block},
    {.node_kinds = {"declaration"},
     .kind = SymbolKind::Variable,
     .name = declaration_name,
     .signature = signature_to_block},
    {.node_kinds = {"at_rule", "media_statement", "supports_statement", "mixin_statement",
                    "function_statement", "scope_statement"},
     .kind = SymbolKind::AtRule,
     .name = header_name,
     .signature = signature_to_block},
    {.node_kinds = {"keyframes_statement"}, .special = classify_css_keyframes},
    {.node_kinds = {"import_statement", "use_statement", "forward_statement"},
     .kind = SymbolKind::Import,
     .name = css_import_name,
     .signature = signature_to_block},
};

}  // namespace

std::span<const NodeRule> css_rules() { return kCssRules; }

}  // namespace norle::analysis
