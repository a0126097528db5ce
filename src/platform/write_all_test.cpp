#include "norle/platform/write_all.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace norle::platform {
namespace {

using base::OsError;
using base::Status;

// What the stand-in write calls below see and do.
struct FakeWrites {
  int calls = 0;
  std::string taken;
};
FakeWrites fake;

ssize_t takes_nothing(int, const void*, std::size_t) {
  ++fake.calls;
  return 0;
}

// Every odd call is interrupted; the others take at most three bytes.
ssize_t short_and_interrupted(int, const void* data, std::size_t size) {
  if (++fake.calls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  const std::size_t n = size < 3 ? size : 3;
  fake.taken.append(static_cast<const char*>(data), n);
  return static_cast<ssize_t>(n);
}

// Gives 0 for success and also for an error that carries no OsError.
int os_code(const Status& status) {
  const OsError* os = status.ok() ? nullptr : status.error().find<OsError>();
  return os ? os->code() : 0;
}

TEST(WriteAllTest, AWriteThatTakesNothingFailsAtOnce) {
  fake = {};
  const Status written = write_all(1, "bytes", takes_nothing);
  EXPECT_EQ(os_code(written), EIO);
  EXPECT_EQ(fake.calls, 1);

  fake = {};
  // Empty input never enters the loop, so even a call that takes nothing cannot make it fail.
  EXPECT_TRUE(write_all(1, "", takes_nothing).ok());
  EXPECT_EQ(fake.calls, 0);
}

TEST(WriteAllTest, GoesOnAfterShortWritesAndInterruptions) {
  fake = {};
  const std::string bytes = "a buffer of some twenty-nine.";
  ASSERT_TRUE(write_all(1, bytes, short_and_interrupted).ok());
  EXPECT_EQ(fake.taken, bytes);
  // 29 bytes at three a call take ten calls, the last with two bytes, and each of them follows an
  // interrupted one.
  EXPECT_EQ(fake.calls, 2 * 10);
}

TEST(WriteAllTest, RealDescriptors) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Small enough for a Linux pipe's default buffer, so the write ends before anything reads.
  const std::string bytes(10000, 'p');
  ASSERT_TRUE(write_all(pipe_fds[1], bytes).ok());
  // Closing the write end lets the read loop below see the end of the data.
  close(pipe_fds[1]);
  std::string read_back;
  char buf[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) read_back.append(buf, n);
  close(pipe_fds[0]);
  EXPECT_EQ(read_back, bytes);

  // Linux answers every write to this device with ENOSPC.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(os_code(write_all(full, "x")), ENOSPC);
  close(full);
  EXPECT_EQ(os_code(write_all(-1, "x")), EBADF);
}

}  // namespace
}  // namespace norle::platform
