#include "norle/platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norle::platform {
namespace {

TEST(ProcessTest, CurrentProcessIsAliveAndReapedChildIsNot) {
  EXPECT_EQ(current_pid(), static_cast<ProcessId>(getpid()));
  EXPECT_TRUE(process_alive(current_pid()));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(process_alive(static_cast<ProcessId>(child)));
}

TEST(ProcessTest, IdsThatNameNoSingleProcessAreNotAlive) {
  EXPECT_FALSE(process_alive(0));
  // Past pid_t's range kill() would read it as a negative process group.
  EXPECT_FALSE(process_alive(0xFFFFFFFFu));
}

}  // namespace
}  // namespace norle::platform
