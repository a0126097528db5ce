// PHP: types with their members, functions, namespaces, constants and use
// declarations. Members are joined with "::".
#include "language_rules.h"
#include "node_text.h"
#include "norle/base/white_space.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// `const X = 1, Y = 2;` is X.
std::optional<std::string> const_name(const SegmentContext& context, TSNode node) {
  // The search returns one element, so the later constants of the same declaration get no symbol
  // and remain only in its text.
  std::optional<TSNode> element = find_descendant_of_kind(node, "const_element");
  if (!element) return std::nullopt;
  // The name is the first named child of the element and the value comes after it: for `X = 1`
  // this is X.
  std::optional<TSNode> name = first_named_child(*element);
  if (!name) return std::nullopt;
  return base::fold_white_space(node_text(context.source, *name));
}

// `public $p = 1, $q;` is $p.
std::optional<std::string> property_name(const SegmentContext& context, TSNode node) {
  // The variable_name node includes the dollar sign, so the member is found as C::$p and cannot be
  // confused with a constant C::p.
  std::optional<TSNode> variable = find_descendant_of_kind(node, "variable_name");
  if (!variable) return std::nullopt;
  return base::fold_white_space(node_text(context.source, *variable));
}

// "<import:Foo\Bar>", "<import:function Baz\qux>".
std::optional<std::string> use_name(const SegmentContext& context, TSNode node) {
  // The name is taken from what follows the keyword, so a `function` marker stays in it and tells
  // an imported function from a class of the same path.
  return import_after_keyword(context, node, "use", true);
}

// Enum cases have no entry here, so inside an enum they show up as Suit::<stmt>. A namespace has
// neither a shape nor a signature function: it stays a leaf, and its signature covers the whole
// definition. Functions and methods stop at their bodies, so editing a body leaves their signature
// hash as it was.
const NodeRule kPhpRules[] = {
    {.node_kinds = {"class_declaration"},
     .kind = SymbolKind::Class,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"interface_declaration"},
     .kind = SymbolKind::Interface,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"trait_declaration"},
     .kind = SymbolKind::Trait,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"enum_declaration"},
     .kind = SymbolKind::Enum,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"function_definition"},
     .kind = SymbolKind::Function,
     .signature = signature_to_body},
    {.node_kinds = {"method_declaration"},
     .kind = SymbolKind::Method,
     .signature = signature_to_body},
    {.node_kinds = {"namespace_definition"}, .kind = SymbolKind::Namespace},
    {.node_kinds = {"const_declaration"}, .kind = SymbolKind::Const, .name = const_name},
    {.node_kinds = {"property_declaration"}, .kind = SymbolKind::Property, .name = property_name},
    {.node_kinds = {"namespace_use_declaration"}, .kind = SymbolKind::Import, .name = use_name},
};

}  // namespace

// The span refers to the static table above, so callers may keep it for the whole run.
std::span<const NodeRule> php_rules() { return kPhpRules; }

}  // namespace norle::analysis
