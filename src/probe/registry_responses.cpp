// The registered the replies, events, log records, the server's envelope and the records the server
// connection keeps (see registry_parts.h).
#include "engine_commands.h"
#include "norle/config/exchanged.h"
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
#include "norle/protocol/records/platform_whoami.h"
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
#include "norle/protocol/wire/norle_client_message.h"
#include "norle/protocol/wire/norle_server_message.h"
#include "norle/protocol/wire/server_error.h"
#include "norle/protocol/wire/watcher_request.h"
#include "norle/protocol/wire/watcher_response.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/session_file.h"
#include "oplog_command.h"
#include "probe.h"
#include "registry_parts.h"

namespace norle::probe {

namespace {

using namespace protocol;

// The table is constexpr, so each entry is built by the compiler and the array has static storage
// from before any code runs. The string beside a type is written by hand and nothing here compares
// the two. It leaves out the namespace: names::Cache is listed as "Cache" and config::Exchanged as
// "Exchanged". A new row must therefore keep both halves in step, and a type from another
// namespace needs a string that still tells it apart from rows such as "WsCache".
constexpr Entry kResponsesEntries[] = {
    entry<NorleEvent>("NorleEvent"),
    entry<Action>("Action"),
    entry<OpLogEntry>("OpLogEntry"),
    entry<LogRecord>("LogRecord"),
    entry<StatusItem>("StatusItem"),
    entry<NorleResponse>("NorleResponse"),
    entry<NorleServerMessage>("NorleServerMessage"),
    entry<CoordinationResponse>("CoordinationResponse"),
    entry<PredictionResult>("PredictionResult"),
    entry<CursorInfo>("CursorInfo"),
    entry<HeatmapData>("HeatmapData"),
    entry<WatcherResponse>("WatcherResponse"),
    entry<WsCache>("WsCache"),
    entry<WhoamiRepoRef>("WhoamiRepoRef"),
    entry<Whoami>("Whoami"),
    entry<names::Cache>("Cache"),
    entry<config::Exchanged>("Exchanged"),
};

}  // namespace

// The array converts to a span that takes its length from the array type, so a new row is counted
// without a change here. The span owns nothing, and it stays valid for the life of the program
// because the table is static; a table local to the function and not static would leave the caller
// with a dangling span. The function stands outside the unnamed namespace because the header
// declares it for other translation units, while the table itself stays private to this one.
std::span<const Entry> registry_responses() { return kResponsesEntries; }

}  // namespace norle::probe
