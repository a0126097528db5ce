// Rust: items, impls and use declarations. Members are joined with "::".
#include "language_rules.h"
#include "node_text.h"

namespace norle::analysis {
namespace {

using protocol::SymbolKind;

// "impl T" or "impl R for T"; members are named "T::m" or "<T as R>::m".
NodeClass classify_rust_impl(const SegmentContext& context, TSNode node, bool) {
  // Without a type there is nothing to name the impl or its members by, so it falls back to a
  // statement.
  std::optional<std::string> type = field_text(context.source, node, "type");
  if (!type) return statement_class();
  std::optional<std::string> trait = field_text(context.source, node, "trait");
  std::string name = "impl ";
  std::string prefix;
  // For `impl Display for Foo` the symbol is "impl Display for Foo" and the prefix "<Foo as
  // Display>", so its method is <Foo as Display>::fmt. Keeping the trait in the prefix separates
  // methods of the same name that come from different traits. For `impl Foo` the prefix is just
  // Foo, which gives Foo::m.
  if (trait) {
    name += *trait + " for " + *type;
    prefix = "<" + *type + " as " + *trait + ">";
  } else {
    name += *type;
    prefix = *type;
  }
  // The prefix is passed explicitly because members are not named after the impl symbol itself.
  std::optional<ContainerInfo> container =
      container_for_shape(Shape::Braces, node, std::move(prefix), true);
  return symbol_class(std::move(name), SymbolKind::Impl, signature_to_body(context, node),
                      std::move(container));
}

// "<import:" + the used path without white space + ">"; of a list or an
// alias only the path before it.
std::optional<std::string> rust_use_name(const SegmentContext& context, TSNode node) {
  std::optional<TSNode> argument = field_child(node, "argument");
  if (!argument) return std::nullopt;
  TSNode used = *argument;
  std::string_view kind = ts_node_type(used);
  // `use a::b::{x, y};` becomes a::b and `use c::d as e;` becomes c::d. Other forms, including a
  // wildcard, keep their whole text.
  if (kind == "use_as_clause" || kind == "scoped_use_list") {
    if (std::optional<TSNode> path = field_child(used, "path")) used = *path;
  }
  return "<import:" + remove_white_space(node_text(context.source, used)) + ">";
}

// Reads only the name field, so an alias after `as` is left out.
std::optional<std::string> extern_crate_name(const SegmentContext& context, TSNode node) {
  std::optional<std::string> name = field_text(context.source, node, "name");
  if (!name) return std::nullopt;
  return "<import:" + *name + ">";
}

// A module holds items but does not make them members, so a function in it stays a function, as
// a::g does, while one in a trait is a method, as T::f is. Structs, enums and unions have no shape
// and stay leaves. A function_signature_item has no body to stop at, so it needs no signature
// function.
const NodeRule kRustRules[] = {
    {.node_kinds = {"mod_item"},
     .kind = SymbolKind::Module,
     .signature = signature_to_body,
     .shape = Shape::Braces},
    {.node_kinds = {"trait_item"},
     .kind = SymbolKind::Trait,
     .signature = signature_to_body,
     .shape = Shape::Braces,
     .member = true},
    {.node_kinds = {"impl_item"}, .special = classify_rust_impl},
    {.node_kinds = {"struct_item"}, .kind = SymbolKind::Struct},
    {.node_kinds = {"enum_item"}, .kind = SymbolKind::Enum},
    {.node_kinds = {"union_item"}, .kind = SymbolKind::Union},
    {.node_kinds = {"type_item", "associated_type"}, .kind = SymbolKind::TypeAlias},
    {.node_kinds = {"const_item"}, .kind = SymbolKind::Const},
    {.node_kinds = {"static_item"}, .kind = SymbolKind::Static},
    {.node_kinds = {"function_item"},
     .choose_kind = function_or_method,
     .signature = signature_to_body},
    {.node_kinds = {"function_signature_item"}, .choose_kind = function_or_method},
    {.node_kinds = {"macro_definition"}, .kind = SymbolKind::Macro},
    {.node_kinds = {"use_declaration"}, .kind = SymbolKind::Import, .name = rust_use_name},
    {.node_kinds = {"extern_crate_declaration"},
     .kind = SymbolKind::Import,
     .name = extern_crate_name},
};

}  // namespace

// The span points into the static table, which lives as long as the program.
std::span<const NodeRule> rust_rules() { return kRustRules; }

}  // namespace norle::analysis
