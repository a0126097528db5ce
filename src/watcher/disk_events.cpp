/*
 * Decides which changes on disk are worth waking the watcher for. A WatchContext holds the root,
 * the ignore rules, the drafts folder and the queue; on_disk_event puts the paths of an event
 * through change_counts and sends at most one WakeUp, marked when nothing but the session's drafts
 * changed.
 */
#include "norle/watcher/disk_events.h"

#include <algorithm>
#include <utility>

#include "norle/config/settings.h"
#include "norle/store/checkout/checkout_walk.h"

namespace norle::watcher {
namespace {

constexpr std::string_view kStateDir = ".norle";

// Whether `path` is `prefix` or lies below it, by whole components.
bool within(std::string_view path, std::string_view prefix) {
  // The index is in range: a path that starts with the prefix and differs in size is longer. The
  // '/' test keeps ".norlex/file" out of ".norle".
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

}  // namespace

std::string session_drafts_path() {
  return std::string(kStateDir) + "/drafts/" + config::agent_slug();
}

WatchContext make_watch_context(const std::filesystem::path& root, std::shared_ptr<WakeQueue> queue,
                                std::vector<std::string> own_files) {
  // The ignore rules are read once here, so a later edit of the ignore file needs a new context to
  // take effect.
  return WatchContext{root, session_drafts_path(), store::IgnoreRules::load(root), std::move(queue),
                      std::move(own_files)};
}

bool change_counts(const WatchContext& ctx, const platform::ChangedPath& changed) {
  // The state folder is settled before the ignore rules are asked, so they have no say over
  // drafts.
  if (within(changed.path, kStateDir)) return within(changed.path, ctx.drafts_path);
  if (!changed.folder && std::ranges::find(ctx.own_files, changed.path) != ctx.own_files.end())
    return false;
  return store::walk_would_take(ctx.ignore_rules, changed.path, changed.folder);
}

void on_disk_event(const WatchContext& ctx, const base::Result<platform::DirChanges>& event) {
  if (!event.ok()) return;
  bool counts = event->rescan;
  // A rescan means that events were lost, so sources may have changed too and the wake-up can't be
  // limited to drafts.
  bool drafts_only = !event->rescan;
  for (const platform::ChangedPath& changed : event->paths) {
    if (!change_counts(ctx, changed)) continue;
    counts = true;
    drafts_only = drafts_only && within(changed.path, ctx.drafts_path);
    // Both flags are final now, and further paths could not change the wake-up.
    if (!drafts_only) break;
  }
  if (counts) ctx.queue->send(WakeUp{drafts_only});
}

}  // namespace norle::watcher
