#include "node_text.h"

#include "norle/base/unicode.h"
#include "norle/base/utf8.h"
#include "norle/protocol/content_hash.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

struct CharAt {
  std::size_t length;
  bool white;
};

CharAt char_at(std::string_view text, std::size_t pos) {
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return {1, byte == ' ' || (byte >= '\t' && byte <= '\r')};
  base::DecodedChar c = base::decode_utf8(text, pos);
  return {c.length, c.valid && base::is_white_space(c.code_point)};
}

// Calls `piece(std::string_view)` for each maximal run of non-white-space
// characters, in order.
template <typename Piece>
void for_each_piece(std::string_view text, Piece&& piece) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    CharAt c = char_at(text, pos);
    if (c.white) {
      pos += c.length;
      continue;
    }
    std::size_t start = pos;
    do {
      pos += c.length;
    } while (pos < text.size() && !(c = char_at(text, pos)).white);
    piece(text.substr(start, pos - start));
  }
}

bool on_boundary(std::string_view source, std::size_t offset) {
  return offset == source.size() ||
         (offset < source.size() && (static_cast<unsigned char>(source[offset]) & 0xC0) != 0x80);
}

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

}  // namespace

std::string_view node_text(std::string_view source, TSNode node) {
  std::size_t start = ts_node_start_byte(node);
  std::size_t end = ts_node_end_byte(node);
  if (start > end || !on_boundary(source, start) || !on_boundary(source, end)) return {};
  return source.substr(start, end - start);
}

std::string normalize_whitespace(std::string_view text) {
  std::string out;
  for_each_piece(text, [&](std::string_view piece) {
    if (!out.empty()) out += ' ';
    out += piece;
  });
  return out;
}

protocol::Hash hash_normalized_whitespace(std::string_view text) {
  protocol::ContentHasher hasher;
  bool first = true;
  for_each_piece(text, [&](std::string_view piece) {
    if (!first) hasher.update(" ", 1);
    hasher.update(piece.data(), piece.size());
    first = false;
  });
  return hasher.finish();
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  for_each_piece(text, [&](std::string_view piece) { out += piece; });
  return out;
}

std::string_view trim(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  for_each_piece(text, [&](std::string_view piece) {
    std::size_t start = static_cast<std::size_t>(piece.data() - text.data());
    if (first == text.size()) first = start;
    last = start + piece.size();
  });
  return first == text.size() ? std::string_view{} : text.substr(first, last - first);
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<TSNode> field_child(TSNode node, std::string_view field) {
  TSNode child =
      ts_node_child_by_field_name(node, field.data(), static_cast<std::uint32_t>(field.size()));
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

std::optional<std::string> field_text(std::string_view source, TSNode node,
                                      std::string_view field) {
  std::optional<TSNode> child = field_child(node, field);
  if (!child) return std::nullopt;
  return normalize_whitespace(node_text(source, *child));
}

std::optional<TSNode> find_child_of_kind(TSNode node, std::string_view kind) {
  return find_child(node, [&](TSNode child) { return node_kind(child) == kind; });
}

std::optional<TSNode> first_named_child_of_kinds(TSNode node,
                                                 std::initializer_list<std::string_view> kinds) {
  return find_child(node, [&](TSNode child) {
    if (!ts_node_is_named(child)) return false;
    for (std::string_view kind : kinds) {
      if (node_kind(child) == kind) return true;
    }
    return false;
  });
}

std::optional<TSNode> first_named_child(TSNode node) {
  if (ts_node_named_child_count(node) == 0) return std::nullopt;
  return ts_node_named_child(node, 0);
}

}  // namespace norle::analysis
