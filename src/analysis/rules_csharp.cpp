// C#: namespaces, types with their members and using directives. Members
// are joined with ".".
#include "language_rules.h"
#include "node_text.h"
#include "norle/base/white_space.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// `namespace N;`: the signature is the declaration through its ";".
std::optional<std::uint32_t> end_of_first_semicolon(const SegmentContext&, TSNode node) {
  std::optional<TSNode> semicolon = find_child_of_kind(node, ";");
  if (!semicolon) return std::nullopt;
  return ts_node_end_byte(*semicolon);
}

// A field is named by its first declarator: `int a, b;` is a.
std::optional<std::string> field_name(const SegmentContext& context, TSNode node) {
  std::optional<TSNode> declarator = find_descendant_of_kind(node, "variable_declarator");
  if (!declarator) return std::nullopt;
  if (std::optional<std::string> name = field_text(context.source, *declarator, "name")) {
    return name;
  }
  std::optional<TSNode> first = first_named_child(*declarator);
  if (!first) return std::nullopt;
  return base::fold_white_space(node_text(context.source, *first));
}

// "<import:System>", "<import:static System.Math>", "<import:M = System.Math>":
// the text after the "using" keyword, so `global using System;` is
// "<import:System>" too.
std::optional<std::string> using_name(const SegmentContext& context, TSNode node) {
  return import_after_keyword(context, node, "using", true);
}

const NodeRule kCSharpRules[] = {
    {.node_kinds = {"namespace_declaration"},
     .kind = SymbolKind::Namespace,
     .signature = signature_to_body,
     .shape = Shape::Braces},
    {.node_kinds = {"file_scoped_namespace_declaration"},
     .kind = SymbolKind::Namespace,
     .signature = end_of_first_semicolon,
     .shape = Shape::Semicolon},
    {.node_kinds = {"class_declaration", "record_declaration"},
     .kind = SymbolKind::Class,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"struct_declaration"},
     .kind = SymbolKind::Struct,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"interface_declaration"},
     .kind = SymbolKind::Interface,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"enum_declaration"}, .kind = SymbolKind::Enum},
    {.node_kinds = {"delegate_declaration"}, .kind = SymbolKind::TypeAlias},
    {.node_kinds = {"method_declaration", "local_function_statement"},
     .choose_kind = function_or_method,
     .signature = signature_to_body},
    {.node_kinds = {"constructor_declaration"},
     .kind = SymbolKind::Constructor,
     .signature = signature_to_body},
    {.node_kinds = {"property_declaration"}, .kind = SymbolKind::Property},
    {.node_kinds = {"field_declaration"}, .kind = SymbolKind::Field, .name = field_name},
    {.node_kinds = {"using_directive"}, .kind = SymbolKind::Import, .name = using_name},
};

}  // namespace

std::span<const NodeRule> csharp_rules() { return kCSharpRules; }

}  // namespace norle::analysis
