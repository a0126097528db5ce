#include "norle/engine/tree.h"

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"

namespace norle::engine {
namespace {

using protocol::Segment;
using protocol::SymbolId;

constexpr std::string_view kFileQualifiedPath = "<file>";

bool find_into(const std::vector<Segment>& segments, const SymbolId& id, IndexPath& path) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    path.push_back(i);
    if (segments[i].id == id || find_into(segments[i].children, id, path)) return true;
    path.pop_back();
  }
  return false;
}

bool is_identifier_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
  }
  return base::is_alphabetic(c) || base::is_numeric(c);
}

// The character that ends just before byte `end` (`end` > 0): the start of
// its UTF-8 sequence is the last byte that is not a continuation byte.
char32_t char_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  const base::DecodedChar c = base::decode_utf8(text, start);
  // A sequence that does not end exactly at `end` leaves a stray byte there.
  return start + c.length == end ? c.code_point : base::kReplacementChar;
}

}  // namespace

SymbolId file_symbol_id(std::string_view path) {
  return SymbolId{std::string(path), std::string(kFileQualifiedPath), protocol::SymbolKind::File};
}

bool is_file_symbol(const SymbolId& id) {
  return id.kind == protocol::SymbolKind::File && id.qualified_path == kFileQualifiedPath;
}

std::optional<IndexPath> find_symbol_path(const std::vector<Segment>& segments,
                                          const SymbolId& id) {
  IndexPath path;
  if (find_into(segments, id, path)) return path;
  return std::nullopt;
}

const std::vector<Segment>& children_at_path(const std::vector<Segment>& segments,
                                             const IndexPath& path) {
  return path.empty() ? segments : segment_at_path(segments, path).children;
}

std::vector<Segment>& children_at_path(std::vector<Segment>& segments, const IndexPath& path) {
  return path.empty() ? segments : segment_at_path_mut(segments, path).children;
}

SymbolParent symbol_parent(const protocol::FileState& file, const SymbolId& id) {
  std::optional<IndexPath> path = find_symbol_path(file.segments, id);
  if (!path) return NotInFile{};
  if (path->size() == 1) return NoNamedParent{};
  path->pop_back();
  const Segment& parent = segment_at_path(file.segments, *path);
  if (!parent.id) return NoNamedParent{};
  return *parent.id;
}

std::string_view symbol_leaf_name(std::string_view qualified_path) {
  const std::string base = analysis::base_symbol_id(qualified_path);
  std::string_view s = qualified_path;
  if (qualified_path.starts_with(base)) s = qualified_path.substr(0, base.size());
  if (const auto colons = s.rfind("::"); colons != std::string_view::npos) {
    s.remove_prefix(colons + 2);
  }
  if (const auto dot = s.rfind('.'); dot != std::string_view::npos) s.remove_prefix(dot + 1);
  return s;
}

std::vector<bool> longest_increasing_subsequence(std::span<const std::uint64_t> values) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> tails;
  std::vector<std::size_t> predecessor(values.size(), kNone);
  for (std::size_t j = 0; j < values.size(); ++j) {
    const std::uint64_t e = values[j];
    if (tails.empty()) {
      tails.push_back(j);
      continue;
    }
    // k: how many leading tails hold a value below e.
    std::size_t base = 0;
    std::size_t size = tails.size();
    while (size > 1) {
      const std::size_t half = size / 2;
      if (values[tails[base + half]] < e) base += half;
      size -= half;
    }
    const std::size_t k = values[tails[base]] < e ? base + 1 : base;
    if (k > 0) predecessor[j] = tails[k - 1];
    if (k == tails.size()) {
      tails.push_back(j);
    } else {
      tails[k] = j;
    }
  }
  std::vector<bool> marks(values.size(), false);
  if (!tails.empty()) {
    for (std::size_t p = tails.back(); p != kNone; p = predecessor[p]) marks[p] = true;
  }
  return marks;
}

std::string replace_identifier(std::string_view text, std::string_view old_name,
                               std::string_view new_name) {
  if (old_name.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t s = text.find(old_name); s != std::string_view::npos;
       s = text.find(old_name, s + old_name.size())) {
    const std::size_t e = s + old_name.size();
    const bool whole =
        (s == 0 || !is_identifier_char(char_before(text, s))) &&
        (e == text.size() || !is_identifier_char(base::decode_utf8(text, e).code_point));
    out.append(text.substr(copied, s - copied));
    out.append(whole ? new_name : old_name);
    copied = e;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace norle::engine
