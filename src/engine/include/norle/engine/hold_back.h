// Holding back the operations of a change that touch given symbols (the
// symbols of newer-work findings), so that the rest can still go in.
//
// Ids match on file and qualified path; kinds are compared only to tell the
// whole-file pseudo-symbol. All functions are pure and never fail.
#pragma once

#include <vector>

#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/symbol.h"

namespace norle::engine {

// Whether `op` touches `symbol`:
//   FileCreate     only the pseudo-symbol of its path;
//   SymbolAdd      a symbol of its file whose qualified path, or short
//                  name, some segment of the added text (segmented on its
//                  own as the file) has;
//   SymbolEdit with a new footer, SymbolRename, SymbolMove
//                  the symbol of its id, or any symbol of the file when the
//                  id is the pseudo-symbol;
//   SymbolEdit without one, SymbolRemove
//                  as above, and every symbol nested in it ("<id>::..." or
//                  "<id>....");
//   anything else  nothing.
bool op_touches_symbol(const protocol::Operation& op, const protocol::SymbolId& symbol);

// A SymbolAdd whose text defines several top-level symbols, cut into one
// SymbolAdd per symbol, in order, each with the operation's parent and
// anchor; unnamed segments go with the next named one, a tail with the
// last. The seen hash stays with the pieces that define the first symbol of
// the whole text. Anything else, and a text whose segmentation does not
// render it back exactly, comes back alone.
std::vector<protocol::Operation> split_symbol_add(const protocol::Operation& op);

struct HeldBackOps {
  // Touching none of the symbols, in order.
  std::vector<protocol::Operation> kept;
  // Touching at least one, in order.
  std::vector<protocol::Operation> held;
};

// Divides `ops`, in order, by whether they touch one of `symbols`; a
// touching SymbolAdd is split first, so that only its touching pieces are
// held.
HeldBackOps newer_changes_for_ops(const std::vector<protocol::Operation>& ops,
                                  const std::vector<protocol::SymbolId>& symbols);

}  // namespace norle::engine
