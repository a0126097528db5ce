// The path rule for every file the store writes into or removes from a
// checkout, and the resolution of a repository path to a location under
// the checkout root.
//
// A path is allowed when it is a canonical repository path exactly as
// given, and none of its parts is ".git" or ".norle" (in any letter case);
// the one exception is a decision record, ".norle/decisions/<...>" (the
// first part in any case, "decisions" exactly, at least one part after).
// A symbolic link on the way must resolve to a place inside the checkout,
// and that place must obey the same rule: a link cannot lead a write into
// ".git" or ".norle".
#pragma once

#include <filesystem>
#include <string_view>

#include "norle/base/error.h"
#include "norle/protocol/states/workstream_state.h"

namespace norle::store {

// Fails with "refusing path '<p>': <reason>": the reason of the model's
// path rule, "not in normalized form" (p shown escaped in both), "it is
// inside a .git directory" or "it is inside Norle's own .norle/ directory".
base::Status check_relative_path(std::string_view path);

// check_relative_path of every file key of the state, in key order; the
// first refusal.
base::Status check_state_paths(const protocol::WorkstreamState& state);

// `root` joined with `path`, after the path rule and a check of every part
// that exists on disk: a symbolic link on the way (and, when writing, a
// link at the end) must resolve inside the canonical root and obey the rule
// there. Fails with the rule's refusal, "resolving <root>: <error>",
// "checking <path so far>: <error>", or "refusing to write '<p>': <path so
// far> is a dangling symbolic link" / "... is a symbolic link that leads
// outside the repository".
base::Result<std::filesystem::path> resolve_checkout_path(const std::filesystem::path& root,
                                                          std::string_view path, bool for_writing);

}  // namespace norle::store
