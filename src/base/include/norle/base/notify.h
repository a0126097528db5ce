// A wake-up signal between threads that stores at most one wake-up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace norle::base {

// notify() given while nobody waits is kept for the next wait(), which then
// returns at once; any further notify() before that wait adds nothing. So
// wake-ups are never lost, and any number of them given while the waiter is
// busy coalesce into one. Safe to use from any thread.
class Notify {
 public:
  Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  // Wakes one waiting thread, or stores the wake-up when none waits.
  void notify();

  // Consumes the stored wake-up, blocking until there is one.
  void wait();
  // Like wait(), but gives up after `timeout`: false when no wake-up came.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stored_ = false;
};

}  // namespace norle::base
