// The follow step: the unit of work the follow driver runs with the flags it
// took. Each part opens its own workspace of the checkout and holds the
// checkout's locks (session lock, then repository lock) only for its own
// duration; a failure in one part does not stop the later ones.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/error.h"
#include "norle/watcher/follow_driver.h"
#include "norle/watcher/startup.h"
#include "norle/watcher/watcher_shared.h"
#include "norle/workspace/carried_drafts.h"

namespace norle::watcher {

// More new files than this in one step are taken for a build folder
// missing from ".norleignore": only edits to tracked files are added then.
inline constexpr std::size_t kNewFileLimit = 500;

// With the sync flag, brings the files on disk up to the workstream's head
// (the sync part; in a mirror, the mirror step). Then, only when drafts are
// carried: with the disk flag, adds the edits on disk to the session's
// draft (the add part) and, with any flag, carries the draft between the
// user's devices (the carry part). The drafts flag counts as the disk flag
// unless the session's drafts folder is as this watcher's last add or
// carry part left it, having seen every change made there. Every outcome
// is printed through say() or warn_once(), a failed part as that part's
// warning, so it returns no error. It ends by pruning the file-hash memo
// of the file states gone (the freed heap is handed back by
// release_step_caches). Quiet when only the carry part ran and it neither
// saved nor picked up a draft, or when no part ran. Fits FollowStep.
base::Result<StepEffect> follow_step(const SharedPtr& shared, const FollowFlags& flags);

// What follow steps keep for the next one (the decoded states, the segmented
// texts, the memoised file hashes, the blobs found sound, the draft states
// applied) let go of, and the freed heap handed back
// to the system: the driver's idle work once no step but quiet ones ran for
// kStepCachesKept.
void release_step_caches();
inline constexpr std::chrono::seconds kStepCachesKept{60};

// Prints `text` on standard output through say() and remembers it, unless
// it repeats the last warning byte for byte.
void warn_once(WatcherShared& shared, std::string_view text);

// "📝 Added to your draft: " and the labels joined by ", ", the first five
// only and then " and <n> more" when there are more. `labels` is not empty.
std::string added_line(const std::vector<std::string>& labels);

// The warning of a carried draft that also changed elsewhere.
std::string stale_draft_warning(const workspace::CarriedOutcome::Conflict& conflict);

// The warning for `count` new files, more than kNewFileLimit.
std::string new_files_warning(std::size_t count);

}  // namespace norle::watcher
