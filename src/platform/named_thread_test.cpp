/*
 * Checks the name and stack size that a started thread sees from inside, and that a failed start
 * reports an error. A detached thread cannot be joined, so results come back through a promise.
 */
#include "norle/platform/named_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <future>
#include <string>

namespace norle::platform {
namespace {

struct Seen {
  std::string name;
  std::size_t stack = 0;
};

Seen seen_by_this_thread() {
  Seen seen;
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  seen.name = name;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &seen.stack);
    pthread_attr_destroy(&attr);
  }
  return seen;
}

TEST(NamedThreadTest, RunsTheBodyUnderItsNameWithItsStack) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // The second name has 17 characters and is cut to its first 15, the most Linux keeps besides the
  // closing NUL.
  for (const Case& c :
       {Case{"norle-server-co", "norle-server-co"}, Case{"norle-server-conn", "norle-server-co"}}) {
    std::promise<Seen> done;
    std::future<Seen> seen = done.get_future();
    ASSERT_TRUE(start_detached_thread(c.name, std::size_t{16} << 20,
                                      [&done] { done.set_value(seen_by_this_thread()); }));
    const Seen got = seen.get();
    EXPECT_EQ(got.name, c.expected);
    EXPECT_GE(got.stack, std::size_t{16} << 20);
  }
}

TEST(NamedThreadTest, AnImpossibleStackFailsWithoutRunningTheBody) {
  bool ran = false;
  // A stack of one byte is below the minimum that pthread_attr_setstacksize accepts, so no thread
  // is created.
  base::Status started = start_detached_thread("x", 1, [&ran] { ran = true; });
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().to_string().find("os error"), std::string::npos)
      << started.error().to_string();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace norle::platform
