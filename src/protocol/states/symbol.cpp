/*
 * Gives symbol and segment kinds their lower-case names by indexing constant tables with the enum
 * value, and writes a symbol id as its file and qualified path joined by `::`.
 */
#include "norle/protocol/states/symbol.h"

#include <array>
#include <ostream>

namespace norle::protocol {
namespace {

// Entries must stand in the enum's order: the assertions below catch a changed count, not two
// swapped names.
constexpr std::array<std::string_view, 25> kSymbolKindNames = {
    "function",  "method",    "class",      "struct",      "enum",      "union",  "trait",
    "interface", "impl",      "type_alias", "module",      "namespace", "const",  "static",
    "variable",  "field",     "property",   "constructor", "macro",     "import", "selector",
    "at_rule",   "statement", "trivia",     "file",
};

constexpr std::array<std::string_view, 4> kSegmentKindNames = {"symbol", "statement", "trivia",
                                                               "file"};

static_assert(static_cast<std::size_t>(SymbolKind::File) + 1 == kSymbolKindNames.size());
static_assert(static_cast<std::size_t>(SegmentKind::File) + 1 == kSegmentKindNames.size());

}  // namespace

std::string_view name(SymbolKind kind) {
  // at() throws std::out_of_range for a value past the table.
  return kSymbolKindNames.at(static_cast<std::size_t>(kind));
}

std::string_view name(SegmentKind kind) {
  return kSegmentKindNames.at(static_cast<std::size_t>(kind));
}

std::string SymbolId::label() const {
  std::string out;
  out.reserve(file.size() + 2 + qualified_path.size());
  out += file;
  out += "::";
  out += qualified_path;
  return out;
}

// Writes the same text as label() without building a string.
std::ostream& operator<<(std::ostream& out, const SymbolId& id) {
  return out << id.file << "::" << id.qualified_path;
}

}  // namespace norle::protocol
