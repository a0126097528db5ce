// JSON forms of symbol kinds and symbol ids.
//
// A kind is its name ("function", "type_alias", ...); an id the object
// {"file", "qualified_path", "kind"}, every field required.
#pragma once

#include "norle/json/describe.h"
#include "norle/protocol/states/symbol.h"

namespace norle::protocol {

// The tag carries only a type, and its template argument lets argument-dependent lookup find this
// overload in the protocol namespace. The same_as constraint keeps it apart from the other
// describe templates there, which share its parameter form.
template <std::same_as<SymbolKind> K>
constexpr auto describe(json::Tag<K>) {
  // Each row pairs an enumerator with its JSON text and a second spelling equal to the
  // enumerator's own name, so TypeAlias gives "type_alias" and "TypeAlias". The JSON text has to
  // stay equal to what name(SymbolKind) returns, since hashes and packs use that text. A new
  // enumerator needs a row here too.
  return json::schema::unit_enum<K>("SymbolKind",
                                    {
                                        {K::Function, "function", "Function"},
                                        {K::Method, "method", "Method"},
                                        {K::Class, "class", "Class"},
                                        {K::Struct, "struct", "Struct"},
                                        {K::Enum, "enum", "Enum"},
                                        {K::Union, "union", "Union"},
                                        {K::Trait, "trait", "Trait"},
                                        {K::Interface, "interface", "Interface"},
                                        {K::Impl, "impl", "Impl"},
                                        {K::TypeAlias, "type_alias", "TypeAlias"},
                                        {K::Module, "module", "Module"},
                                        {K::Namespace, "namespace", "Namespace"},
                                        {K::Const, "const", "Const"},
                                        {K::Static, "static", "Static"},
                                        {K::Variable, "variable", "Variable"},
                                        {K::Field, "field", "Field"},
                                        {K::Property, "property", "Property"},
                                        {K::Constructor, "constructor", "Constructor"},
                                        {K::Macro, "macro", "Macro"},
                                        {K::Import, "import", "Import"},
                                        {K::Selector, "selector", "Selector"},
                                        {K::AtRule, "at_rule", "AtRule"},
                                        {K::Statement, "statement", "Statement"},
                                        {K::Trivia, "trivia", "Trivia"},
                                        {K::File, "file", "File"},
                                    });
}
NORLE_JSON_DECLARE(SymbolKind);

// Segment's optional id field holds this type, so segment JSON nests this form.
template <std::same_as<SymbolId> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  // The kind is a key of its own because label() leaves it out: a function and a method at the
  // same path share a label but are different ids. No after_read step is attached, unlike for
  // WorkstreamState, so this description does not check that the file key is canonical.
  return record<S>("SymbolId", req("file", &S::file), req("qualified_path", &S::qualified_path),
                   req("kind", &S::kind));
}
NORLE_JSON_DECLARE(SymbolId);

}  // namespace norle::protocol
