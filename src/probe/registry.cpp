// Every described type, by the name the probe knows it by.
#include "norle/protocol/agent_info.h"
#include "norle/protocol/change_request.h"
#include "norle/protocol/symbol_id_json.h"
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
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace norle::probe
