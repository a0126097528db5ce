/*
 * Requests set a flag under the mutex and then notify the wake-up; a waiter woken by it calls
 * take_flags, which hands over what was raised and clears it. Requests repeated before a take
 * merge into one flag.
 */
#include "norle/watcher/watcher_shared.h"

#include <utility>

#include "norle/config/device.h"
#include "norle/config/env.h"

namespace norle::watcher {

std::shared_ptr<WatcherShared> WatcherShared::create(std::filesystem::path root,
                                                     std::vector<std::string> own_files) {
  config::FollowSettings settings = config::follow_settings(root);
  // An agent's session does not carry, even where the checkout's config asks for it.
  if (config::env_value("NORLE_AGENT")) settings.carry_draft = false;
  return std::make_shared<WatcherShared>(std::move(root), config::device_name(),
                                         std::move(settings), std::move(own_files));
}

WatcherShared::WatcherShared(std::filesystem::path root, std::string device,
                             config::FollowSettings settings, std::vector<std::string> own_files)
    : root_(std::move(root)),
      device_(std::move(device)),
      settings_(std::move(settings)),
      own_files_(std::move(own_files)) {}

void WatcherShared::request_sync() { raise(&FollowFlags::sync); }

void WatcherShared::request_disk_check() { raise(&FollowFlags::disk); }

void WatcherShared::request_drafts_check() { raise(&FollowFlags::drafts); }

void WatcherShared::request_carry() {
  // Without carrying the request is dropped whole: no flag, no wake-up.
  if (settings_.carry_draft) raise(&FollowFlags::carry);
}

FollowFlags WatcherShared::take_flags() {
  // Read and cleared under one lock, so no flag raised in between is lost.
  std::lock_guard lock(flags_mutex_);
  return std::exchange(flags_, FollowFlags{});
}

void WatcherShared::raise(bool FollowFlags::*flag) {
  {
    std::lock_guard lock(flags_mutex_);
    flags_.*flag = true;
  }
  // Notified after the flag is set, so the woken waiter finds it.
  wake_.notify();
}

}  // namespace norle::watcher
