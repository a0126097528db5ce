// What one sync with the server brought, and the two records under
// .norle/server in which a session remembers, between runs, the head each
// workstream was last synced to and the last known state of the user's
// suggestions.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norle/protocol/records/suggestion.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/checkout/render_to_disk.h"
#include "norle/workspace/held_file.h"

namespace norle::workspace {

// synced-<session>.json: workstream name -> the head this session last
// synced it to.
using SyncedHeads = std::map<std::string, protocol::Hash, std::less<>>;
// suggestions-<session>.json: suggestion id (hyphenated, lower case) ->
// its last known state text (store::suggestion_state_text). Only entries
// already there are updated; none are added.
using SuggestionStates = std::map<std::string, std::string, std::less<>>;

using ReceivedEntry = std::pair<protocol::local::NorledEntry, protocol::Changeset>;

struct SyncOutcome {
  std::string workstream;
  // The workstream's head after the step.
  protocol::Hash head;
  // The history after the head the files on disk were last brought to,
  // oldest first.
  std::vector<ReceivedEntry> received;
  // The history after the head this session last recorded as synced, up to
  // the head the files on disk were brought to; empty unless that synced
  // head is older.
  std::vector<ReceivedEntry> already_rendered;
  store::RenderOutcome render;
  std::vector<HeldFile> held;
  // The user's pending suggestions in the workstream that carry a clash
  // note, in the server's order.
  std::vector<protocol::SuggestionRecord> clashing;
  // What became of the user's suggestions since they were last looked at.
  std::vector<std::string> notes;
};

// <norle dir>/server/synced-<session>.json
std::filesystem::path synced_state_path(const std::filesystem::path& norle_dir,
                                        std::string_view session);
// <norle dir>/server/suggestions-<session>.json
std::filesystem::path suggestions_state_path(const std::filesystem::path& norle_dir,
                                             std::string_view session);

}  // namespace norle::workspace
