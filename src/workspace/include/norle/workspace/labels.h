// Labels: how notices, log entries and messages name the symbols a change
// touches. A symbol is "<file>::<qualified path>"; the whole-file
// pseudo-symbol is either its bare path or, in the plain forms,
// "<path>::<file>". Operations that touch no symbol (TextEdit, ThreadAdd,
// DecisionAdd) give no label.
#pragma once

#include <string>
#include <vector>

#include "norle/engine/newer_work.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/symbol.h"

namespace norle::workspace {

// "<file>::<qualified path>", whole files included.
std::string label_symbol_ids(const protocol::SymbolId& id);
// The bare path for the whole-file pseudo-symbol, else as above.
std::string label_symbol_ids_or_file(const protocol::SymbolId& id);

// The labels of the ids in order, built in the ids' own strings.
std::vector<std::string> collect_labels_in_place(std::vector<protocol::SymbolId> ids);
std::vector<std::string> collect_labels_or_file_in_place(std::vector<protocol::SymbolId> ids);

// Every touched symbol of the operations in order, duplicates kept; whole
// files by their bare path.
std::vector<std::string> collect_symbol_labels(const std::vector<protocol::Operation>& ops);
// As collect_symbol_labels, whole files as "<path>::<file>".
std::vector<std::string> collect_plain_labels(const std::vector<protocol::Operation>& ops);

// collect_symbol_labels of the operations, sorted by bytes and without
// repeats.
std::vector<std::string> symbol_labels(const std::vector<protocol::Operation>& ops);
// As symbol_labels, but an addition into a parent symbol is labelled by
// that parent.
std::vector<std::string> symbol_labels_by_parent(const std::vector<protocol::Operation>& ops);

// The labels one operation is reported under: its touched symbols
// ("<path>::<file>" for whole files), and for an addition also the first
// symbol its text names, when there is one.
std::vector<std::string> operation_labels(const protocol::Operation& op);

// Who changed `symbol` since, as notes name them: "<who> in <10 hex digits
// of the changeset>" for the newest change not made by `me` (who being the
// author, or "<agent> (<author>)"), else "someone else".
std::string changed_by_label(const engine::ChangeAuthor& me, const engine::SymbolHistory& changes,
                             const protocol::SymbolId& symbol);

}  // namespace norle::workspace
