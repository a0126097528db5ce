// The JSON engines of the types of symbol_id_json.h, compiled here once.
#include "norle/protocol/symbol_id_json.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(SymbolKind);
NORLE_JSON_DEFINE(SymbolId);

}  // namespace norle::protocol
