#include "norle/watcher/follow_parts.h"
#include "norle/watcher/startup.h"

int main(int argc, char** argv) {
  return norle::watcher::watcher_main(argc, argv, norle::watcher::follow_parts());
}
