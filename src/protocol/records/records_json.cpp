// The JSON engines of the records family's types, compiled here once.
#include "norle/json/json.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/claims.h"
#include "norle/protocol/records/code_search.h"
#include "norle/protocol/records/decision_record.h"
#include "norle/protocol/records/group_origin.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/integration_group.h"
#include "norle/protocol/records/local_change_request.h"
#include "norle/protocol/records/log_entry.h"
#include "norle/protocol/records/log_filter.h"
#include "norle/protocol/records/message_anchor.h"
#include "norle/protocol/records/messages.h"
#include "norle/protocol/records/oplog.h"
#include "norle/protocol/records/origin.h"
#include "norle/protocol/records/platform_whoami.h"
#include "norle/protocol/records/redaction.h"
#include "norle/protocol/records/rejection.h"
#include "norle/protocol/records/resolution.h"
#include "norle/protocol/records/stitch.h"
#include "norle/protocol/records/stitch_lane_status.h"
#include "norle/protocol/records/stitch_record.h"
#include "norle/protocol/records/suggestion.h"
#include "norle/protocol/records/user_name_cache.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/records/ws_cache.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(AgentInfo);
// Nested in Resolution below, as the value of its "choice" key.
NORLE_JSON_DEFINE(ResolutionChoice);
NORLE_JSON_DEFINE(ChangeRequestState);
NORLE_JSON_DEFINE(ChangeRequestOrigin);
NORLE_JSON_DEFINE(ChangeRequest);
NORLE_JSON_DEFINE(ChangeRequestRecord);
NORLE_JSON_DEFINE(ClaimInfo);
NORLE_JSON_DEFINE(ClaimRefusal);
NORLE_JSON_DEFINE(ClaimConflict);
NORLE_JSON_DEFINE(SymbolOwner);
NORLE_JSON_DEFINE(CodeHitStitch);
NORLE_JSON_DEFINE(CodeHit);
NORLE_JSON_DEFINE(DecisionRecord);
NORLE_JSON_DEFINE(GroupOrigin);
NORLE_JSON_DEFINE(NorleKind);
NORLE_JSON_DEFINE(NorleSource);
NORLE_JSON_DEFINE(NorledEntry);
NORLE_JSON_DEFINE(NorledChange);
NORLE_JSON_DEFINE(HistoryItem);
NORLE_JSON_DEFINE(WorkstreamSummary);
NORLE_JSON_DEFINE(PromotionRecord);
NORLE_JSON_DEFINE(IntegrationGroup);
NORLE_JSON_DEFINE(LogFilter);
NORLE_JSON_DEFINE(MessageAnchor);
NORLE_JSON_DEFINE(Message);
NORLE_JSON_DEFINE(DependencyNotice);
NORLE_JSON_DEFINE(Origin);
NORLE_JSON_DEFINE(WhoamiRepoRef);
NORLE_JSON_DEFINE(Whoami);
NORLE_JSON_DEFINE(Redaction);
NORLE_JSON_DEFINE(RejectCode);
NORLE_JSON_DEFINE(RejectDetail);
NORLE_JSON_DEFINE(ClashNote);
NORLE_JSON_DEFINE(PointChoice);
// Tagged by "state" and held by ResolutionPoint, which starts out as open.
NORLE_JSON_DEFINE(ResolutionPointState);
NORLE_JSON_DEFINE(ResolutionPoint);
NORLE_JSON_DEFINE(Resolution);
NORLE_JSON_DEFINE(StitchOutcome);
NORLE_JSON_DEFINE(BatchStitch);
NORLE_JSON_DEFINE(BatchOutcome);
NORLE_JSON_DEFINE(PromotedStitch);
NORLE_JSON_DEFINE(StitchLaneStatus);
NORLE_JSON_DEFINE(StitchRecord);
NORLE_JSON_DEFINE(SuggestionState);
NORLE_JSON_DEFINE(Suggestion);
NORLE_JSON_DEFINE(SuggestionRecord);
NORLE_JSON_DEFINE(OwnershipMode);
NORLE_JSON_DEFINE(InheritMode);
NORLE_JSON_DEFINE(WorkstreamSettings);
NORLE_JSON_DEFINE(WorkstreamSettingsPatch);
NORLE_JSON_DEFINE(WorkstreamInfo);
// Holds a WorkstreamInfo and a list of this namespace's NorledEntry, not the one in local.
NORLE_JSON_DEFINE(WsCache);

// Action is the one type here with a variant-record line besides its JSON line. The oplog Action
// further down has only the JSON line.
NORLE_VARIANT_RECORD_DEFINE(Action);
NORLE_JSON_DEFINE(Action);
NORLE_JSON_DEFINE(OpLogEntry);
// LogRecord carries an OpLogEntry, which carries an Action, so a change to the JSON of either
// inner type shows up in every log record.
NORLE_JSON_DEFINE(LogRecord);

// Shared with the oplog namespace, whose draft_updated action uses this same enum for its via, so
// there is no second line for it below.
NORLE_JSON_DEFINE(DraftVia);

NORLE_JSON_DEFINE(Settings);
NORLE_JSON_DEFINE(WorkstreamMeta);

}  // namespace norle::protocol

namespace norle::protocol::local {

// A different type from the ChangeRequestRecord above, though it has the same name. The line must
// stay inside this namespace: outside it the unqualified name would mean the other type.
NORLE_JSON_DEFINE(ChangeRequestRecord);

// Likewise separate from the NorledEntry defined above.
NORLE_JSON_DEFINE(NorledEntry);

}  // namespace norle::protocol::local

namespace norle::protocol::oplog {

// These two share their names with types of the enclosing namespace but have their own JSON: this
// Action has its own list of tags, and this entry has a session.
NORLE_JSON_DEFINE(Action);
NORLE_JSON_DEFINE(OpLogEntry);

}  // namespace norle::protocol::oplog

namespace norle::protocol::names {

// The user-name cache, in a namespace of its own because its name is so general.
NORLE_JSON_DEFINE(Cache);

}  // namespace norle::protocol::names
