// JSON forms of workstream states and state manifests.
//
// A workstream state is {"id", "files"}, both required: the stored id and an
// object from canonical file key to file state, written in ascending byte
// order of the keys. Reading takes the stored id as it is (it is not
// recomputed) and then checks every entry in key order as
// WorkstreamState::try_from_raw does; the first refusal's text is the
// reading error. Reading and type errors name the form "RawWorkstreamState";
// the diagnostic text prints "WorkstreamState".
//
// A state manifest is {"id", "files"}, both required, "files" an object from
// file key to the file's hash. Nothing is checked beyond the values' forms.
//
// In both, a key given twice in "files" keeps its later value.
#pragma once

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/states/state_manifest.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

template <std::same_as<WorkstreamState> W>
constexpr auto describe(json::Tag<W>) {
  using namespace json::schema;
  return record<W>("WorkstreamState", req("id", &W::id), req("files", &W::files))
      .error_name("RawWorkstreamState")
      .after_read([](W& state) { return state.validate(); });
}
NORLE_JSON_DECLARE(WorkstreamState);

template <std::same_as<StateManifest> M>
constexpr auto describe(json::Tag<M>) {
  using namespace json::schema;
  return record<M>("StateManifest", req("id", &M::id), req("files", &M::files));
}
NORLE_JSON_DECLARE(StateManifest);

}  // namespace norle::protocol
