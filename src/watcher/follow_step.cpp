#include "norle/watcher/follow_step.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <mutex>
#include <utility>

#include "norle/watcher/say.h"
#include "norle/workspace/notice.h"
#include "norle/workspace/workspace.h"

namespace norle::watcher {
namespace {

using workspace::Workspace;

constexpr std::size_t kLabelsShown = 5;

// A fresh workspace of the checkout with both locks taken. One that fails to
// lock is dropped, which lets go of a session lock it may have taken.
base::Result<Workspace> open_locked(const WatcherShared& shared) {
  Workspace ws = NORLE_TRY(Workspace::open(shared.root()));
  NORLE_TRY(ws.acquire_locks());
  return ws;
}

// The targets of the add among `changed` (sorted): all of them, or, past
// the new-file limit, only those `draft` holds, after a warning.
std::vector<std::string> add_targets(WatcherShared& shared, std::vector<std::string> changed,
                                     const protocol::WorkstreamState& draft) {
  std::vector<std::string> tracked;
  for (const std::string& path : changed) {
    if (draft.files.contains(path)) tracked.push_back(path);
  }
  const std::size_t new_files = changed.size() - tracked.size();
  if (new_files <= kNewFileLimit) return changed;
  warn_once(shared, new_files_warning(new_files));
  return tracked;
}

// Under the locks: the lines the add part prints once they are released.
base::Result<std::vector<std::string>> add_disk_edits(WatcherShared& shared, Workspace& ws) {
  const std::string name = NORLE_TRY(ws.current_workstream());
  const workspace::DraftOnHead carried = NORLE_TRY(ws.carry_draft_forward(name));
  store::DiskScan scan = NORLE_TRY(ws.scan_disk(carried.draft_state));
  std::vector<std::string> changed;
  changed.reserve(scan.changed.size());
  for (const auto& entry : scan.changed) changed.push_back(entry.first);

  const std::vector<std::string> targets =
      add_targets(shared, std::move(changed), carried.draft_state);
  if (targets.empty()) return std::vector<std::string>{};

  // The add takes this scan rather than reading the checkout again.
  const workspace::AddReport added =
      NORLE_TRY(ws.add(targets, workspace::ScannedDisk{carried.draft_state.id, std::move(scan)}));
  std::vector<std::string> lines = ws.take_notices();
  if (!added.empty()) {
    std::vector<std::string> labels;
    labels.reserve(added.size());
    for (const protocol::ReportLine& item : added) labels.push_back(item.name);
    lines.insert(lines.begin(), added_line(labels));
  }
  return lines;
}

base::Result<std::vector<std::string>> locked_add(WatcherShared& shared) {
  Workspace ws = NORLE_TRY(open_locked(shared));
  base::Result<std::vector<std::string>> lines = add_disk_edits(shared, ws);
  ws.release_locks();
  return lines;
}

void add_part(WatcherShared& shared) {
  const base::Result<std::vector<std::string>> lines = locked_add(shared);
  if (!lines.ok()) {
    warn_once(shared,
              "⚠️  Could not add your edits to your draft: " + lines.error().to_string());
    return;
  }
  for (const std::string& line : *lines) say(false, line);
}

// A local checkout carries nothing between devices: the part opens, locks,
// prints what the workspace noted and lets go.
void carry_part(WatcherShared& shared) {
  base::Result<Workspace> ws = open_locked(shared);
  if (!ws.ok()) {
    warn_once(shared, "⚠️  Your draft was not carried to your other devices: " +
                          ws.error().to_string());
    return;
  }
  for (const std::string& text : ws->take_notices()) say(false, text);
  ws->release_locks();
}

// A step frees most of what it read and decoded; the allocator keeps that
// heap unless told to hand it back, and the watcher then idles at its
// largest step's size.
void release_freed_heap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

base::Status follow_step(const SharedPtr& shared, const FollowFlags& flags) {
  if (!shared->carry_draft()) return {};
  if (flags.disk) add_part(*shared);
  if (flags.sync || flags.disk || flags.carry) carry_part(*shared);
  release_freed_heap();
  return {};
}

void warn_once(WatcherShared& shared, std::string_view text) {
  WatcherShared::LastWarning& last = shared.last_warning();
  std::lock_guard lock(last.mutex);
  if (last.text == text) return;
  say(false, text);
  last.text = text;
}

std::string added_line(const std::vector<std::string>& labels) {
  std::string line = "📝 Added to your draft: ";
  if (labels.size() <= kLabelsShown) return line + workspace::comma_joined(labels);
  const std::vector<std::string> shown(labels.begin(), labels.begin() + kLabelsShown);
  return line + workspace::comma_joined(shown) + " and " +
         std::to_string(labels.size() - kLabelsShown) + " more";
}

std::string new_files_warning(std::size_t count) {
  return "⚠️  " + std::to_string(count) +
         " new files appeared (is a build folder missing from .norleignore?): only edits to files "
         "Norle already tracks are added. Add new files yourself with 'norle add <path>'.";
}

}  // namespace norle::watcher
