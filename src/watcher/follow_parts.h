// The pieces of this build, as the executable hands them to start-up: the
// follow driver over follow_step, the disk watch, the periodic re-sync and
// the server connection with the main loop.
#pragma once

#include "norle/watcher/startup.h"

namespace norle::watcher {

WatcherParts follow_parts();

}  // namespace norle::watcher
