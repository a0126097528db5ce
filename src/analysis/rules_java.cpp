// Java: types with their members, fields and imports. Members are joined
// with ".".
#include "language_rules.h"
#include "node_text.h"
#include "norle/base/white_space.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// A field is named by its first declarator: `int a, b;` is a.
std::optional<std::string> java_declarator_name(const SegmentContext& context, TSNode node) {
  // The child labelled "declarator" is the first one, so `int a, b;` makes a single field A.a. The
  // name b appears only in the text of that segment and has no symbol of its own.
  std::optional<TSNode> declarator = field_child(node, "declarator");
  if (!declarator) return std::nullopt;
  return field_text(context.source, *declarator, "name");
}

// "<import:java.util.List>", or "<import:java.util.*>" for a whole package.
std::optional<std::string> java_import_name(const SegmentContext& context, TSNode node) {
  // Only the path node is read, so keywords such as `static` stay out of the name.
  std::optional<TSNode> path =
      first_named_child_of_kinds(node, {"scoped_identifier", "identifier"});
  std::string name = "<import:";
  if (path) name += base::fold_white_space(node_text(context.source, *path));
  // The star is a child of the declaration and not of the path, so it has to be added by hand. For
  // `import java.util.*;` the path gives java.util, and this step makes it java.util.*, which
  // keeps it apart from an import of java.util itself.
  if (find_child_of_kind(node, "asterisk")) name += ".*";
  name += '>';
  return name;
}

// An entry with Shape::Braces is cut into a head, its members and a footer, while one without a
// shape stays a leaf. That is why methods of an enum get no segments. A constant in an interface
// has its own node kind and becomes a Const, as I.C does, while A.K in a class is a Field.
const NodeRule kJavaRules[] = {
    {.node_kinds = {"class_declaration", "record_declaration"},
     .kind = SymbolKind::Class,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"interface_declaration"},
     .kind = SymbolKind::Interface,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"enum_declaration"}, .kind = SymbolKind::Enum, .signature = signature_to_body},
    {.node_kinds = {"annotation_type_declaration"}, .kind = SymbolKind::Interface},
    {.node_kinds = {"method_declaration"},
     .choose_kind = function_or_method,
     .signature = signature_to_body},
    {.node_kinds = {"constructor_declaration"},
     .kind = SymbolKind::Constructor,
     .signature = signature_to_body},
    {.node_kinds = {"field_declaration"}, .kind = SymbolKind::Field, .name = java_declarator_name},
    {.node_kinds = {"constant_declaration"},
     .kind = SymbolKind::Const,
     .name = java_declarator_name},
    {.node_kinds = {"import_declaration"}, .kind = SymbolKind::Import, .name = java_import_name},
};

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run and nothing is
// copied.
std::span<const NodeRule> java_rules() { return kJavaRules; }

}  // namespace norle::analysis
