// Every described type, by the name the probe knows it by.
#include "norle/protocol/agent_info.h"
#include "norle/protocol/change_request.h"
#include "norle/protocol/changeset.h"
#include "norle/protocol/file_state_json.h"
#include "norle/protocol/segment_json.h"
#include "norle/protocol/server_error.h"
#include "norle/protocol/state_json.h"
#include "norle/protocol/symbol_id_json.h"
#include "norle/protocol/symbol_version.h"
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
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace norle::probe
