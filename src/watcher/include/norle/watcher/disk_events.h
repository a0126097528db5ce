// Which changes on disk wake the follow loop.
//
// The disk watch's callback runs on the notifier's own thread; it reads
// only its WatchContext and sends on the wake-up queue, which never blocks.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/channel.h"
#include "norle/base/error.h"
#include "norle/platform/dir_watcher.h"
#include "norle/store/checkout/ignore_rules.h"

namespace norle::watcher {

// One message of the wake-up queue: something on disk changed; with
// `drafts_only`, only in the session's own drafts folder.
struct WakeUp {
  bool drafts_only = false;
};
using WakeQueue = base::Channel<WakeUp>;

// What the disk watch's callback owns.
struct WatchContext {
  std::filesystem::path root;
  // ".norle/drafts/<session>", '/'-joined: the session's own drafts folder,
  // the one place under ".norle" whose changes count.
  std::string drafts_path;
  store::IgnoreRules ignore_rules;
  std::shared_ptr<WakeQueue> queue;
  // The watcher's own files in the checkout (WatcherShared::own_files).
  std::vector<std::string> own_files;
};

// ".norle/drafts/<session>" of the session this process runs as
// (config::agent_slug()), '/'-joined.
std::string session_drafts_path();

// The context for the checkout at `root`: its ignore rules as they are now,
// the drafts folder of this session (config::agent_slug()) and the
// watcher's own files there.
WatchContext make_watch_context(const std::filesystem::path& root, std::shared_ptr<WakeQueue> queue,
                                std::vector<std::string> own_files = {});

// Whether a change of `changed` (relative to the root) counts: under
// ".norle" only inside the session's drafts folder, whatever the ignore
// rules say; never for one of the watcher's own files; anywhere else
// unless the checkout's walk would leave it out (a folder above it, or the
// entry itself, ignored).
bool change_counts(const WatchContext& ctx, const platform::ChangedPath& changed);

// The callback: a batch with lost events (rescan) or with a path that
// counts sends one wake-up, marked drafts_only when every path that counts
// lies in the session's drafts folder and none was lost; an error of the
// watch is dropped silently. A send to a closed queue is ignored.
void on_disk_event(const WatchContext& ctx, const base::Result<platform::DirChanges>& event);

}  // namespace norle::watcher
