// The two ends of a Channel, for a queue whose life follows its users.
//
// Senders are shared: copies of a ChannelSender send into the same queue,
// and when the last copy is gone the channel closes, so the receiver takes
// what is queued and then sees it closed. The receiver is unique: when it is
// gone, sending fails and whatever was queued is destroyed at once (values
// that own reply channels thereby tell their waiters that no reply comes).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "norle/base/channel.h"

namespace norle::base {

template <typename T>
class ChannelSender;
template <typename T>
class ChannelReceiver;
template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel();

namespace channel_detail {

template <typename T>
struct Shared {
  Channel<T> channel;
  std::atomic<bool> receiver_gone{false};
};

// Held by every copy of one family of senders; the last copy closes.
template <typename T>
struct SenderToken {
  explicit SenderToken(std::shared_ptr<Shared<T>> s) : shared(std::move(s)) {}
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  ~SenderToken() { shared->channel.close(); }

  std::shared_ptr<Shared<T>> shared;
};

}  // namespace channel_detail

template <typename T>
class ChannelSender {
 public:
  // Queues `value`; never blocks. False when the receiver is gone or the
  // channel closed: the value is then dropped.
  bool send(T value) const { return token_->shared->channel.send(std::move(value)); }

  // Whether a receiver still takes values.
  bool is_open() const { return !token_->shared->receiver_gone.load(); }

 private:
  template <typename U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
  explicit ChannelSender(std::shared_ptr<channel_detail::SenderToken<T>> token)
      : token_(std::move(token)) {}

  std::shared_ptr<channel_detail::SenderToken<T>> token_;
};

template <typename T>
class ChannelReceiver {
 public:
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { release(); }

  // The oldest value, blocking while the queue is empty and a sender is
  // left; none once every sender is gone and the queue is empty.
  std::optional<T> recv() { return shared_->channel.recv(); }
  Received<T> recv_until(SteadyClock::time_point deadline) {
    return shared_->channel.recv_until(deadline);
  }
  Received<T> recv_for(SteadyClock::duration timeout) { return shared_->channel.recv_for(timeout); }

 private:
  template <typename U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
  explicit ChannelReceiver(std::shared_ptr<channel_detail::Shared<T>> shared)
      : shared_(std::move(shared)) {}

  void release() {
    if (!shared_) return;
    shared_->receiver_gone.store(true);
    shared_->channel.close();
    while (shared_->channel.recv()) {
    }
    shared_.reset();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// A new queue's sending and receiving ends.
template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  auto token = std::make_shared<channel_detail::SenderToken<T>>(shared);
  return {ChannelSender<T>(std::move(token)), ChannelReceiver<T>(std::move(shared))};
}

}  // namespace norle::base
