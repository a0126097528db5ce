
/*
 * Opening a workspace follows a fixed path: check for the .norle folder, sweep abandoned temporary
 * files, upgrade an old layout, then open the backend and, when it has a remote side, take the
 * acting user from there. A failing check, upgrade, backend or user lookup ends the open with its
 * error. Notices gathered on the way wait in the object until a caller takes them, and the current
 * workstream is worked out from the session file and the backend.
 */
#include "norle/config/env.h"
#include "norle/platform/files.h"
#include "norle/store/layout/layout_migration.h"
#include "norle/store/objects/record_file.h"
#include "workspace_impl.h"

namespace norle::workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotARepository =
    "Not a Norle repository (no .norle/ here). Run 'norle init' first.";

std::string upgraded_text(const store::MigrationReport& report) {
  return "Upgraded .norle/ to data model v2: " + std::to_string(report.workstreams.size()) +
         " workstream(s) start from the files on disk; " +
         std::to_string(report.legacy_changesets) + " legacy changeset(s) kept readable.";
}

}  // namespace

// Members are initialised in the order the class declares them, so session_key_ must be declared
// before repo_, which empties the parameter, and object_store_ after it.
WorkspaceImpl::WorkspaceImpl(store::Actor actor, std::shared_ptr<const store::Repo> repo)
    : actor_(std::move(actor)),
      session_key_{repo->root(), std::nullopt},
      repo_(std::move(repo)),
      object_store_(repo_->objects_dir()) {}

WorkspaceImpl::~WorkspaceImpl() { release_locks(); }

base::Result<WorkspaceImpl> WorkspaceImpl::open(const fs::path& root) {
  return open(root, workspace::open_backend);
}

base::Result<WorkspaceImpl> WorkspaceImpl::open(const fs::path& root,
                                                const BackendOpener& open_backend) {
  auto repo = std::make_shared<const store::Repo>(root, config::trace_files());
  if (!platform::is_folder(repo->dir())) return base::Error(std::string(kNotARepository));
  store::sweep_abandoned_temporaries(repo->dir());

  WorkspaceImpl ws(store::Actor::from_env(), repo);
  // Comes before the backend opener, which therefore finds the layout already at the current
  // format.
  if (repo->read_format_version() < store::kFormatVersion) NORLE_TRY(ws.upgrade_legacy_layout());

  OpenedBackend opened = NORLE_TRY(open_backend(repo));
  ws.backend_ = std::move(opened.backend);
  ws.remote_ = opened.remote;
  // Without a remote side the actor keeps the user read from the environment.
  if (ws.remote_ != nullptr) ws.actor_.user = NORLE_TRY(ws.remote_->user());
  return ws;
}

// Read once without and once under the repository lock, so that two
// processes opening at once upgrade only once.
base::Status WorkspaceImpl::upgrade_legacy_layout() {
  store::SharedLockGuard lock = NORLE_TRY(repo_->lock_shared(store::kLockWait));
  if (repo_->read_format_version() >= store::kFormatVersion) return base::ok_status();
  const store::MigrationReport report = NORLE_TRY(store::migrate_legacy_layout(*repo_, actor_));
  push_notice(NoticeKind::Upgraded, {}, upgraded_text(report));
  return base::ok_status();
}

void WorkspaceImpl::push_notice(NoticeKind kind, std::vector<std::string> items,
                                std::string text) const {
  notices_.push_back(Notice{std::move(text), std::move(items), kind});
}

std::vector<std::string> WorkspaceImpl::take_notices() const {
  std::vector<std::string> texts;
  texts.reserve(notices_.size());
  // Only the texts leave; kinds and items are dropped by the clear below.
  for (Notice& notice : notices_) texts.push_back(std::move(notice.text));
  notices_.clear();
  return texts;
}

base::Result<std::string> WorkspaceImpl::current_workstream() const {
  store::ActiveSession session = NORLE_TRY(own_session());
  // An empty slug skips the backend question and goes straight to the default name.
  if (!session.workstream_slug.empty() &&
      NORLE_TRY(backend_->workstream_exists(session.workstream_slug))) {
    return std::move(session.workstream_slug);
  }
  return store::default_workstream_name();
}

}  // namespace norle::workspace
