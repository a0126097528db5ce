// Taking over files from other sessions' drafts: what an adoption takes
// from whom, prepared while edits are added and recorded once this
// session's draft is written.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/states/draft.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::workspace {

// The operations one other session gives up.
struct Takeover {
  std::string session;
  // Its draft as read.
  protocol::Draft draft;
  // The same draft without the taken operations.
  protocol::Draft remaining;
  // The paths taken from it, sorted, joined with ", ".
  std::string paths_text;
  // `remaining` carried onto the current head.
  protocol::WorkstreamState remaining_state;
  // The workstream head this session's draft is on.
  protocol::Hash head;
  // From the draft's last change to the adoption.
  std::chrono::nanoseconds age{0};
};

struct Adoption {
  // Sorted, without repeats.
  std::vector<std::string> paths;
  // In the order the sessions were visited.
  std::vector<Takeover> takeovers;
  // ".norle/decisions/<id>.toml", relative to the checkout root.
  std::string decision_file;
  // The decision record as TOML.
  std::string decision_text;
  // This session's draft state with every taken change carried onto it.
  protocol::WorkstreamState state;
};

// "can't take <paths> out of <session>'s draft: the rest of it would not
// apply (<cause>)", the cause being the engine's text of `cause`.
base::Error adopt_conflict(std::string_view paths_text, std::string_view session,
                           const base::Error& cause);

}  // namespace norle::workspace
