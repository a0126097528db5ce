// Every described type, by the name the probe knows it by.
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
#include "norle/protocol/log_filter.h"
#include "norle/protocol/messages.h"
#include "norle/protocol/norle_request.h"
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

namespace norle::probe {

namespace {

using namespace protocol;

constexpr Entry kEntries[] = {
    entry<SymbolKind>("SymbolKind"),
    entry<SymbolId>("SymbolId"),
    entry<AgentInfo>("AgentInfo"),
    entry<ResolutionChoice>("ResolutionChoice"),
    entry<ChangeRequestState>("ChangeRequestState"),
    entry<ChangeRequestOrigin>("ChangeRequestOrigin"),
    entry<Operation>("Operation"),
    entry<DecisionRecord>("DecisionRecord"),
    entry<Redaction>("Redaction"),
    entry<Changeset>("Changeset"),
    entry<LegacyChangeset>("LegacyChangeset"),
    entry<SegmentKind>("SegmentKind"),
    entry<Segment>("Segment"),
    entry<FileStatus>("FileStatus"),
    entry<Withheld>("Withheld"),
    entry<FileState>("FileState"),
    entry<StateManifest>("StateManifest"),
    entry_read_only<WorkstreamState>("WorkstreamState"),
    entry<SymbolVersion>("SymbolVersion"),
    entry<ErrorCode>("ErrorCode"),
    entry<ServerError>("ServerError"),
    entry<engine::ObjectKind>("ObjectKind"),
    entry<engine::StoreError>("StoreError"),
    entry<engine::ApplyError>("ApplyError"),
    entry<DiffInput>("DiffInput"),
    entry<ApplyInput>("ApplyInput"),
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
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace norle::probe
