// The working copy of one checkout and the operations a follow or mirror
// step runs on it: adding the edits on disk to the session's draft,
// carrying the draft onto the head, syncing with the server, bringing the
// files on disk to a workstream's head, putting a file back.
//
// A workspace lives for one such step and belongs to the thread that runs
// it; nothing in it is synchronised. Its operations take no lock
// themselves: the step takes them through acquire_locks (session lock, then
// repository lock) and gives them back with release_locks. Dropping the
// workspace releases whatever it still holds.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/states/operation_report.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/checkout/disk_index.h"
#include "norle/store/checkout/render_to_disk.h"
#include "norle/store/objects/repo.h"
#include "norle/workspace/carried_drafts.h"
#include "norle/workspace/draft_on_head.h"
#include "norle/workspace/sync_outcome.h"

namespace norle::workspace {

class WorkspaceImpl;

// One line per thing an add changed in the draft; its name is the label.
using AddReport = std::vector<protocol::ReportLine>;

// A scan of the files on disk that a caller took, and the state it compared
// them with; also, when the caller has them from the same locks, the draft
// it carried onto the head (the add takes it in place of carrying again)
// and the disk index as the scan saved it (in place of loading it again).
struct ScannedDisk {
  ScannedDisk(const protocol::Hash& scanned_base, store::DiskScan scanned)
      : base(scanned_base), scan(std::move(scanned)) {}
  ScannedDisk(store::DiskScan scanned, DraftOnHead view, store::DiskIndex saved)
      : base(view.draft_state->id),
        scan(std::move(scanned)),
        carried(std::move(view)),
        index(std::move(saved)) {}

  protocol::Hash base;
  store::DiskScan scan;
  std::optional<DraftOnHead> carried;
  std::optional<store::DiskIndex> index;
};

class Workspace {
 public:
  // Opens the checkout at `root`: refuses one without a `.norle` folder
  // ("Not a Norle repository (no .norle/ here). Run 'norle init' first.",
  // nothing written), clears away what killed writers left under it (once
  // per process), upgrades a legacy layout once under the repository lock
  // (leaving an "upgraded" notice), then opens the backend by the
  // checkout's mode; in server mode the acting user becomes the token's
  // user id. No lock is kept.
  static base::Result<Workspace> open(const std::filesystem::path& root);

  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) = delete;
  ~Workspace();

  const store::Repo& repo() const;

  // Removes every pending notice; their texts in push order.
  std::vector<std::string> take_notices() const;

  // The session's workstream when the backend knows it, else "main".
  base::Result<std::string> current_workstream() const;

  // The own session's lock (unless held), then the repository lock (in
  // server mode after fetching the states the step will need, outside the
  // lock), then finishes a render an interrupted add left pending.
  base::Status acquire_locks();
  // Releases every lock.
  void release_locks();

  // Repository paths the disk scans pass over, no change whatever is on
  // disk: files the calling program keeps in the checkout for itself (the
  // watcher's log). None at open.
  void set_passed_over(std::vector<std::string> paths);
  // Scans the disk against `base` through the disk index, and saves the
  // index; a failed scan leaves the index file as it was.
  base::Result<store::DiskScan> scan_disk(const protocol::WorkstreamState& base) const;
  // The same through `index`, the disk index as loaded by the caller, which
  // then holds what the scan found and saves it once its step is done.
  base::Result<store::DiskScan> scan_disk(const protocol::WorkstreamState& base,
                                          store::DiskIndex& index) const;

  // Brings this session's draft of `ws` onto the workstream's head: a
  // draft on an older head is carried, symbols both sides changed keep the
  // draft's version where it can be put back and open change requests
  // where not, and the draft is saved on the head with a notice of what
  // happened. A draft without operations or already on the head is not
  // saved. The caller holds the session and repository locks.
  base::Result<DraftOnHead> carry_draft_forward(std::string_view ws) const;

  // Takes the edits on disk that `targets` name ("<file>::<symbol>", files
  // or folders; none means the whole checkout) into this session's draft of
  // the current workstream, re-derived from the head: other sessions'
  // edits are left out, differences that only come from an older copy keep
  // the workstream's version, and files that may hold secrets refuse the
  // whole add before anything is written. Then the draft is written, what
  // is on disk recorded and older copies brought up to the head. The
  // report describes the change from the previous draft; empty when
  // nothing changed.
  base::Result<AddReport> add(const std::vector<std::string>& targets);
  // The same with the caller's scan, taken under the locks it still holds:
  // used in place of a new scan when it was taken against the draft's state
  // and keeping the un-added edits wrote no file; otherwise the disk is
  // scanned again. The caller's carried draft and disk index, when given,
  // are used in place of carrying and loading again.
  base::Result<AddReport> add(const std::vector<std::string>& targets, ScannedDisk scanned);

  // Makes the files on disk show the head of `workstream` (trimmed) with
  // the session's draft of it, switching to it (a "switched" log entry)
  // when it is not the current one. Refuses, touching nothing, while files
  // on disk hold edits that are in no draft. In server mode a held
  // repository lock is let go for the first lookup of the workstream.
  base::Result<store::RenderOutcome> bring_to_head(std::string_view workstream);
  // The bytes of `path` in the head of `workstream` (the current one when
  // none), with the session's draft applied when `with_draft`; "'<path>' is
  // not in '<workstream>'" when it lacks the file.
  base::Result<std::string> put_back(const std::optional<std::string>& workstream,
                                     std::string_view path, bool with_draft) const;

  // Brings the session up to the current workstream's head on the server:
  // the draft carried onto it, the files on disk moved keeping un-added
  // edits, and what arrived, what is held on disk, which pending
  // suggestions clash and what became of the user's suggestions. The
  // caller holds the session and repository locks; the repository lock is
  // let go once the disk work is done, before the remaining requests.
  // Local mode refuses with "This repository works in local mode: there is
  // nothing to sync. Connect it to a server with 'norle init --server
  // <url>'." before reading anything.
  base::Result<SyncOutcome> sync();
  // Exchanges this session's draft of the current workstream with the
  // server's, `device` naming this device. A save answered as stale is
  // tried once more from the start; a second stale answer is a conflict.
  // Errors of the draft, the server and the record write end the call, what
  // was written before staying. The caller holds the session and
  // repository locks.
  base::Result<CarriedOutcome> save_carried(std::string_view device) const;

 private:
  explicit Workspace(std::unique_ptr<WorkspaceImpl> impl);

  std::unique_ptr<WorkspaceImpl> impl_;
};

}  // namespace norle::workspace
