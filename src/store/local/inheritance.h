// Inheritance: a child workstream takes in the changes norled into its
// parent since it last did, by carrying each onto its own head; where both
// changed a symbol differently, change requests are opened in the child.
// No lock is taken here.
#pragma once

#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/store/local/actor.h"
#include "norle/store/local/backend_results.h"

namespace norle::store {

class LocalBackend;

// Takes in the parent's entries from ws's parent_synced on, except those
// promoted from ws itself, logging inherited for each; then ws's
// parent_synced and synced_parent_head catch up with the parent. An entry
// whose carried operations do not apply norles nothing (and is logged).
// "'<ws>' has no parent workstream" without a parent.
base::Result<InheritOutcome> inherit_from_parent(const LocalBackend& backend, const Actor& actor,
                                                 std::string_view ws);

// Passes ws's new history down: each active child that inherits
// automatically takes it in (and its own children after it, depth first),
// and is reported when it took something in or opened change requests; a
// child that inherits manually and is behind is reported with how far,
// and left as it is.
base::Status propagate_to_children(const LocalBackend& backend, const Actor& actor,
                                   std::string_view ws, std::vector<InheritOutcome>& outcomes);

}  // namespace norle::store
