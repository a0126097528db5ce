/*
 * Checks that a channel closes through the lifetime of its ends. Values already queued still
 * arrive after the last sender is gone, while losing the receiver destroys them and makes sends
 * fail. The last test runs the receiver on its own thread until the only sender dies.
 */
#include "norle/base/channel_ends.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace norle::base {
namespace {

using namespace std::chrono_literals;

// Counts how many of its kind are alive, to see queued values destroyed.
struct Tracked {
  explicit Tracked(std::shared_ptr<int> live) : live_(std::move(live)) { ++*live_; }
  // Leaves the source with a null live_, so its destructor does not count down and each value is
  // counted once.
  Tracked(Tracked&& other) noexcept : live_(std::move(other.live_)) {}
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() {
    if (live_) --*live_;
  }
  std::shared_ptr<int> live_;
};

TEST(ChannelEndsTest, LastSenderGoneClosesAfterTheQueuedValues) {
  auto [sender, receiver] = make_channel<int>();
  // Optional, so that reset() can destroy the last sender at a chosen moment.
  std::optional<ChannelSender<int>> copy = sender;
  ASSERT_TRUE(sender.send(1));
  { ChannelSender<int> gone = std::move(sender); }
  ASSERT_TRUE(copy->send(2)) << "one copy is left";
  EXPECT_TRUE(copy->is_open());
  EXPECT_EQ(receiver.recv_for(0ms).status, RecvStatus::Value) << "one copy is left";
  // Runs on another thread, so the last sender may go while the receiver is already waiting.
  std::thread last([&copy] { copy.reset(); });
  EXPECT_EQ(receiver.recv(), 2);
  EXPECT_EQ(receiver.recv(), std::nullopt);
  last.join();
  EXPECT_EQ(receiver.recv_for(1s).status, RecvStatus::Closed);
}

TEST(ChannelEndsTest, ReceiverGoneFailsSendsAndDropsWhatWasQueued) {
  auto live = std::make_shared<int>(0);
  auto ends = make_channel<Tracked>();
  ChannelSender<Tracked> sender = ends.first;
  ASSERT_TRUE(sender.send(Tracked(live)));
  ASSERT_TRUE(sender.send(Tracked(live)));
  EXPECT_EQ(*live, 2);
  EXPECT_TRUE(sender.is_open());

  { ChannelReceiver<Tracked> gone = std::move(ends.second); }
  EXPECT_EQ(*live, 0) << "queued values are destroyed with the receiver";
  EXPECT_FALSE(sender.is_open());
  EXPECT_FALSE(sender.send(Tracked(live)));
  // The refused value must be destroyed too, not kept.
  EXPECT_EQ(*live, 0);
}

TEST(ChannelEndsTest, ReceiverOnAnotherThreadSeesEverySenderEnd) {
  auto [sender, receiver] = make_channel<int>();
  std::thread consumer([r = std::move(receiver)]() mutable {
    int sum = 0;
    while (std::optional<int> v = r.recv()) sum += *v;
    // The sum of 0 to 99.
    EXPECT_EQ(sum, 4950);
  });
  {
    // The inner scope ends the only sender before join(); otherwise the consumer would wait for
    // more values and the join would hang.
    ChannelSender<int> local = std::move(sender);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(local.send(i));
  }
  consumer.join();
}

}  // namespace
}  // namespace norle::base
