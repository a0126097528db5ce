#include "norle/watcher/startup.h"

int main(int argc, char** argv) {
  // This build has neither the follow pieces nor the server connection.
  return norle::watcher::watcher_main(argc, argv, norle::watcher::WatcherParts{});
}
