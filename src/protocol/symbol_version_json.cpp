// The JSON engines of the types of symbol_version.h, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/symbol_version.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(SymbolVersion);

}  // namespace norle::protocol
