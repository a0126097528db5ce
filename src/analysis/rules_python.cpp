// Python: classes, functions, imports and assignments. Members are joined
// with ".".
#include "language_rules.h"
#include "node_text.h"
#include "norle/base/white_space.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// The definition it wraps; the segment still covers the decorators.
NodeClass classify_decorated_definition(const SegmentContext& context, TSNode node, bool member) {
  // Kind and name come from the wrapped class or function, which is classified as if it stood
  // alone. Passing member on is what keeps a decorated function in a class a method, such as
  // Cls.m.
  std::optional<TSNode> definition = field_child(node, "definition");
  if (!definition) return statement_class();
  return classify_top_level(context, *definition, member);
}

// An assignment statement is the variable (or, in a class, the field) it
// assigns, its signature running up to the value.
NodeClass classify_python_assignment(const SegmentContext& context, TSNode node, bool member) {
  // The grammar wraps any bare expression in this statement, so a call or a docstring reaches this
  // point as well and is left a plain statement.
  std::optional<TSNode> assignment = first_named_child(node);
  if (!assignment || node_kind(*assignment) != "assignment") return statement_class();
  // The whole left side is the name, so `a.b = 1` is the variable a.b.
  std::optional<std::string> name = field_text(context.source, *assignment, "left");
  if (!name) return statement_class();
  // Stays unset when there is no value, as in `x: int`, since there is then no place to cut.
  std::optional<std::uint32_t> signature_end;
  if (std::optional<TSNode> right = field_child(*assignment, "right")) {
    // For `X = 1` the signature is "X =", so assigning another value does not change it.
    signature_end = ts_node_start_byte(*right);
  }
  return symbol_class(std::move(*name), member ? SymbolKind::Field : SymbolKind::Variable,
                      signature_end);
}

// Named by the first module imported.
std::optional<std::string> python_import_name(const SegmentContext& context, TSNode node) {
  // For `import a, b` this is a; the modules after it appear only in the text.
  std::optional<TSNode> first = first_named_child_of_kinds(node, {"dotted_name", "aliased_import"});
  if (!first) return std::nullopt;
  TSNode module = *first;
  // For `import a.b as c` the name is a.b, so the alias does not affect it.
  if (node_kind(module) == "aliased_import") {
    if (std::optional<TSNode> name = field_child(module, "name")) module = *name;
  }
  return "<import:" + base::fold_white_space(node_text(context.source, module)) + ">";
}

// The imported names are left out, so two statements importing from the same module get the same
// name. Relative modules keep their dots, as in <import:.a.b>.
std::optional<std::string> import_from_name(const SegmentContext& context, TSNode node) {
  std::optional<std::string> module = field_text(context.source, node, "module_name");
  if (!module) return std::nullopt;
  return "<import:" + *module + ">";
}

// The grammar has a separate node kind for this import, so the name is fixed and needs nothing
// from the node.
std::optional<std::string> future_import_name(const SegmentContext&, TSNode) {
  return "<import:__future__>";
}

// The first named child is the left side, so `type T = int` gives T.
std::optional<std::string> type_alias_name(const SegmentContext& context, TSNode node) {
  std::optional<TSNode> first = first_named_child(node);
  if (!first) return std::nullopt;
  return base::fold_white_space(node_text(context.source, *first));
}

// A class is cut at its colon and, having no closing token, gets an empty footer.
const NodeRule kPythonRules[] = {
    {.node_kinds = {"class_definition"},
     .kind = SymbolKind::Class,
     .signature = signature_to_body,
     .shape = Shape::Colon},
    {.node_kinds = {"function_definition"},
     .choose_kind = function_or_method,
     .signature = signature_to_body},
    {.node_kinds = {"decorated_definition"}, .special = classify_decorated_definition},
    {.node_kinds = {"import_statement"}, .kind = SymbolKind::Import, .name = python_import_name},
    {.node_kinds = {"import_from_statement"}, .kind = SymbolKind::Import, .name = import_from_name},
    {.node_kinds = {"future_import_statement"},
     .kind = SymbolKind::Import,
     .name = future_import_name},
    {.node_kinds = {"type_alias_statement"},
     .kind = SymbolKind::TypeAlias,
     .name = type_alias_name},
    {.node_kinds = {"expression_statement"}, .special = classify_python_assignment},
};

}  // namespace

std::span<const NodeRule> python_rules() { return kPythonRules; }

}  // namespace norle::analysis
