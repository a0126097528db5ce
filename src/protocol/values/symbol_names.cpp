#include "norle/protocol/values/symbol_names.h"

#include "norle/base/ascii.h"

namespace norle::protocol {
namespace {

constexpr std::string_view kFileQualifiedPath = "<file>";

// The base form of the path when it is a prefix of it. Of the decorations
// id assignment adds only "#<hash>" leaves one; a statement's
// "<stmt:<hash>>" has the base form "<stmt>", not a prefix, so such a path
// stays whole.
std::string_view undecorated(std::string_view q) {
  std::size_t hash = q.rfind('#');
  if (hash != std::string_view::npos && is_decoration_hash(q.substr(hash + 1))) {
    return q.substr(0, hash);
  }
  return q;
}

}  // namespace

bool is_decoration_hash(std::string_view text) {
  if (text.size() < 8) return false;
  for (const char c : text.substr(0, 8)) {
    if (!base::is_lower_hex_digit(c)) return false;
  }
  const std::string_view number = text.substr(8);
  if (number.empty()) return true;
  if (number.size() == 1 || number[0] != '.') return false;
  for (const char c : number.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

SymbolId file_symbol_id(std::string_view path) {
  return SymbolId{std::string(path), std::string(kFileQualifiedPath), SymbolKind::File};
}

bool is_file_symbol(const SymbolId& id) {
  return id.kind == SymbolKind::File && id.qualified_path == kFileQualifiedPath;
}

std::string_view symbol_leaf_name(std::string_view qualified_path) {
  std::string_view s = undecorated(qualified_path);
  if (std::size_t sep = s.rfind("::"); sep != std::string_view::npos) s = s.substr(sep + 2);
  if (std::size_t dot = s.rfind('.'); dot != std::string_view::npos) s = s.substr(dot + 1);
  return s;
}

std::vector<std::string> symbol_id_labels(std::span<const SymbolId> ids) {
  std::vector<std::string> out;
  symbol_id_labels_into(ids, out);
  return out;
}

void symbol_id_labels_into(std::span<const SymbolId> ids, std::vector<std::string>& out) {
  out.reserve(out.size() + ids.size());
  for (const SymbolId& id : ids) out.push_back(id.label());
}

}  // namespace norle::protocol
