// Swift: types and extensions with their members, functions, properties
// and imports. Members are joined with ".".
#include "language_rules.h"
#include "node_text.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// One node kind holds classes, structs, enums and extensions; the keyword
// tells them apart.
SymbolKind declaration_kind(const SegmentContext& context, TSNode node, std::string_view, bool) {
  std::optional<TSNode> keyword = field_child(node, "declaration_kind");
  std::string_view text = keyword ? node_text(context.source, *keyword) : std::string_view();
  if (text == "enum") return SymbolKind::Enum;
  if (text == "extension") return SymbolKind::Impl;
  if (text == "struct") return SymbolKind::Struct;
  return SymbolKind::Class;
}

std::optional<std::string> init_name(const SegmentContext&, TSNode) { return "init"; }

SymbolKind property_or_variable(const SegmentContext&, TSNode, std::string_view, bool member) {
  return member ? SymbolKind::Property : SymbolKind::Variable;
}

// "<import:Foundation>", "<import:struct Swift.Int>": the text after the
// "import" keyword, so attributes and modifiers before it (`@testable`,
// `public`) are not part of the name.
std::optional<std::string> swift_import_name(const SegmentContext& context, TSNode node) {
  return import_after_keyword(context, node, "import", false);
}

const NodeRule kSwiftRules[] = {
    {.node_kinds = {"class_declaration"},
     .choose_kind = declaration_kind,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"protocol_declaration"}, .kind = SymbolKind::Interface},
    {.node_kinds = {"function_declaration"},
     .choose_kind = function_or_method,
     .signature = signature_to_body},
    {.node_kinds = {"init_declaration"},
     .kind = SymbolKind::Constructor,
     .name = init_name,
     .signature = signature_to_body},
    {.node_kinds = {"property_declaration"}, .choose_kind = property_or_variable},
    {.node_kinds = {"typealias_declaration"}, .kind = SymbolKind::TypeAlias},
    {.node_kinds = {"import_declaration"}, .kind = SymbolKind::Import, .name = swift_import_name},
};

}  // namespace

std::span<const NodeRule> swift_rules() { return kSwiftRules; }

}  // namespace norle::analysis
