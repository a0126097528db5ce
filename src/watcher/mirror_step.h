// One step of a read-only mirror: the checkout switched to and synced with
// the mirrored workstream, hand edits put back, and, when something
// changed, the change reported and the mirror's command run.
#pragma once

#include <filesystem>

#include "norle/config/settings.h"

namespace norle::watcher {

// Holds the checkout's locks up to the decision whether anything changed
// and never while the command runs. Every outcome is printed through say();
// a failure before the locks are let go prints "⚠️  Could not update the
// mirror of '<ws>': <error>" and writes and runs nothing.
void mirror_step(const std::filesystem::path& root, const config::MirrorSettings& settings);

}  // namespace norle::watcher
