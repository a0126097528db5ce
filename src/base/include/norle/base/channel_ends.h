// The two ends of a Channel, for a queue whose life follows its users.
//
// Senders are shared: copies of a ChannelSender send into the same queue,
// and when the last copy is gone the channel closes, so the receiver takes
// what is queued and then sees it closed. The receiver is unique: when it is
// gone, sending fails and whatever was queued is destroyed at once (values
// that own reply channels thereby tell their waiters that no reply comes).
#pragma once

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

// Held by every copy of one family of senders; the last copy closes.
template <typename T>
struct SenderToken {
  explicit SenderToken(std::shared_ptr<Channel<T>> c) : channel(std::move(c)) {}
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  ~SenderToken() { channel->close(); }

  std::shared_ptr<Channel<T>> channel;
};

}  // namespace channel_detail

template <typename T>
class ChannelSender {
 public:
  // Queues `value`; never blocks. False when the receiver is gone or the
  // channel closed: the value is then dropped.
  bool send(T value) const { return token_->channel->send(std::move(value)); }

  // Whether a receiver still takes values. While a sender exists only the
  // receiver's end closes the channel.
  bool is_open() const { return !token_->channel->is_closed(); }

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
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { release(); }

  // The oldest value, blocking while the queue is empty and a sender is
  // left; none once every sender is gone and the queue is empty.
  std::optional<T> recv() { return channel_->recv(); }
  Received<T> recv_until(SteadyClock::time_point deadline) {
    return channel_->recv_until(deadline);
  }
  Received<T> recv_for(SteadyClock::duration timeout) { return channel_->recv_for(timeout); }

 private:
  template <typename U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
  explicit ChannelReceiver(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}

  void release() {
    if (!channel_) return;
    channel_->close();
    while (channel_->recv()) {
    }
    channel_.reset();
  }

  std::shared_ptr<Channel<T>> channel_;
};

// A new queue's sending and receiving ends.
template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto channel = std::make_shared<Channel<T>>();
  auto token = std::make_shared<channel_detail::SenderToken<T>>(channel);
  return {ChannelSender<T>(std::move(token)), ChannelReceiver<T>(std::move(channel))};
}

}  // namespace norle::base
