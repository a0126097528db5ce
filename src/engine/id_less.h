// Ordering of symbol ids held by pointer, for the diff's sets and maps.
#pragma once

#include "norle/protocol/states/symbol.h"

namespace norle::engine {

// Orders pointers by the ids they point at; an id itself finds its pointer.
struct IdLess {
  using is_transparent = void;
  bool operator()(const protocol::SymbolId* a, const protocol::SymbolId* b) const {
    return *a < *b;
  }
  bool operator()(const protocol::SymbolId* a, const protocol::SymbolId& b) const { return *a < b; }
  bool operator()(const protocol::SymbolId& a, const protocol::SymbolId* b) const { return a < *b; }
};

}  // namespace norle::engine
