// Go: functions, methods, imports and declarations with what they declare.
// Members are joined with ".".
#include <algorithm>

#include "language_rules.h"
#include "node_text.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// The receiver's type without pointer marks and type arguments: the
// receiver `(s *Store[K, V])` gives Store. Empty without a receiver type.
std::string receiver_type(const SegmentContext& context, TSNode method) {
  std::optional<TSNode> receiver = field_child(method, "receiver");
  if (!receiver) return {};
  std::optional<TSNode> parameter = find_descendant_of_kind(*receiver, "parameter_declaration");
  if (!parameter) return {};
  std::optional<std::string> type = field_text(context.source, *parameter, "type");
  if (!type) return {};
  std::string_view text = *type;
  text.remove_prefix(std::min(text.find_first_not_of('*'), text.size()));
  text = text.substr(0, text.find('['));
  return std::string(trim(text));
}

std::optional<std::string> method_name(const SegmentContext& context, TSNode node) {
  std::optional<std::string> name = field_text(context.source, node, "name");
  if (!name) return std::nullopt;
  std::string type = receiver_type(context, node);
  if (type.empty()) return name;
  return type + "." + *name;
}

// "<imports>" for a parenthesised group, else "<import:path>".
std::optional<std::string> go_import_name(const SegmentContext& context, TSNode node) {
  if (first_named_child_of_kinds(node, {"import_spec_list"})) return "<imports>";
  std::optional<TSNode> entry = first_named_child_of_kinds(node, {"import_spec"});
  if (!entry) return std::nullopt;
  std::optional<TSNode> path = field_child(*entry, "path");
  if (!path) return std::nullopt;
  return "<import:" + std::string(strip_quotes(trim(node_text(context.source, *path)))) + ">";
}

SymbolKind go_type_kind(const SegmentContext&, TSNode node, std::string_view, bool) {
  std::optional<TSNode> type = field_child(node, "type");
  if (type && node_kind(*type) == "interface_type") return SymbolKind::Interface;
  if (type && node_kind(*type) == "struct_type") return SymbolKind::Struct;
  return SymbolKind::TypeAlias;
}

// A group `const ( ... )` is a statement whose entries are its members; a
// single entry without parentheses is that entry, its segment still covering
// the keyword. The grammar puts the parentheses and entries of `var ( ... )`
// in a list node of their own.
NodeClass classify_go_declaration(const SegmentContext& context, TSNode node, bool member) {
  TSNode group_node = first_named_child_of_kinds(node, {"var_spec_list"}).value_or(node);
  if (find_child_of_kind(group_node, "(") && find_child_of_kind(group_node, ")")) {
    NodeClass group = statement_class();
    group.container = container_for_shape(Shape::Parentheses, group_node, std::nullopt, false);
    return group;
  }
  std::optional<TSNode> entry =
      first_named_child_of_kinds(node, {"type_spec", "type_alias", "const_spec", "var_spec"});
  if (!entry) return statement_class();
  return classify_top_level(context, *entry, member);
}

const NodeRule kGoRules[] = {
    {.node_kinds = {"function_declaration"},
     .kind = SymbolKind::Function,
     .signature = signature_to_body},
    {.node_kinds = {"method_declaration"},
     .kind = SymbolKind::Method,
     .name = method_name,
     .signature = signature_to_body},
    {.node_kinds = {"import_declaration"}, .kind = SymbolKind::Import, .name = go_import_name},
    {.node_kinds = {"var_declaration", "const_declaration", "type_declaration"},
     .special = classify_go_declaration},
    {.node_kinds = {"var_spec"}, .kind = SymbolKind::Variable},
    {.node_kinds = {"const_spec"}, .kind = SymbolKind::Const},
    {.node_kinds = {"type_spec", "type_alias"}, .choose_kind = go_type_kind},
};

}  // namespace

std::span<const NodeRule> go_rules() { return kGoRules; }

}  // namespace norle::analysis
