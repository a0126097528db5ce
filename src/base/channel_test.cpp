/*
 * Exercises a queue between threads and a slot for a single reply. Both are checked for the same
 * outcomes: a value, a timeout, or closed, with a stored value winning over a later close. Tests
 * of blocking start the wait on another thread, see that it is still pending after 50ms, then act
 * and expect it to finish well before its own deadline.
 */
#include "norle/base/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace norle::base {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, KeepsEachProducersOrderAcrossThreads) {
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  Channel<std::pair<int, int>> channel;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&channel, p] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(channel.send({p, i}));
    });
  }
  // The number expected next from each producer. Producers may interleave freely, so order is
  // checked only within each one.
  std::vector<int> next(kProducers, 0);
  // Counts to exactly 8000 receives, because the channel stays open and one more recv() would
  // block.
  for (int n = 0; n < kProducers * kEach; ++n) {
    std::optional<std::pair<int, int>> item = channel.recv();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->second, next[item->first]) << "producer " << item->first;
    ++next[item->first];
  }
  for (std::thread& t : producers) t.join();
  // TimedOut rather than Closed: the queue is empty, but nobody closed it.
  EXPECT_EQ(channel.recv_for(0ms).status, RecvStatus::TimedOut);
}

TEST(ChannelTest, CloseDeliversQueuedValuesThenReportsClosed) {
  Channel<int> channel;
  ASSERT_TRUE(channel.send(1));
  ASSERT_TRUE(channel.send(2));
  channel.close();
  // The refused 3 must not turn up among the values received below.
  EXPECT_FALSE(channel.send(3));

  EXPECT_EQ(channel.recv(), 1);
  Received<int> second = channel.recv_for(1s);
  EXPECT_EQ(second.status, RecvStatus::Value);
  EXPECT_EQ(second.value, 2);
  EXPECT_EQ(channel.recv(), std::nullopt);
  Received<int> after = channel.recv_for(1s);
  EXPECT_EQ(after.status, RecvStatus::Closed);
  EXPECT_FALSE(after.value);
}

TEST(ChannelTest, TimedReceiveWaitsForTheDeadline) {
  Channel<int> channel;
  const auto start = SteadyClock::now();
  Received<int> received = channel.recv_for(80ms);
  EXPECT_EQ(received.status, RecvStatus::TimedOut);
  // Only the lower bound is checked, since a busy machine may wake the thread late.
  EXPECT_GE(SteadyClock::now() - start, 80ms);
}

TEST(ChannelTest, SendAndCloseWakeABlockedReceiver) {
  Channel<int> channel;
  std::future<Received<int>> got =
      std::async(std::launch::async, [&] { return channel.recv_for(10s); });
  ASSERT_EQ(got.wait_for(50ms), std::future_status::timeout);
  channel.send(7);
  // Five seconds is less than the receiver's ten, so being ready proves that the send woke it and
  // not the deadline.
  ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(got.get().value, 7);

  // This recv() has no deadline, so only the close can end it.
  std::future<std::optional<int>> none =
      std::async(std::launch::async, [&] { return channel.recv(); });
  ASSERT_EQ(none.wait_for(50ms), std::future_status::timeout);
  channel.close();
  ASSERT_EQ(none.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(none.get(), std::nullopt);
}

TEST(ReplySlotTest, CarriesOneReply) {
  ReplySlot<int> slot;
  std::future<Received<int>> got =
      std::async(std::launch::async, [&] { return slot.wait_until(SteadyClock::now() + 10s); });
  ASSERT_EQ(got.wait_for(50ms), std::future_status::timeout);
  EXPECT_TRUE(slot.fill(5));
  // A second reply is refused and the first one stands, as the 5 below shows.
  EXPECT_FALSE(slot.fill(6));
  ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
  Received<int> received = got.get();
  EXPECT_EQ(received.status, RecvStatus::Value);
  EXPECT_EQ(received.value, 5);
  // The reply is taken once.
  EXPECT_EQ(slot.wait_until(SteadyClock::now() + 1s).status, RecvStatus::Closed);
}

TEST(ReplySlotTest, ReplyStoredBeforeCloseStillArrives) {
  ReplySlot<int> slot;
  EXPECT_TRUE(slot.fill(1));
  slot.close();
  // The slot is closed and the deadline is now, yet the stored reply still comes first.
  EXPECT_EQ(slot.wait_until(SteadyClock::now() + 0ms).value, 1);
}

TEST(ReplySlotTest, EndsWithoutReplyOnDeadlineOrClose) {
  ReplySlot<int> slot;
  const auto start = SteadyClock::now();
  EXPECT_EQ(slot.wait_until(SteadyClock::now() + 80ms).status, RecvStatus::TimedOut);
  EXPECT_GE(SteadyClock::now() - start, 80ms);

  // The timeout above did not use up the slot: it can be waited on again, and this time the close
  // ends the wait.
  std::future<Received<int>> got =
      std::async(std::launch::async, [&] { return slot.wait_until(SteadyClock::now() + 10s); });
  ASSERT_EQ(got.wait_for(50ms), std::future_status::timeout);
  slot.close();
  ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(got.get().status, RecvStatus::Closed);
  EXPECT_FALSE(slot.fill(2));
}

}  // namespace
}  // namespace norle::base
