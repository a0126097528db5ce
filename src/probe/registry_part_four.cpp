// The registered types, fourth quarter (see registry_parts.h).
#include "engine_commands.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/carry_changes.h"
#include "norle/protocol/agent_info.h"
#include "norle/protocol/change_request.h"
#include "norle/protocol/changeset.h"
#include "norle/protocol/claims.h"
#include "norle/protocol/code_search.h"
#include "norle/protocol/draft.h"
#include "norle/protocol/edits.h"
#include "norle/protocol/file_state_json.h"
#include "norle/protocol/group_origin.h"
#include "norle/protocol/history.h"
#include "norle/protocol/integration_group.h"
#include "norle/protocol/local_change_request.h"
#include "norle/protocol/log_entry.h"
#include "norle/protocol/log_filter.h"
#include "norle/protocol/messages.h"
#include "norle/protocol/norle_request.h"
#include "norle/protocol/norle_response.h"
#include "norle/protocol/oplog.h"
#include "norle/protocol/origin.h"
#include "norle/protocol/rejection.h"
#include "norle/protocol/request_enums.h"
#include "norle/protocol/resolution.h"
#include "norle/protocol/segment_json.h"
#include "norle/protocol/server_error.h"
#include "norle/protocol/state_json.h"
#include "norle/protocol/stitch.h"
#include "norle/protocol/stitch_lane_status.h"
#include "norle/protocol/stitch_record.h"
#include "norle/protocol/suggestion.h"
#include "norle/protocol/symbol_id_json.h"
#include "norle/protocol/symbol_version.h"
#include "norle/protocol/workstream_info.h"
#include "norle/protocol/workstream_meta.h"
#include "norle/store/disk_index.h"
#include "norle/store/disk_marker.h"
#include "norle/store/session_file.h"
#include "oplog_command.h"
#include "probe.h"
#include "registry_parts.h"

namespace norle::probe {

namespace {

using namespace protocol;

// Each row instantiates the reading, round-trip and mutation templates for its type, while
// every_variant_of decides at compile time whether there are variants to walk: a record gets null,
// another described type gets a function that makes variant i from seed i + 1, so variant 0 uses
// seed 1. A described type must also be declared with NORLE_JSON_DECLARE in a header included
// above, or the static assertion stops the build. "Action" and "OpLogEntry" are plain names here,
// and an exact lookup of them does not find rows named "oplog::Action" or "oplog::OpLogEntry".
constexpr Entry kPartFourEntries[] = {
    entry<PointChoice>("PointChoice"),
    entry<ResolutionPointState>("ResolutionPointState"),
    entry<ResolutionPoint>("ResolutionPoint"),
    entry<Resolution>("Resolution"),
    entry<StitchOutcome>("StitchOutcome"),
    entry<BatchStitch>("BatchStitch"),
    entry<BatchOutcome>("BatchOutcome"),
    entry<PromotedStitch>("PromotedStitch"),
    entry<FileEdit>("FileEdit"),
    entry<FileMoveEdit>("FileMoveEdit"),
    entry<CarriedDraft>("CarriedDraft"),
    entry<Message>("Message"),
    entry<MessageAnchor>("MessageAnchor"),
    entry<DependencyNotice>("DependencyNotice"),
    entry<ClaimInfo>("ClaimInfo"),
    entry<ClaimRefusal>("ClaimRefusal"),
    entry<ClaimConflict>("ClaimConflict"),
    entry<SymbolOwner>("SymbolOwner"),
    entry<CodeHitStitch>("CodeHitStitch"),
    entry<CodeHit>("CodeHit"),
    entry<Origin>("Origin"),
    entry<GroupOrigin>("GroupOrigin"),
    entry<StitchLaneStatus>("StitchLaneStatus"),
    entry<ItemState>("ItemState"),
    entry<ObjectKindName>("ObjectKindName"),
    entry<LogFilter>("LogFilter"),
    entry<NorleRequest>("NorleRequest"),
    entry<Action>("Action"),
    entry<OpLogEntry>("OpLogEntry"),
    entry<LogRecord>("LogRecord"),
    entry<StatusItem>("StatusItem"),
    entry<NorleResponse>("NorleResponse"),
};

}  // namespace

// This is the only way to the table from outside, as the array sits in an unnamed namespace.
// Callers get a view of const rows whose name views point at string literals, so neither the rows
// nor their names need copying to stay valid.
std::span<const Entry> registry_part_four() { return kPartFourEntries; }

}  // namespace norle::probe
