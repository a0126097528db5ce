// The registered the local store's records, drafts and carrying (see registry_parts.h).
#include "engine_commands.h"
#include "norle/engine/apply_error.h"
#include "norle/engine/carry_changes.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/claims.h"
#include "norle/protocol/records/code_search.h"
#include "norle/protocol/records/group_origin.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/integration_group.h"
#include "norle/protocol/records/local_change_request.h"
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
#include "norle/protocol/requests/request_enums.h"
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

// entries() copies these rows, in this order, into its own vector, so a pointer from find_entry
// refers to that copy and not to this table. A row needs a type that Generator can make and == can
// compare, because entry() takes the addresses of round_trip<T> and mutated_reads<T>. The name is
// written by hand and matched whole: store::Stored answers to "Stored", but oplog::Action only to
// "oplog::Action". Its length also feeds the mutation seed in probe_test.cpp: "Stored" gives
// 0xF022 + 6 = 0xF028, so renaming a row can change the inputs tried.
constexpr Entry kLocalStoreEntries[] = {
    entry<store::Stored>("Stored"),
    entry<DraftVia>("DraftVia"),
    entry<oplog::Action>("oplog::Action"),
    entry<oplog::OpLogEntry>("oplog::OpLogEntry"),
    entry<OpLogAppend>("OpLogAppend"),
    entry<SeenVersion>("SeenVersion"),
    entry<Awaiting>("Awaiting"),
    entry<Draft>("Draft"),
    entry<store::ActiveSession>("ActiveSession"),
    entry<store::PendingRender>("PendingRender"),
    entry<store::DiskMarker>("DiskMarker"),
    entry<store::Entry>("Entry"),
    entry<store::HeldSymbol>("HeldSymbol"),
    entry<store::RenderedFrom>("RenderedFrom"),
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
    entry<local::NorledEntry>("local::NorledEntry"),
    entry<local::ChangeRequestRecord>("local::ChangeRequestRecord"),
    entry<store::LegacyWorkstream>("LegacyWorkstream"),
};

}  // namespace

// The span takes its length from the array type, so adding a row needs no count to be updated. The
// table is constexpr and therefore ready before any dynamic initialization runs, which keeps it
// usable even if entries() is first called while another static object is being built.
std::span<const Entry> registry_local_store() { return kLocalStoreEntries; }

}  // namespace norle::probe
