/*
 * Reads text out of syntax nodes and finds their children by field or kind. Field lookups go
 * through id tables built once per process, so a name is hashed instead of being compared with the
 * grammar's field names in turn. Functions that return a string_view point into the caller's text,
 * which must outlive the result. The white-space helpers share one run iterator and so agree on
 * what a blank is.
 */
#include "node_text.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "grammars.h"
#include "norle/base/utf8.h"
#include "norle/base/white_space.h"
#include "norle/protocol/values/content_hash.h"
#include "ts_parser.h"

namespace norle::analysis {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9) offset 0 is a boundary, offset 1
// is not because A9 & C0 is 80, and offset 2 is the end. Offsets past the end are refused.
bool on_boundary(std::string_view source, std::size_t offset) {
  return offset == source.size() ||
         (offset < source.size() && (static_cast<unsigned char>(source[offset]) & 0xC0) != 0x80);
}

bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }

// A grammar's field ids by name, each as the runtime's look-up finds it,
// which compares the name with the field names in turn.
class FieldIds {
 public:
  explicit FieldIds(const TSLanguage* language) : language_(language) {
    const std::uint32_t count = ts_language_field_count(language);
    // Field ids start at 1, as 0 stands for no field.
    for (std::uint32_t id = 1; id <= count; ++id) {
      const char* name = ts_language_field_name_for_id(language, static_cast<TSFieldId>(id));
      if (!name) continue;
      std::string_view key(name);
      // The keys are views of names held by the grammar, so the map copies no text.
      ids_.emplace(key, ts_language_field_id_for_name(language, key.data(),
                                                      static_cast<std::uint32_t>(key.size())));
    }
  }

  const TSLanguage* language() const { return language_; }

  // 0 (no field) for a name the grammar lacks, as the runtime gives.
  TSFieldId find(std::string_view name) const {
    auto it = ids_.find(name);
    return it == ids_.end() ? 0 : it->second;
  }

 private:
  const TSLanguage* language_;
  std::unordered_map<std::string_view, TSFieldId> ids_;
};

// The field id of `name` in `language`; the tables of the linked grammars
// are built once per process (thread-safe).
TSFieldId field_id(const TSLanguage* language, std::string_view name) {
  static const std::vector<FieldIds> tables = [] {
    std::vector<FieldIds> out;
    for (const Grammar& grammar : grammars()) out.emplace_back(grammar.language());
    return out;
  }();
  // Tables are matched by the grammar's address; a language outside the list falls through to the
  // runtime's own search.
  for (const FieldIds& table : tables) {
    if (table.language() == language) return table.find(name);
  }
  return ts_language_field_id_for_name(language, name.data(),
                                       static_cast<std::uint32_t>(name.size()));
}

}  // namespace

std::string_view node_text(std::string_view source, TSNode node) {
  std::size_t start = ts_node_start_byte(node);
  std::size_t end = ts_node_end_byte(node);
  // These checks also keep substr from throwing on a start beyond the source.
  if (start > end || !on_boundary(source, start) || !on_boundary(source, end)) return {};
  return source.substr(start, end - start);
}

protocol::Hash hash_normalized_whitespace(std::string_view text) {
  protocol::ContentHasher hasher;
  bool first = true;
  base::for_each_non_white_run(text, [&](std::string_view piece) {
    // The separator goes before every run but the first, so " a \n b " hashes as "a b" with
    // nothing for the outer blanks.
    if (!first) hasher.update(" ", 1);
    hasher.update(piece.data(), piece.size());
    first = false;
  });
  return hasher.finish();
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  base::for_each_non_white_run(text, [&](std::string_view piece) { out += piece; });
  return out;
}

std::string_view trim(std::string_view text) {
  // text.size() marks "no run seen yet"; a real run starts below it. For "  a b " the runs start
  // at 2 and 4, so first is 2, last is 5 and the result is "a b".
  std::size_t first = text.size();
  std::size_t last = 0;
  base::for_each_non_white_run(text, [&](std::string_view piece) {
    std::size_t start = static_cast<std::size_t>(piece.data() - text.data());
    if (first == text.size()) first = start;
    last = start + piece.size();
  });
  return first == text.size() ? std::string_view{} : text.substr(first, last - first);
}

// The ends are stripped independently, with no check that quotes pair up. Inner quotes stay, and a
// text of quotes alone becomes empty.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && is_quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_quote(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<TSNode> field_child(TSNode node, std::string_view field) {
  TSNode child = ts_node_child_by_field_id(node, field_id(ts_node_language(node), field));
  // The runtime reports a missing child as a null node; it is turned into none here so callers
  // never handle one.
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

std::optional<std::string> field_text(std::string_view source, TSNode node,
                                      std::string_view field) {
  std::optional<TSNode> child = field_child(node, field);
  if (!child) return std::nullopt;
  // A child that exists but whose range node_text refuses gives an empty string, not none.
  return base::fold_white_space(node_text(source, *child));
}

std::optional<TSNode> find_child_of_kind(TSNode node, std::string_view kind) {
  return find_child(node, [&](TSNode child) { return node_kind(child) == kind; });
}

// The order of the children decides, not the order of `kinds`.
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
