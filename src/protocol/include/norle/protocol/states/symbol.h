// Symbol ids and the kinds of symbols and segments.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace norle::protocol {

// What a symbol is. `file` is the kind of the whole-file pseudo-symbol; the
// others are what the segmenters assign. The declaration order is the
// value's index.
enum class SymbolKind : std::uint8_t {
  Function,
  Method,
  Class,
  Struct,
  Enum,
  Union,
  Trait,
  Interface,
  Impl,
  TypeAlias,
  Module,
  Namespace,
  Const,
  Static,
  Variable,
  Field,
  Property,
  Constructor,
  Macro,
  Import,
  Selector,
  AtRule,
  Statement,
  Trivia,
  File,
};

// What a node of a segmented file is.
enum class SegmentKind : std::uint8_t {
  Symbol,
  Statement,
  Trivia,
  File,
};

// The name of a kind: its JSON text and its text in hashes and packs
// ("function", "type_alias", "class", ...).
std::string_view name(SymbolKind kind);
std::string_view name(SegmentKind kind);

// Names one symbol: the canonical file key of its file, its path within the
// file as the segmenter builds it, and its kind.
//
// Ids order by the bytes of `file` (unsigned), then the bytes of
// `qualified_path`, then by kind index.
struct SymbolId {
  std::string file;
  std::string qualified_path;
  SymbolKind kind = SymbolKind::Function;

  // "<file>::<qualified_path>"; also the display form. The kind is not part
  // of it, so ids that differ only in kind share a label.
  std::string label() const;

  friend bool operator==(const SymbolId&, const SymbolId&) = default;
  friend std::strong_ordering operator<=>(const SymbolId&, const SymbolId&) = default;
};

// Writes the label.
std::ostream& operator<<(std::ostream& out, const SymbolId& id);

}  // namespace norle::protocol
