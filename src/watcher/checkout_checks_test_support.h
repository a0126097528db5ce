// What the tests that run the built watcher for long check of its checkout
// afterwards: the files on disk, a draft applied to its base, whether the
// locks are free, and what `norle-probe store verify` says.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norle/engine/apply.h"
#include "norle/engine/state_build.h"
#include "norle/platform/run_child.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"
#include "norle/store/objects/state_objects.h"
#include "watcher_test_support.h"

namespace norle::watcher {

// A positive whole number from the environment, else `fallback`.
inline unsigned long setting(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return *end == '\0' && value > 0 ? value : fallback;
}

// Every file of the checkout but those under .norle.
inline engine::Contents files_on_disk(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  engine::Contents files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == root / ".norle") {
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files.emplace(it->path().lexically_relative(root).generic_string(), read_text(it->path()));
    }
  }
  return files;
}

// What `base` holds once `ops` are applied; none when they do not apply.
inline std::optional<engine::Contents> applied(const protocol::WorkstreamState& base,
                                               const std::vector<protocol::Operation>& ops,
                                               const engine::ObjectStore& objects) {
  base::Result<protocol::WorkstreamState> state = engine::apply_ops(base, ops, objects);
  if (!state.ok()) return std::nullopt;
  base::Result<engine::Contents> contents = engine::state_contents(*state, objects);
  if (!contents.ok()) return std::nullopt;
  return std::move(*contents);
}

// The session's draft of `ws` in the checkout applied to its base, as the
// checkout's store has both; none without a draft or when it does not apply.
inline std::optional<engine::Contents> draft_in_checkout(const std::filesystem::path& root,
                                                         std::string_view session,
                                                         std::string_view ws) {
  const store::Repo repo(root);
  base::Result<std::optional<protocol::Draft>> draft = store::load_draft(repo, session, ws);
  if (!draft.ok() || !*draft) return std::nullopt;
  base::Result<store::SharedState> base = store::load_state(repo, (*draft)->base_head);
  if (!base.ok()) return std::nullopt;
  return applied(**base, (*draft)->ops, store::FsStore(repo.objects_dir()));
}

// The session's lock and the repository lock, taken as a follow step
// takes them.
struct CheckoutLocks {
  store::SessionLockGuard session;
  store::SharedLockGuard shared;
};

// Both locks without waiting, or none when either is held elsewhere.
inline std::optional<CheckoutLocks> take_locks_at_once(const store::Repo& repo,
                                                       std::string_view session) {
  using std::chrono::milliseconds;
  base::Result<store::SessionLockGuard> session_lock = repo.lock_session(session, milliseconds(0));
  if (!session_lock.ok()) return std::nullopt;
  base::Result<store::SharedLockGuard> shared = repo.lock_shared(milliseconds(0));
  if (!shared.ok()) return std::nullopt;
  return CheckoutLocks{std::move(*session_lock), std::move(*shared)};
}

// What the built norle-probe prints for `args`, with its exit code.
struct ProbeRun {
  std::optional<int> exit_code;
  std::string out;
};

inline ProbeRun run_probe(std::vector<std::string> args) {
  platform::ChildCommand command;
  command.program = NORLE_PROBE_EXE;
  command.args = std::move(args);
  base::Result<platform::CapturedOutput> run = platform::run_capture(command);
  if (!run.ok()) return {std::nullopt, run.error().to_string()};
  return {run->status.code, run->out + run->err};
}

}  // namespace norle::watcher
