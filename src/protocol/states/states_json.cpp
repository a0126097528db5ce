// The JSON engines of the states family's types, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/states/edits.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/segment_json.h"
#include "norle/protocol/states/state_json.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/states/symbol_version.h"

namespace norle::protocol {

// Each type's engine is compiled from its one line here, so a new JSON type of this family needs a
// line as well as its header above.
NORLE_JSON_DEFINE(FileEdit);
NORLE_JSON_DEFINE(FileMoveEdit);
NORLE_JSON_DEFINE(CarriedDraft);

NORLE_JSON_DEFINE(Operation);

NORLE_JSON_DEFINE(SegmentKind);
NORLE_JSON_DEFINE(Segment);

NORLE_JSON_DEFINE(WorkstreamState);
NORLE_JSON_DEFINE(StateManifest);

// Kinds are read and written on their own too, not only inside a SymbolId.
NORLE_JSON_DEFINE(SymbolKind);
NORLE_JSON_DEFINE(SymbolId);

NORLE_JSON_DEFINE(SymbolVersion);

}  // namespace norle::protocol
