// The crash test's child: appends entries to the operation log of the
// checkout named by its one argument until it is killed, and writes
// "ready" once its first entry is on disk.
#include <unistd.h>

#include "norle/store/oplog.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const norle::store::Repo repo(argv[1]);
  const norle::store::Action action{norle::store::Action::WorkstreamRestored{"w"}};
  for (bool ready = false;;) {
    if (!norle::store::append_oplog_entry(repo, "ana", std::nullopt, "s1", action).ok()) return 3;
    if (!ready && ::write(STDOUT_FILENO, "ready\n", 6) == 6) ready = true;
  }
}
