// A session's draft brought onto its workstream's current head.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/states/draft.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/state_objects.h"

namespace norle::workspace {

struct DraftOnHead {
  // The workstream's record; only its head is used.
  protocol::WorkstreamMeta info;
  // Its base head is the head of `info`.
  protocol::Draft draft;
  // Shared with the state cache and the applied-drafts memo, never copied:
  // a state of thousands of files costs a copy and a free each.
  store::SharedState head_state;
  // `head_state` with the draft's operations applied.
  store::SharedState draft_state;
  // The object of `draft` as loaded, where the carry made it to look its
  // state up.
  std::optional<store::DraftObject> draft_object;
};

// Lets go of the draft states this process keeps for the carry after an
// add, for a process that goes idle.
void forget_applied_drafts();

// The text of the engine error `error` carries, else its own text.
std::string engine_text(const base::Error& error);

// "your draft in '<ws>' no longer applies: <cause>", the cause being the
// engine's text of `cause`.
base::Error draft_no_longer_applies(std::string_view ws, const base::Error& cause);

}  // namespace norle::workspace
