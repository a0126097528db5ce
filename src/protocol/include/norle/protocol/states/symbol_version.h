// One version of one symbol as the server reports it: the base, this side
// and other side of a change request, the sides of a resolution point, the
// current version in a symbol's history.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/json/describe.h"
#include "norle/protocol/records/agent_info.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct SymbolVersion {
  std::optional<std::string> text;
  std::optional<Hash> hash;
  // The changeset that made this version.
  std::optional<Hash> changeset;
  std::optional<std::string> author;
  std::optional<AgentInfo> agent;
  std::optional<std::string> intent;
  std::optional<std::string> why;
  // Ids of the decision records behind it.
  std::vector<std::string> decisions;

  friend bool operator==(const SymbolVersion&, const SymbolVersion&) = default;
};

// All eight keys are written, absent values as null. Nothing is required:
// a missing key or null is absent (decisions: empty, and null is refused),
// so {} and [] read as the empty version.
template <std::same_as<SymbolVersion> V>
constexpr auto describe(json::Tag<V>) {
  using namespace json::schema;
  return record<V>("SymbolVersion", def("text", &V::text), def("hash", &V::hash),
                   def("changeset", &V::changeset), def("author", &V::author),
                   def("agent", &V::agent), def("intent", &V::intent), def("why", &V::why),
                   def("decisions", &V::decisions));
}
NORLE_JSON_DECLARE(SymbolVersion);

}  // namespace norle::protocol
