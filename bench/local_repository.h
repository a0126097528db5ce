// A local repository in a benchmark's checkout, and the add of everything in
// it, as a client would make them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "norle/config/run_context.h"
#include "norle/store/local/local_backend.h"
#include "norle/store/objects/repo.h"
#include "norle/workspace/workspace.h"

namespace norle::bench {

// The user "bench" with no home, for the calling thread, from the first
// call to the end of the process. The guard is never destroyed: at exit it
// would restore a thread-local context already gone.
inline void enter_bench_context() {
  static const config::RtGuard* guard =
      new config::RtGuard(config::rt_enter(std::make_shared<config::RtContext>(
          "bench", config::RtEnv{{"NORLE_USER", "bench"}, {"HOME", "/nonexistent-bench-home"}})));
  static_cast<void>(guard);
}

// A local repository with the workstream "main" in `root`; null when it
// cannot be made.
inline std::shared_ptr<const store::Repo> make_repository(const std::filesystem::path& root) {
  std::filesystem::create_directories(root / ".norle");
  auto repo = std::make_shared<const store::Repo>(root);
  if (!repo->write_format_version().ok()) return nullptr;
  const store::LocalBackend local(repo);
  if (!local.create_workstream({"bench", "bench", std::nullopt}, {"main", std::nullopt, {}}).ok())
    return nullptr;
  return repo;
}

// Opens the checkout, takes the locks and adds every file.
inline bool add_everything(const std::filesystem::path& root) {
  base::Result<workspace::Workspace> ws = workspace::Workspace::open(root);
  if (!ws.ok() || !ws->acquire_locks().ok()) return false;
  const bool added = ws->add({}).ok();
  ws->release_locks();
  return added;
}

}  // namespace norle::bench
