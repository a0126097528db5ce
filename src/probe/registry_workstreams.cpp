// The registered workstreams, their history, stitches and resolutions (see registry_parts.h).
#include "engine_commands.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/carry_changes.h"
#include "norle/protocol/events/norle_event.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/claims.h"
#include "norle/protocol/records/code_search.h"
#include "norle/protocol/records/group_origin.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/integration_group.h"
#include "norle/protocol/records/local_change_request.h"
#include "norle/protocol/records/log_entry.h"
#include "norle/protocol/records/log_filter.h"
#include "norle/protocol/records/messages.h"
#include "norle/protocol/records/oplog.h"
#include "norle/protocol/records/origin.h"
#include "norle/protocol/records/rejection.h"
#include "norle/protocol/records/resolution.h"
#include "norle/protocol/records/stitch.h"
#include "norle/protocol/records/stitch_lane_status.h"
#include "norle/protocol/records/stitch_record.h"
#include "norle/protocol/records/suggestion.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/requests/norle_request.h"
#include "norle/protocol/requests/request_enums.h"
#include "norle/protocol/responses/norle_response.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/draft.h"
#include "norle/protocol/states/edits.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/states/segment_json.h"
#include "norle/protocol/states/state_json.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/states/symbol_version.h"
#include "norle/protocol/wire/server_error.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "oplog_command.h"
#include "probe.h"
#include "registry_parts.h"

namespace norle::probe {

namespace {

using namespace protocol;

// The unqualified names reach norle::protocol through the using-directive above. That directive
// makes them visible as if declared in norle, so a type of the same name declared in norle::probe
// would be found first and would silently take the row. The compiler checks the template argument
// but not the string: a copied row with one half changed, say
// entry<StitchOutcome>("StitchRecord"), still compiles and registers a type under another's name.
// Neighbours such as WorkstreamSettings and WorkstreamSettingsPatch make that slip easy.
constexpr Entry kWorkstreamsEntries[] = {
    entry<AgentInfo>("AgentInfo"),
    entry<DecisionRecord>("DecisionRecord"),
    entry<Redaction>("Redaction"),
    entry<IntegrationGroup>("IntegrationGroup"),
    entry<Settings>("Settings"),
    entry<WorkstreamMeta>("WorkstreamMeta"),
    entry<StitchRecord>("StitchRecord"),
    entry<OwnershipMode>("OwnershipMode"),
    entry<InheritMode>("InheritMode"),
    entry<WorkstreamSettings>("WorkstreamSettings"),
    entry<WorkstreamSettingsPatch>("WorkstreamSettingsPatch"),
    entry<WorkstreamInfo>("WorkstreamInfo"),
    entry<NorleKind>("NorleKind"),
    entry<NorleSource>("NorleSource"),
    entry<NorledEntry>("NorledEntry"),
    entry<NorledChange>("NorledChange"),
    entry<HistoryItem>("HistoryItem"),
    entry<WorkstreamSummary>("WorkstreamSummary"),
    entry<PromotionRecord>("PromotionRecord"),
    entry<Origin>("Origin"),
    entry<GroupOrigin>("GroupOrigin"),
    entry<StitchLaneStatus>("StitchLaneStatus"),
    entry<PointChoice>("PointChoice"),
    entry<ResolutionPointState>("ResolutionPointState"),
    entry<ResolutionPoint>("ResolutionPoint"),
    entry<Resolution>("Resolution"),
    entry<StitchOutcome>("StitchOutcome"),
    entry<BatchStitch>("BatchStitch"),
    entry<BatchOutcome>("BatchOutcome"),
    entry<PromotedStitch>("PromotedStitch"),
};

}  // namespace

// Returns a view and not a copy, so a caller may keep it for as long as the program runs but can't
// change the entries through it. The table is constant-initialised, which means that even a static
// initialiser in another translation unit can call this and see the full list. The span's length
// follows the array, and the order of the entries is the order of the rows above. Anything that
// walks the span meets AgentInfo first and PromotedStitch last.
std::span<const Entry> registry_workstreams() { return kWorkstreamsEntries; }

}  // namespace norle::probe
