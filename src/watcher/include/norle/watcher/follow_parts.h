// The follow pieces of this build, as the executable hands them to
// start-up: the follow driver over follow_step, the disk watch and the
// periodic re-sync. The server connection is not among them yet.
#pragma once

#include "norle/watcher/startup.h"

namespace norle::watcher {

WatcherParts follow_parts();

}  // namespace norle::watcher
