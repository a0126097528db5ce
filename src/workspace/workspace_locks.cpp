/*
 * Takes and gives back the locks of one step in a fixed order: session locks in byte order, then
 * the repository lock. In server mode the states a step needs are fetched before the repository
 * lock is taken and checked under it, because drafts and the disk index can change in between.
 * Adding a session that sorts before one already held therefore gives everything back and starts
 * again. The taking counter ties records read earlier to the lock they were read under, and the
 * recorded synced heads outlive a release.
 */
#include <algorithm>

#include "norle/store/objects/drafts.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace {

// Attempts at fetching, outside the repository lock, what the step needs.
constexpr int kPrefetchAttempts = 3;

}  // namespace

// Calling this with both locks held takes nothing but still runs finish_pending_render. When the
// repository lock fails, the session lock stays held until release_locks or the end of the object.
base::Status WorkspaceImpl::acquire_locks() {
  if (!session_lock_) {
    session_lock_ = NORLE_TRY(repo_->lock_session(actor_.session, store::kLockWait));
    ++lock_takings_;
  }
  NORLE_TRY(take_shared_lock());
  return finish_pending_render();
}

base::Status WorkspaceImpl::take_shared_lock() {
  if (shared_lock_) return base::ok_status();
  if (remote_ == nullptr) {
    shared_lock_ = NORLE_TRY(repo_->lock_shared(store::kLockWait));
    ++lock_takings_;
    return base::ok_status();
  }
  for (int attempt = 1; attempt <= kPrefetchAttempts; ++attempt) {
    // Fetching comes before the lock so that other processes do not wait on the network.
    prefetch_states(*remote_);
    shared_lock_ = NORLE_TRY(repo_->lock_shared(store::kLockWait));
    ++lock_takings_;
    if (has_needed_states()) {
      prefetched_ = true;
      return base::ok_status();
    }
    // The lock is given back before the next fetch, and the cache dropped so that the next attempt
    // does not work from the same answers.
    shared_lock_.reset();
    remote_->forget_cached();
  }
  // After three failed checks the lock is taken a fourth time without one, so the step goes ahead
  // with prefetched_ false instead of failing.
  shared_lock_ = NORLE_TRY(repo_->lock_shared(store::kLockWait));
  ++lock_takings_;
  prefetched_ = false;
  return base::ok_status();
}

// No failure here is reported: at worst the backend fetches what is missing
// while the lock is held.
void WorkspaceImpl::prefetch_states(const RemoteSide& remote) {
  if (base::Result<store::ActiveSession> session = own_session(); session.ok()) {
    std::string name = session->workstream_slug.empty() ? store::default_workstream_name()
                                                        : std::move(session->workstream_slug);
    // Only the first head seen for a name is kept, and it is read before the fetches below; a
    // later prefetch finds the entry and leaves it.
    if (!synced_before_.contains(name)) {
      std::optional<protocol::Hash> head = remote.cached_synced_head(name);
      synced_before_.emplace(std::move(name), head);
    }
  }
  base::Result<std::string> ws = current_workstream();
  if (!ws.ok()) return;
  base::Result<protocol::WorkstreamMeta> meta = backend_->get_workstream(*ws);
  if (!meta.ok()) return;

  std::set<protocol::Hash> wanted = needed_states(*ws);
  wanted.insert(meta->head);
  if (base::Result<std::optional<protocol::Draft>> draft =
          store::load_draft(*repo_, actor_.session, *ws);
      draft.ok() && draft->has_value()) {
    // The own draft's base is fetched even when the draft has no ops, though needed_states, and so
    // the check under the lock, leaves such a base out.
    wanted.insert((*draft)->base_head);
  }
  for (const protocol::Hash& id : wanted) remote.prefetch_state(id);
}

// Under the lock: whether the workstream's record names every needed state
// as its head or a state of its history. A workstream that cannot be read
// counts as found.
bool WorkspaceImpl::has_needed_states() {
  base::Result<std::string> ws = current_workstream();
  if (!ws.ok()) return true;
  base::Result<protocol::WorkstreamMeta> meta = backend_->get_workstream(*ws);
  if (!meta.ok()) return true;
  // Only ids are compared here. True means the workstream's record names each needed state, not
  // that its fetch succeeded.
  std::set<protocol::Hash> known{meta->head};
  for (const protocol::local::NorledEntry& entry : meta->history) {
    known.insert(entry.state_before);
    known.insert(entry.state_after);
  }
  return std::ranges::all_of(needed_states(*ws),
                             [&](const protocol::Hash& id) { return known.contains(id); });
}

std::set<protocol::Hash> WorkspaceImpl::needed_states(std::string_view ws) const {
  std::set<protocol::Hash> needed;
  const store::DiskIndex index = store::load_disk_index(*repo_);
  for (const auto& [path, from] : index.stored().rendered_from) {
    if (from.workstream == ws) needed.insert(from.head);
  }
  for (const std::string& session : store::sessions_with_draft(*repo_, ws)) {
    base::Result<std::optional<protocol::Draft>> draft = store::load_draft(*repo_, session, ws);
    // A draft holding only reverts has no ops and adds nothing; an unreadable one is skipped.
    if (draft.ok() && draft->has_value() && !(*draft)->ops.empty()) {
      needed.insert((*draft)->base_head);
    }
  }
  if (base::Result<store::ActiveSession> session = own_session();
      session.ok() && session->workstream_slug == ws && session->rendered_head) {
    needed.insert(*session->rendered_head);
  }
  return needed;
}

std::vector<std::string> WorkspaceImpl::other_locked_sessions() const {
  std::vector<std::string> names;
  for (const store::SessionLockGuard& guard : other_session_locks_) {
    names.push_back(guard.session_name());
  }
  return names;
}

base::Status WorkspaceImpl::lock_sessions(const std::vector<std::string>& sessions) {
  const std::vector<std::string> held = other_locked_sessions();
  std::vector<std::string> added;
  for (const std::string& name : sessions) {
    // Names already held are dropped first, so a call that adds nothing returns before the
    // repository lock is touched.
    if (name != actor_.session && std::ranges::find(held, name) == held.end()) {
      added.push_back(name);
    }
  }
  std::ranges::sort(added);
  added.erase(std::unique(added.begin(), added.end()), added.end());
  if (added.empty()) return base::ok_status();

  const bool had_shared = shared_lock_.has_value();
  // Waiting for a session lock while holding the repository lock could deadlock with a process
  // that holds that session and waits for the repository.
  shared_lock_.reset();

  // Session locks are taken in byte order: a new name before one held
  // means giving every session lock back and taking them all again.
  std::string_view largest_held = session_lock_ ? std::string_view(actor_.session) : "";
  for (const std::string& name : held)
    largest_held = std::max<std::string_view>(largest_held, name);
  // The smallest new name decides for all. With tester and x held, w sorts before x and forces a
  // retake, while zed is simply appended.
  if (added.front() < largest_held) {
    NORLE_TRY(retake_session_locks(held, added));
  } else {
    // Guards gather in a local list first, so a failure on a later name also gives back the
    // earlier ones.
    std::vector<store::SessionLockGuard> taken;
    for (const std::string& name : added) {
      taken.push_back(NORLE_TRY(repo_->lock_session(name, store::kLockWait)));
    }
    for (store::SessionLockGuard& guard : taken) other_session_locks_.push_back(std::move(guard));
  }
  // Going through take_shared_lock repeats the prefetch in server mode, since the disk may have
  // changed while the lock was away.
  if (had_shared) NORLE_TRY(take_shared_lock());
  return base::ok_status();
}

// Every session lock held (the own one too) given back and taken again, with
// the added ones, in byte order. After a failure the locks taken so far stay
// held.
base::Status WorkspaceImpl::retake_session_locks(const std::vector<std::string>& held,
                                                 const std::vector<std::string>& added) {
  const bool had_own = session_lock_.has_value();
  other_session_locks_.clear();
  session_lock_.reset();
  std::vector<std::string> all = held;
  all.insert(all.end(), added.begin(), added.end());
  if (had_own) all.push_back(actor_.session);
  std::ranges::sort(all);
  for (const std::string& name : all) {
    store::SessionLockGuard guard = NORLE_TRY(repo_->lock_session(name, store::kLockWait));
    if (name == actor_.session) {
      session_lock_ = std::move(guard);
      // The own session file could have changed while its lock was released, so records read
      // before must count as stale.
      ++lock_takings_;
    } else {
      other_session_locks_.push_back(std::move(guard));
    }
  }
  if (remote_ != nullptr) remote_->forget_cached();
  return base::ok_status();
}

void WorkspaceImpl::release_locks() {
  shared_lock_.reset();
  prefetched_ = false;
  other_session_locks_.clear();
  session_lock_.reset();
}

}  // namespace norle::workspace
