// What stands behind a Workspace: who acts, which session this is, the
// store under `.norle`, the repository backend, the notices pending for the
// user, small memos the steps share, and the lock guards of one follow or
// mirror step; with every step of the operations, for this library's own
// code and tests.
//
// Like the Workspace it belongs to the thread that runs the step; nothing
// in it is synchronised. No step takes a lock itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "adoption.h"
#include "backend_choice.h"
#include "file_outcome.h"
#include "foreign_edits.h"
#include "norle/base/error.h"
#include "norle/base/time.h"
#include "norle/protocol/records/oplog.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/states/draft.h"
#include "norle/protocol/states/operation_report.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/disk_marker.h"
#include "norle/store/checkout/render_to_disk.h"
#include "norle/store/checkout/session_file.h"
#include "norle/store/local/actor.h"
#include "norle/store/local/repo_backend.h"
#include "norle/store/locks/lock_guards.h"
#include "norle/store/objects/drafts.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"
#include "norle/store/objects/state_objects.h"
#include "norle/workspace/carried_drafts.h"
#include "norle/workspace/draft_on_head.h"
#include "norle/workspace/held_file.h"
#include "norle/workspace/notice.h"
#include "norle/workspace/sync_outcome.h"
#include "norle/workspace/workspace.h"
#include "other_drafts.h"

namespace norle::server {
class Names;
}  // namespace norle::server

namespace norle::workspace {

// Files or folders to take over from other sessions' drafts while adding,
// and from whom (every session when empty).
struct AddOptions {
  std::vector<std::string> adopt;
  std::vector<std::string> from;
};

// The operations Workspace forwards are described there.
class WorkspaceImpl {
 public:
  // Workspace::open, the backend opened by the checkout's mode or by
  // `open_backend`.
  static base::Result<WorkspaceImpl> open(const std::filesystem::path& root);
  static base::Result<WorkspaceImpl> open(const std::filesystem::path& root,
                                          const BackendOpener& open_backend);

  WorkspaceImpl(WorkspaceImpl&&) noexcept = default;
  WorkspaceImpl& operator=(WorkspaceImpl&&) = delete;
  ~WorkspaceImpl();

  const store::Actor& actor() const { return actor_; }
  const store::SessionKey& session_key() const { return session_key_; }
  const store::Repo& repo() const { return *repo_; }
  const store::FsStore& object_store() const { return object_store_; }
  store::RepoBackend& backend() const { return *backend_; }
  // The server side in server mode; null in local mode.
  const RemoteSide* remote() const { return remote_; }

  // --- Notices ---
  void push_notice(NoticeKind kind, std::vector<std::string> items, std::string text) const;
  // The pending notices, kinds and items included.
  const std::vector<Notice>& notices() const { return notices_; }
  std::vector<std::string> take_notices() const;

  base::Result<std::string> current_workstream() const;

  // --- Records read under the locks ---
  // The own session's record (load_active_session), read once while the
  // session lock stays held.
  base::Result<store::ActiveSession> own_session() const;
  // The disk marker, read once while the repository lock stays held.
  base::Result<std::optional<store::DiskMarker>> disk_marker() const;

  // --- Locks ---
  // The own session's lock (unless held), then take_shared_lock, then
  // finish_pending_render.
  base::Status acquire_locks();
  // The repository lock unless held. In server mode the states the step
  // will need are fetched first, outside the lock, and checked under it,
  // up to three times; `prefetched` tells whether the check found them all.
  base::Status take_shared_lock();
  // Adds the locks of further sessions, keeping session locks before the
  // repository lock (released and taken again around them) and in byte
  // order among themselves. A failure leaves the repository lock released.
  base::Status lock_sessions(const std::vector<std::string>& sessions);
  // Releases every lock and clears `prefetched`.
  void release_locks();
  // The states needed locally for the workstream: the heads its files on
  // disk were rendered from, the bases of the sessions' non-empty drafts of
  // it, and this session's rendered head.
  std::set<protocol::Hash> needed_states(std::string_view ws) const;

  bool holds_session_lock() const { return session_lock_.has_value(); }
  bool holds_shared_lock() const { return shared_lock_.has_value(); }
  // The sessions of the further session locks, in the order held.
  std::vector<std::string> other_locked_sessions() const;
  bool prefetched() const { return prefetched_; }
  // For each workstream, the head the server cache held before the first
  // prefetch (none when it held none).
  const std::unordered_map<std::string, std::optional<protocol::Hash>>& synced_before() const {
    return synced_before_;
  }

  // --- What is on disk ---
  // The disk marker when the files on disk were rendered for another
  // workstream than `ws` (and not as `target`, nor by this session); none
  // otherwise.
  base::Result<std::optional<store::DiskMarker>> rendered_marker(
      std::string_view ws, const protocol::WorkstreamState& target) const;
  // Refuses with "Files on disk show workstream '<w>' (rendered by '<s>'),
  // but you are on '<ws>'. Run 'norle checkout <ws>' first." when
  // rendered_marker gives a marker.
  base::Status check_rendered_workstream(std::string_view ws,
                                         const protocol::WorkstreamState& target) const;
  // The state the files on disk were rendered from; `fallback` when that
  // state is this one, unknown or cannot be read. Where nothing was ever
  // rendered (no rendering of the session's, no disk marker), `fallback`
  // without the files that are not on disk.
  base::Result<store::SharedState> rendered_state(std::string_view ws,
                                                  const store::SharedState& fallback) const;
  // Remembers that the state `id` stands on `head`.
  void note_rendered_head(const protocol::Hash& id, const protocol::Hash& head) const;
  // The head the state stands on: from the memo, else from the session's
  // last rendering; none when neither knows.
  std::optional<protocol::Hash> rendered_head_of(const protocol::Hash& id) const;
  // Records that `state` of `ws` is on disk: the session file, the stored
  // state, then the disk marker. An error leaves the earlier writes.
  base::Status record_rendered(std::string_view ws, const store::SharedState& state) const;
  // The same, but the session file and the disk marker only held as owed
  // (what own_session and disk_marker give) until record_rendered writes
  // its own or write_owed_records writes them. For a rendering that wrote
  // nothing on disk: should the owed records be lost, the next step finds
  // the disk as it was and records it then.
  base::Status owe_rendered(std::string_view ws, const store::SharedState& state) const;
  base::Status write_owed_records() const;
  // Before an add writes the draft of object id `draft` (none when it is
  // empty), whose state `state` on `head` the files on disk already show:
  // the pending render that the next step to take the locks finishes should
  // the add stop before record_rendered.
  base::Status begin_pending_render(std::string_view ws, const std::optional<protocol::Hash>& draft,
                                    const protocol::Hash& state, const protocol::Hash& head) const;
  // Records a pending render whose draft was written (the state rebuilt from
  // the draft when it was not stored yet), then drops the record; one whose
  // draft is not the one on file, or whose state cannot be had, is dropped
  // alone. Errors reading the draft or writing the records are returned
  // and keep it.
  base::Status finish_pending_render() const;
  void set_passed_over(std::vector<std::string> paths) { passed_over_ = std::move(paths); }
  base::Result<store::DiskScan> scan_disk(const protocol::WorkstreamState& base) const;
  base::Result<store::DiskScan> scan_disk(const protocol::WorkstreamState& base,
                                          store::DiskIndex& index) const;
  // Keeps the disk index's records in step after a render from `rendered`
  // to `target`: files brought over are rendered from the new head with
  // their holds released; files left keep their record, or hold the
  // symbols whose disk text the render kept.
  base::Status record_held_symbols(std::string_view ws, const protocol::WorkstreamState& rendered,
                                   const protocol::StateFiles& disk_files,
                                   const protocol::WorkstreamState& target,
                                   const store::RenderOutcome& outcome) const;
  // The same in `index`, the disk index as loaded by the caller.
  base::Status record_held_symbols(std::string_view ws, const protocol::WorkstreamState& rendered,
                                   const protocol::StateFiles& disk_files,
                                   const protocol::WorkstreamState& target,
                                   const store::RenderOutcome& outcome,
                                   store::DiskIndex& index) const;
  // The holds of the workstream's files, by path and qualified path.
  std::vector<HeldFile> held_files(std::string_view ws) const;
  // The head's state with the draft applied; a draft on an older head is
  // carried onto it in memory. Writes nothing.
  base::Result<protocol::WorkstreamState> draft_state(const protocol::Draft& draft,
                                                      const protocol::WorkstreamMeta& meta,
                                                      const protocol::WorkstreamState& head) const;

  // --- The draft ---
  base::Result<DraftOnHead> carry_draft_forward(std::string_view ws) const;
  // Brings the files on disk from the state they were rendered from to
  // `target` (the draft's state on the head), merging un-added edits by
  // symbol, with notices of what was carried or left on disk, and records
  // the rendering. Does nothing when the disk shows another workstream;
  // the outcome is empty when nothing was rendered.
  base::Result<store::RenderOutcome> keep_unadded_edits(std::string_view ws,
                                                        const store::SharedState& target) const;
  // The same through `index`, the disk index as loaded by the caller, which
  // then holds what was saved; a rendering that wrote nothing on disk is
  // recorded as owed (owe_rendered), for the add to record its own.
  base::Result<store::RenderOutcome> keep_unadded_edits(std::string_view ws,
                                                        const store::SharedState& target,
                                                        store::DiskIndex& index) const;
  // Splits the files changed on disk into what this session may take and
  // what is another session's draft rendered there (left out); files in
  // `adopted` are always taken. Other drafts that cannot be read or carried
  // onto the head count for nothing.
  base::Result<ForeignEdits> foreign_draft_edits(
      std::string_view ws, const DraftOnHead& own, ChangedFiles changed,
      const std::set<std::string, std::less<>>& adopted) const;
  // The same pointing into `changed`, which must outlive the result.
  // The binary files among `changed` are those of `blobs`, compared by
  // their hashes (the bytes in `changed` stand for nothing).
  base::Result<ForeignTaken> foreign_draft_takes(
      std::string_view ws, const DraftOnHead& own, const ChangedFiles& changed,
      const std::set<std::string, std::less<>>& adopted,
      const std::map<std::string, store::DiskBlob, std::less<>>& blobs = {}) const;
  // The file at `path` as on disk, with every symbol whose disk text is
  // another draft's version (or that another draft also removed) put back
  // to this session's version `own`. A symbol that cannot be put back stays
  // as on disk, with an "included_as_on_disk" notice.
  TakenFile include_unattributed_edits(const protocol::WorkstreamState& view, std::string_view path,
                                       std::string_view own, std::string_view disk,
                                       const std::vector<std::string>& others) const;
  // Prepares taking over the files or folders `arguments` from the other
  // sessions' drafts of `ws` (only those named in `from`, when given):
  // what each gives up, this session's draft state with it, and the
  // decision record. Writes nothing; none (with a note) when the sessions
  // of `from` hold none of it.
  base::Result<std::optional<Adoption>> adopt(std::string_view ws, const DraftOnHead& own,
                                              const std::vector<std::string>& arguments,
                                              const std::vector<std::string>& from) const;
  // Once this session's draft is written: per takeover, keeps the other
  // draft as an object, saves what remains of it, points that session's
  // rendering at the remaining state and leaves an "adopted" notice; the
  // decision record file last. Stops at the first error.
  base::Status record_adoption(std::string_view ws, const Adoption& adoption) const;
  // The one way a session's draft changes: keeps the old and the new
  // draft as objects, logs "draft_updated" when they differ, then saves the
  // new draft (or removes its file when it is empty). A failed store or log
  // leaves the draft file untouched. The drafts' objects, when given, are
  // what draft_object makes of them.
  base::Status write_draft(std::string_view ws, const protocol::Draft& old_draft,
                           const protocol::Draft& new_draft, std::vector<std::string> symbols,
                           protocol::DraftVia via, const store::DraftObject* old_object = nullptr,
                           const store::DraftObject* new_object = nullptr) const;

  // --- Adding ---
  base::Result<AddReport> add(const std::vector<std::string>& targets);
  base::Result<AddReport> add(const std::vector<std::string>& targets, ScannedDisk scanned);
  // add, taking over what `options` names from other sessions' drafts.
  base::Result<AddReport> add_to_draft(const std::vector<std::string>& targets,
                                       const AddOptions& options);
  // What adding takes of the file at `path` (`disk`: its bytes, none when
  // removed) when its copy on disk may be older than the head: kept
  // symbols, edits made on an older copy with their notes, and the content
  // to take. `unrecorded_head` is unrecorded_copy_head's answer, for files
  // the index has no record of.
  base::Result<FileOutcome> older_copy_outcome(std::string_view ws, const DraftOnHead& view,
                                               const store::DiskIndex& index,
                                               const std::optional<protocol::Hash>& unrecorded_head,
                                               std::string_view path,
                                               const std::optional<std::string>& disk) const;
  // The same without a copy of `disk` where it is the content to take.
  // `disk_form`, when given, is the file state of the bytes on disk (a
  // binary file's, whose `disk` bytes then stand for nothing).
  base::Result<OlderCopyDecision> older_copy_decision(
      std::string_view ws, const DraftOnHead& view, const store::DiskIndex& index,
      const std::optional<protocol::Hash>& unrecorded_head, std::string_view path,
      const std::optional<std::string>& disk,
      std::shared_ptr<const protocol::FileState> disk_form = nullptr) const;

  // --- Bringing files to the head ---
  base::Result<store::RenderOutcome> bring_to_head(std::string_view workstream);
  // After an add: every path of `changed` or `outcomes` whose copy on disk
  // (`disk`, the scan taken before the add) was older than the head of
  // `view` gets the
  // head's version of the symbols the user did not edit, and its kept
  // symbols the draft's version (`after`); each file written or removed
  // leaves a "brought_up_to_head" notice. Files the add changed are then
  // recorded as rendered from that head, unless a clash the draft does not
  // settle left them as on disk, in `index` (the disk index as the scan
  // saved it), which is then saved. Errors reading states, merging, writing
  // and saving the index end it; notices pushed before stay.
  base::Status bring_older_files_up(
      std::string_view ws, const DraftOnHead& view, const protocol::WorkstreamState& after,
      const std::vector<std::string>& changed,
      const std::map<std::string, std::optional<std::string>, std::less<>>& disk,
      const FileOutcomes& outcomes, store::DiskIndex& index) const;
  base::Result<std::string> put_back(const std::optional<std::string>& workstream,
                                     std::string_view path, bool with_draft) const;

  // --- Syncing with the server ---
  base::Result<SyncOutcome> sync();
  base::Result<CarriedOutcome> save_carried(std::string_view device) const;
  // One text for each suggestion listed in suggestions-<session>.json whose
  // state changed on the server, the file then updated. Nothing is asked
  // in local mode, nor while the file lists none.
  base::Result<std::vector<std::string>> suggestion_outcome_notices() const;

  // --- Secrets ---
  // Repository paths (files or folders) the user allowed past the secret
  // scanner; empty at open.
  void set_allowed_secrets(std::vector<std::string> paths) const;
  const std::vector<std::string>& allowed_secrets() const { return allowed_secrets_; }
  // Hands the allowed paths to the backend, then scans `files` (skipping
  // those with the same bytes in `previous`). Any finding refuses with the
  // scanner's text; nothing is written either way.
  base::Status check_secrets(const engine::Contents& files, const engine::Contents& previous) const;
  // The same scanning every file of `files`.
  base::Status check_secrets(const engine::ContentViews& files) const;

 private:
  WorkspaceImpl(store::Actor actor, std::shared_ptr<const store::Repo> repo);

  base::Status upgrade_legacy_layout();
  // The state a pending render names: as stored, else rebuilt from the
  // draft on its head; none when neither gives it.
  std::optional<store::SharedState> pending_state(
      const store::PendingRender& pending, const std::optional<protocol::Draft>& draft) const;
  // keep_unadded_edits through `index`, or with the disk index loaded where
  // needed when it is null.
  base::Result<store::RenderOutcome> keep_unadded_edits_in(std::string_view ws,
                                                           const store::SharedState& target,
                                                           store::DiskIndex* index) const;
  base::Status record_rendered_as(std::string_view ws, const store::SharedState& state,
                                  bool owed) const;
  // The add in three stages (add.cpp): what it reads (the draft on the
  // head, the files on disk brought to it, the scan, the files concerned),
  // what it makes of them (the new draft and its state, unless nothing
  // changed), and what it writes; then the records it left owed.
  struct AddInputs;
  struct AddChange;
  base::Result<AddReport> add_with_scan(const std::vector<std::string>& targets,
                                        const AddOptions& options,
                                        std::optional<ScannedDisk> scanned);
  base::Status gather_add(AddInputs& in, std::optional<ScannedDisk> scanned);
  base::Result<AddChange> compute_add(AddInputs& in);
  base::Result<AddReport> commit_add(AddInputs& in, const AddChange& change);
  void prefetch_states(const RemoteSide& remote);
  bool has_needed_states();
  base::Status retake_session_locks(const std::vector<std::string>& held,
                                    const std::vector<std::string>& added);
  // Writes the own session's record, keeping what own_session reads next.
  base::Status save_own_session(const store::ActiveSession& session) const;
  // Whether the own session's record is on file rather than a fallback.
  bool own_session_on_file() const;
  base::Status save_disk_marker(const store::DiskMarker& marker) const;
  base::Status owe_own_session(store::ActiveSession session) const;
  base::Status owe_disk_marker(store::DiskMarker marker) const;

  store::Actor actor_;
  store::SessionKey session_key_;
  std::shared_ptr<const store::Repo> repo_;
  store::FsStore object_store_;
  std::unique_ptr<store::RepoBackend> backend_;
  const RemoteSide* remote_ = nullptr;

  mutable std::vector<Notice> notices_;
  mutable std::unordered_map<protocol::Hash, protocol::Hash> rendered_heads_;
  mutable std::vector<std::string> allowed_secrets_;
  std::vector<std::string> passed_over_;

  // Released in the reverse order: the repository lock first, the further
  // sessions next, the own session last.
  std::optional<store::SessionLockGuard> session_lock_;
  std::vector<store::SessionLockGuard> other_session_locks_;
  std::optional<store::SharedLockGuard> shared_lock_;
  std::unordered_map<std::string, std::optional<protocol::Hash>> synced_before_;
  bool prefetched_ = false;
  // Bumped at each taking of a lock: records read under an earlier taking
  // are read again.
  std::uint64_t lock_takings_ = 0;
  // The own session file and the disk marker as last read or written under
  // the locks, with the taking they belong to, or as owed to their files.
  struct HeldRecords {
    std::uint64_t session_taking = 0;
    std::optional<store::ActiveSession> session;
    // Whether the session's own file exists; none until asked.
    std::optional<bool> session_on_file;
    bool session_owed = false;
    std::uint64_t marker_taking = 0;
    std::optional<std::optional<store::DiskMarker>> marker;
    bool marker_owed = false;
  };
  mutable HeldRecords held_;
  // Display names of user ids, made on first use.
  mutable std::shared_ptr<server::Names> names_;
};

}  // namespace norle::workspace
