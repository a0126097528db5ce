/*
 * Sends bytes through a real pipe into pump_lines() and compares the lines its sink receives. A
 * writer thread feeds the pipe in pieces of a chosen size while the test thread reads, so line
 * ends and characters can be split between reads.
 */
#include "norle/platform/line_pump.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "norle/base/utf8.h"

namespace norle::platform {
namespace {

using ::testing::ElementsAreArray;

// The lines pump_lines() gives for `bytes` written into a pipe in pieces of
// `piece` bytes.
std::vector<std::string> pumped(const std::string& bytes, std::size_t piece) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // The thread owns the write end and closes it when it finishes; while it stayed open,
  // pump_lines() would wait for more.
  std::thread writer([&, write_end = UniqueFd(fds[1])] {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t n = std::min(piece, bytes.size() - at);
      EXPECT_EQ(write(write_end.get(), bytes.data() + at, n), static_cast<ssize_t>(n));
    }
  });
  std::vector<std::string> lines;
  base::Status status =
      pump_lines(UniqueFd(fds[0]), [&](std::string_view line) { lines.emplace_back(line); });
  // Joined only after the reading: a pipe holds a limited amount, and a writer with more than that
  // blocks until it is read.
  writer.join();
  EXPECT_TRUE(status.ok());
  return lines;
}

TEST(PumpLinesTest, SplitsLinesWhereverTheReadsFall) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // FF and FE cannot begin a character and become one U+FFFD each; F0 9F 98 is the start of one
  // and becomes a single U+FFFD.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"one\ntwo\n", {"one", "two"}},
      {"crlf\r\nbare\rcr\r\n\r\n", {"crlf", "bare\rcr", ""}},
      {"no end", {"no end"}},
      {"h\xC3\xA9llo \xF0\x9F\x98\x80\n", {"h\xC3\xA9llo \xF0\x9F\x98\x80"}},
      {"bad \xFF\xFE\nafter\n", {"bad \uFFFD\uFFFD", "after"}},
      {"cut \xF0\x9F\x98", {"cut \uFFFD"}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      EXPECT_THAT(pumped(c.bytes, piece), ElementsAreArray(c.lines))
          << "bytes " << testing::PrintToString(c.bytes) << " in pieces of " << piece;
    }
  }
}

TEST(PumpLinesTest, LongLineComesInWellFormedPiecesHoldingEveryByte) {
  // A three-byte character straddles the piece limit.
  std::string line(kMaxLineBytes - 1, 'x');
  // Fills bytes 65535 to 65537. The byte at the limit, 65536, is a continuation byte, so the cut
  // moves back to 65535.
  line += "\xE2\x82\xAC";
  line += std::string(2 * kMaxLineBytes, 'y');
  const std::vector<std::string> lines = pumped(line + "\nnext\n", 8192);
  ASSERT_EQ(lines.size(), 5u);  // kMax - 1, kMax, kMax, 3 bytes, "next"
  std::string joined;
  // Leaves out "next", which is a line of its own.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), kMaxLineBytes);
    EXPECT_TRUE(base::is_valid_utf8(lines[i]));
    joined += lines[i];
  }
  EXPECT_EQ(lines[0].size(), kMaxLineBytes - 1);
  EXPECT_EQ(joined, line);
  EXPECT_EQ(lines.back(), "next");
}

TEST(PumpLinesTest, ReadErrorEndsTheCopyWithAnError) {
  // A descriptor open for writing only cannot be read.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]);
  base::Status status = pump_lines(UniqueFd(fds[1]), [](std::string_view) {});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().to_string(),
            "reading a child's output: Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace norle::platform
