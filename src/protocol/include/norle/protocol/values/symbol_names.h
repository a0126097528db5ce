// The whole-file pseudo-symbol, short names and labels of symbol ids.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norle/protocol/states/symbol.h"

namespace norle::protocol {

// The id that stands for a whole file: {path, "<file>", file}.
SymbolId file_symbol_id(std::string_view path);

// True when the id has kind `file` and the qualified path "<file>"; its
// file is not looked at.
bool is_file_symbol(const SymbolId& id);

// The short name of a qualified path, a view into it: a final fresh-name
// decoration ("#" and 8 hex digits, optionally "." and a number) is cut
// off, then the part after the last "::" is taken, then the part after the
// last ".". "app::Type.method" gives "method", "foo#0123abcd.2" gives "foo",
// "f::<stmt:0123abcd>" gives "<stmt:0123abcd>"; the empty text gives itself.
std::string_view symbol_leaf_name(std::string_view qualified_path);

// Whether `text` is the hash part of a fresh-name decoration: exactly 8 of
// 0-9a-f, optionally "." and one or more decimal digits ("0123abcd",
// "0123abcd.2").
bool is_decoration_hash(std::string_view text);

// The labels ("<file>::<qualified_path>") of the ids, in order.
std::vector<std::string> symbol_id_labels(std::span<const SymbolId> ids);
// Appends the labels of the ids to `out`.
void symbol_id_labels_into(std::span<const SymbolId> ids, std::vector<std::string>& out);

}  // namespace norle::protocol
