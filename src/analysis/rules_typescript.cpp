// TypeScript and JavaScript, also with JSX: declarations, class members,
// imports and exports. Members are joined with ".".
#include "language_rules.h"
#include "node_text.h"
#include "norle/base/white_space.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// The name is absent in code such as `export default class {`, which is then called `default`.
std::optional<std::string> name_or_default(const SegmentContext& context, TSNode node) {
  std::optional<std::string> name = field_text(context.source, node, "name");
  return name ? std::move(name) : "default";
}

// A module's name without its quotes: 'foo' is foo.
std::optional<std::string> module_name(const SegmentContext& context, TSNode node) {
  std::optional<std::string> name = field_text(context.source, node, "name");
  if (!name) return std::nullopt;
  return std::string(strip_quotes(trim(*name)));
}

// White space is trimmed first, because the quotes have to be the outermost characters when they
// are stripped.
std::string unquoted(const SegmentContext& context, TSNode node) {
  return std::string(strip_quotes(trim(node_text(context.source, node))));
}

SymbolKind constructor_or_method(const SegmentContext&, TSNode, std::string_view name, bool) {
  return name == "constructor" ? SymbolKind::Constructor : SymbolKind::Method;
}

// A declaration is known by its first variable: `const z = 2, w = 3` gets the name z, and w adds
// no name of its own.
std::optional<TSNode> first_declarator(TSNode node) {
  return first_named_child_of_kinds(node, {"variable_declarator"});
}

// The `const` keyword is looked up as a child of the declaration; `let` and `var` both give
// Variable.
SymbolKind const_or_variable(const SegmentContext&, TSNode node, std::string_view, bool) {
  return find_child_of_kind(node, "const") ? SymbolKind::Const : SymbolKind::Variable;
}

std::optional<std::string> declarator_name(const SegmentContext& context, TSNode node) {
  std::optional<TSNode> declarator = first_declarator(node);
  if (!declarator) return std::nullopt;
  return field_text(context.source, *declarator, "name");
}

// The signature ends where the value starts, so `export const z = 2, w = 3;` is hashed as `export
// const z =` and a new value leaves the hash alone. Without a value there is no offset, and the
// cutter's signature_hash takes a missing end as the end of the whole node.
std::optional<std::uint32_t> declarator_value(const SegmentContext&, TSNode node) {
  std::optional<TSNode> declarator = first_declarator(node);
  if (!declarator) return std::nullopt;
  std::optional<TSNode> value = field_child(*declarator, "value");
  if (!value) return std::nullopt;
  return ts_node_start_byte(*value);
}

// `import x from "y"` becomes `<import:y>`, so changing what is imported from a module keeps the
// name.
std::optional<std::string> import_name(const SegmentContext& context, TSNode node) {
  if (std::optional<TSNode> source = field_child(node, "source")) {
    return "<import:" + unquoted(context, *source) + ">";
  }
  // With no source field the whole statement serves as the name, its white space folded so that
  // line breaks do not alter it.
  return "<import:" + base::fold_white_space(node_text(context.source, node)) + ">";
}

// An export is what it exports; the segment still covers the export.
NodeClass classify_ts_export(const SegmentContext& context, TSNode node, bool member) {
  // The inner declaration supplies name, kind and signature end, while the cutter still measures
  // from the export node. That is why the hashed signature begins with `export`.
  if (std::optional<TSNode> declaration = field_child(node, "declaration")) {
    return classify_top_level(context, *declaration, member);
  }
  // `export * from './x'` becomes `<export:./x>`; it counts as an import because it refers to
  // another module.
  if (std::optional<TSNode> source = field_child(node, "source")) {
    return symbol_class("<export:" + unquoted(context, *source) + ">", SymbolKind::Import);
  }
  if (find_child_of_kind(node, "default")) {
    std::optional<TSNode> value = field_child(node, "value");
    // An unnamed default class goes through the class rule and can be cut into members. Other
    // values, such as `42` or `App`, become a variable called `default`.
    if (value && node_kind(*value) == "class") return classify_top_level(context, *value, member);
    return symbol_class("default", SymbolKind::Variable);
  }
  // What remains has no declaration, source or default, for example `export { a };`.
  return statement_class();
}

// `declare module 'foo' {...}` is the module foo, kept whole.
NodeClass classify_ts_ambient_module(const SegmentContext& context, TSNode module) {
  std::optional<std::string> name = module_name(context, module);
  if (!name) return statement_class();
  return symbol_class(std::move(*name), SymbolKind::Module);
}

// An ambient declaration is the declaration after `declare`.
NodeClass classify_ts_ambient(const SegmentContext& context, TSNode node, bool member) {
  std::optional<TSNode> declared = first_named_child(node);
  if (!declared) return statement_class();
  // This check must come before the general call: the table's `module` rule has the Braces shape
  // and would allow the body to be cut into members.
  if (node_kind(*declared) == "module") return classify_ts_ambient_module(context, *declared);
  return classify_top_level(context, *declared, member);
}

// A statement, except one that holds a namespace.
NodeClass classify_ts_expression(const SegmentContext& context, TSNode node, bool member) {
  // The grammar wraps `namespace N {...}` in an expression statement, so the namespace has to be
  // looked for one level down.
  std::optional<TSNode> inner = first_named_child(node);
  if (!inner || node_kind(*inner) != "internal_module") return statement_class();
  return classify_top_level(context, *inner, member);
}

// Entries with `special` give no kind or name; their function decides, often by classifying an
// inner node through classify_top_level. The class entry alone sets `.member`, which the cutter
// hands on when it classifies the children.
const NodeRule kTypeScriptRules[] = {
    {.node_kinds = {"class", "class_declaration", "abstract_class_declaration"},
     .kind = SymbolKind::Class,
     .name = name_or_default,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"module", "internal_module"},
     .kind = SymbolKind::Namespace,
     .name = module_name,
     .signature = signature_to_body,
     .shape = Shape::Braces},
    {.node_kinds = {"enum_declaration"}, .kind = SymbolKind::Enum},
    {.node_kinds = {"interface_declaration"}, .kind = SymbolKind::Interface},
    {.node_kinds = {"type_alias_declaration"}, .kind = SymbolKind::TypeAlias},
    {.node_kinds = {"function_declaration", "generator_function_declaration", "function_signature"},
     .choose_kind = function_or_method,
     .name = name_or_default,
     .signature = signature_to_body},
    {.node_kinds = {"method_definition", "method_signature", "abstract_method_signature"},
     .choose_kind = constructor_or_method,
     .signature = signature_to_body},
    {.node_kinds = {"public_field_definition", "property_signature"}, .kind = SymbolKind::Field},
    {.node_kinds = {"lexical_declaration", "variable_declaration"},
     .choose_kind = const_or_variable,
     .name = declarator_name,
     .signature = declarator_value},
    {.node_kinds = {"import_statement"}, .kind = SymbolKind::Import, .name = import_name},
    {.node_kinds = {"export_statement"}, .special = classify_ts_export},
    {.node_kinds = {"ambient_declaration"}, .special = classify_ts_ambient},
    {.node_kinds = {"expression_statement"}, .special = classify_ts_expression},
};

}  // namespace

// The span points into a static array, so it stays valid for the whole run and callers own
// nothing.
std::span<const NodeRule> typescript_rules() { return kTypeScriptRules; }

}  // namespace norle::analysis
