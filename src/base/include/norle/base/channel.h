// Passing values between threads: an unbounded queue that can be closed, and
// a one-shot slot for a single reply. Both are shared by their ends (hold
// them in a std::shared_ptr) and are safe to use from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace norle::base {

using SteadyClock = std::chrono::steady_clock;

enum class RecvStatus { Value, TimedOut, Closed };

// The outcome of a receive with a deadline: `value` is set exactly when
// `status` is RecvStatus::Value.
template <typename T>
struct Received {
  RecvStatus status;
  std::optional<T> value;
};

// An unbounded multi-producer queue. Values are received in the order they
// were sent. Closing ends sending; values queued before the close are still
// received, and only then do receivers see the channel closed.
template <typename T>
class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues `value`; never blocks. False once the channel is closed: the
  // value is then dropped.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    cv_.notify_one();
    return true;
  }

  // Closes the channel and wakes every waiting receiver. Closing again does
  // nothing.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  // Whether the channel was closed (values may still be queued).
  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // The oldest queued value, blocking while the channel is empty and open.
  // None once the channel is closed and empty.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !queue_.empty() || closed_; });
    return take_front();
  }

  // Like recv(), but waits no later than `deadline`: TimedOut when it passed
  // with the channel empty and open.
  Received<T> recv_until(SteadyClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [this] { return !queue_.empty() || closed_; })) {
      return {RecvStatus::TimedOut, std::nullopt};
    }
    std::optional<T> value = take_front();
    return {value ? RecvStatus::Value : RecvStatus::Closed, std::move(value)};
  }

  Received<T> recv_for(SteadyClock::duration timeout) {
    return recv_until(SteadyClock::now() + timeout);
  }

 private:
  // Requires the lock.
  std::optional<T> take_front() {
    if (queue_.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<T> queue_;
  bool closed_ = false;
};

// A slot that carries at most one value from a replying thread to the one
// waiting for it. The replier either fills it or closes it without a value
// (when it can no longer reply); the waiter receives once, with a deadline.
template <typename T>
class ReplySlot {
 public:
  ReplySlot() = default;
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;

  // Stores the reply and wakes the waiter. False when the slot was already
  // filled or closed: the value is then dropped.
  bool fill(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || value_) return false;
      value_.emplace(std::move(value));
    }
    cv_.notify_all();
    return true;
  }

  // Closes the slot: a waiter without a reply sees it closed, and later
  // fills fail. A reply stored before still reaches the waiter.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  // Takes the reply, waiting no later than `deadline`. Closed when the slot
  // was closed without a reply or the reply was already taken; TimedOut
  // when the deadline passed first.
  Received<T> wait_until(SteadyClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [this] { return value_.has_value() || closed_; })) {
      return {RecvStatus::TimedOut, std::nullopt};
    }
    if (!value_) return {RecvStatus::Closed, std::nullopt};
    Received<T> received{RecvStatus::Value, std::move(value_)};
    value_.reset();
    closed_ = true;
    return received;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
  bool closed_ = false;
};

}  // namespace norle::base
