#include "follow_parts.h"
#include "norle/platform/heap.h"
#include "norle/watcher/startup.h"

int main(int argc, char** argv) {
  // The watcher mostly waits: what a follow step frees goes back.
  norle::platform::keep_heap_small();
  return norle::watcher::watcher_main(argc, argv, norle::watcher::follow_parts());
}
