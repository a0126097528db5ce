// The record the watcher's main loop, follow tasks and follow step share:
// the checkout and its follow settings, the pending follow work, and the
// wake-up signal of the follow driver.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/notify.h"
#include "norle/config/settings.h"

namespace norle::watcher {

// Which follow work is due.
struct FollowFlags {
  bool sync = false;   // bring the files on disk (or the mirror) up to the head
  bool disk = false;   // files on disk changed: add their edits to the draft
  bool carry = false;  // carry the draft between this user's devices
  // The session's own drafts folder changed, and nothing else was seen
  // with it: add and carry unless the folder is as this watcher left it.
  bool drafts = false;

  friend bool operator==(const FollowFlags&, const FollowFlags&) = default;
};

// One per process, shared by std::shared_ptr and kept until the process
// ends. root(), device(), settings() and own_files() never change and need
// no lock.
class WatcherShared {
 public:
  // The state of the checkout at `root`: its follow settings, with
  // carry_draft turned off when NORLE_AGENT counts (a session run for an
  // agent never watches files or carries drafts), this device's name and
  // the watcher's own files in the checkout. No flag is set and no wake-up
  // stored.
  static std::shared_ptr<WatcherShared> create(std::filesystem::path root,
                                               std::vector<std::string> own_files = {});

  WatcherShared(std::filesystem::path root, std::string device, config::FollowSettings settings,
                std::vector<std::string> own_files = {});
  WatcherShared(const WatcherShared&) = delete;
  WatcherShared& operator=(const WatcherShared&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const std::string& device() const { return device_; }
  const config::FollowSettings& settings() const { return settings_; }
  bool carry_draft() const { return settings_.carry_draft; }
  // Repository paths of the files the watcher writes in the checkout for
  // itself (its log): never a change of the user's.
  const std::vector<std::string>& own_files() const { return own_files_; }

  // Each request sets its flag, then signals wake(), so a driver that wakes
  // always finds the flag. A flag already set absorbs the request.
  void request_sync();
  void request_disk_check();
  // For a change seen only in the session's own drafts folder.
  void request_drafts_check();
  // Does nothing unless carry_draft().
  void request_carry();

  // Copies all flags and clears them, in one step.
  FollowFlags take_flags();

  // The follow driver's wake-up; stores at most one wake-up.
  base::Notify& wake() { return wake_; }

  // The last warning the follow step printed. Whoever compares, prints and
  // updates it holds `mutex` across all three.
  struct LastWarning {
    std::mutex mutex;
    std::string text;
  };
  LastWarning& last_warning() { return last_warning_; }

  // The entries of the session's drafts folder as the last add or carry
  // part left them, each with its stat; none until a part records them and
  // while a part runs. Only the follow driver's thread uses it.
  struct DraftEntry {
    std::string name;
    std::uint64_t ino = 0;
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    friend bool operator==(const DraftEntry&, const DraftEntry&) = default;
  };
  std::optional<std::vector<DraftEntry>>& drafts_left() { return drafts_left_; }

  // The new-files warning of the last add part; none when it gave none.
  // Only the follow driver's thread uses it.
  std::optional<std::string>& new_files_warned() { return new_files_warned_; }

 private:
  void raise(bool FollowFlags::*flag);

  const std::filesystem::path root_;
  const std::string device_;
  const config::FollowSettings settings_;
  const std::vector<std::string> own_files_;
  base::Notify wake_;
  LastWarning last_warning_;
  std::mutex flags_mutex_;
  FollowFlags flags_;
  std::optional<std::vector<DraftEntry>> drafts_left_;
  std::optional<std::string> new_files_warned_;
};

}  // namespace norle::watcher
