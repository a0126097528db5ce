// The registered types, second quarter (see registry_parts.h).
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

// The using directive makes protocol names visible without a prefix, but names declared in
// norle::probe are found first. A bare Entry would therefore mean the probe's own row type, and
// the stored type has to be spelled store::Entry, though its registered name is just "Entry". The
// local:: rows keep the prefix in the name as well, which sets them apart from the unprefixed
// NorledEntry and ChangeRequestRecord. Since all rows use entry(), each type must support
// generation and comparison with ==, including those that hold other types listed here.
constexpr Entry kPartTwoEntries[] = {
    entry<SeenVersion>("SeenVersion"),
    entry<Awaiting>("Awaiting"),
    entry<Draft>("Draft"),
    entry<IntegrationGroup>("IntegrationGroup"),
    entry<Settings>("Settings"),
    entry<local::NorledEntry>("local::NorledEntry"),
    entry<WorkstreamMeta>("WorkstreamMeta"),
    entry<StitchRecord>("StitchRecord"),
    entry<local::ChangeRequestRecord>("local::ChangeRequestRecord"),
    entry<store::ActiveSession>("ActiveSession"),
    entry<store::PendingRender>("PendingRender"),
    entry<store::DiskMarker>("DiskMarker"),
    entry<store::LegacyWorkstream>("LegacyWorkstream"),
    entry<ChangeRequest>("ChangeRequest"),
    entry<engine::CarryConflictReason>("CarryConflictReason"),
    entry<engine::CarrySettledReason>("CarrySettledReason"),
    entry<engine::ConflictNote>("ConflictNote"),
    entry<engine::SettledNote>("SettledNote"),
    entry<engine::CarryOutcome>("CarryOutcome"),
    entry<engine::CarriedChanges>("CarriedChanges"),
    entry<CarryInput>("CarryInput"),
    entry<ChangeRequestIdInput>("ChangeRequestIdInput"),
    entry<CarriedEntry>("CarriedEntry"),
    entry<CarryReport>("CarryReport"),
    entry<store::Entry>("Entry"),
    entry<store::HeldSymbol>("HeldSymbol"),
    entry<store::RenderedFrom>("RenderedFrom"),
};

}  // namespace

// The order of the rows is the order in which a caller sees them. The function pointers in a row
// are bound to that row's type, so a row can be moved or removed without touching its neighbours.
std::span<const Entry> registry_part_two() { return kPartTwoEntries; }

}  // namespace norle::probe
