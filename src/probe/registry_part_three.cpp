// The registered types, third quarter (see registry_parts.h).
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
#include "norle/protocol/messages.h"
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

// The string is what the probe matches, and nothing ties it to the type in the angle brackets, so
// a mistyped name compiles and simply registers the type under that name. The prefix in
// "oplog::Action" is part of the name and must be given in a lookup. NorledEntry and
// ChangeRequestRecord are entered without a prefix; types of the same name in local:: need theirs,
// because find_entry stops at the first match and would never reach a second row with an equal
// name.
constexpr Entry kPartThreeEntries[] = {
    entry<store::Stored>("Stored"),
    entry<DraftVia>("DraftVia"),
    entry<oplog::Action>("oplog::Action"),
    entry<oplog::OpLogEntry>("oplog::OpLogEntry"),
    entry<OpLogAppend>("OpLogAppend"),
    entry<json::Value>("Value"),
    entry<Hash>("Hash"),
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
    entry<RejectCode>("RejectCode"),
    entry<RejectDetail>("RejectDetail"),
    entry<ClashNote>("ClashNote"),
    entry<SuggestionState>("SuggestionState"),
    entry<Suggestion>("Suggestion"),
    entry<SuggestionRecord>("SuggestionRecord"),
    entry<ChangeRequestRecord>("ChangeRequestRecord"),
};

}  // namespace

// Returning a span lets tables of different lengths share one return type, so a caller can walk
// several of them in a single loop. Nothing is built on the call: the rows are constants holding
// only name views and function pointers.
std::span<const Entry> registry_part_three() { return kPartThreeEntries; }

}  // namespace norle::probe
