// The registered types, fifth part (see registry_parts.h): the message
// envelopes, the coordination messages and the small records the server
// connection keeps.
#include "norle/config/exchanged.h"
#include "norle/protocol/norle_client_message.h"
#include "norle/protocol/norle_server_message.h"
#include "norle/protocol/platform_whoami.h"
#include "norle/protocol/user_name_cache.h"
#include "norle/protocol/watcher_request.h"
#include "norle/protocol/watcher_response.h"
#include "norle/protocol/ws_cache.h"
#include "probe.h"
#include "registry_parts.h"

namespace norle::probe {

namespace {

using namespace protocol;

// Every row uses entry(), so each type must be one that can be generated at random; a type whose
// reader checks more than the form of its fields would need entry_read_only. Names drop their
// namespace here, as with names::Cache and config::Exchanged, and since find_entry compares whole
// names, "Cache" does not match "WsCache".
constexpr Entry kPartFiveEntries[] = {
    entry<NorleClientMessage>("NorleClientMessage"),
    entry<NorleServerMessage>("NorleServerMessage"),
    entry<WatcherRequest>("WatcherRequest"),
    entry<CoordinationSuggestion>("CoordinationSuggestion"),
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

// The span borrows the table, which has static storage, so it stays valid for the life of the
// program.
std::span<const Entry> registry_part_five() { return kPartFiveEntries; }

}  // namespace norle::probe
