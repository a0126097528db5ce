/*
 * Checks how text becomes log records and what reaches the console. The LogFile tests write
 * through a log in a temporary folder, close it by leaving a scope, and read the file back as
 * pairs of stamp and line. The last test captures both streams instead.
 */
#include "norle/watcher/say.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "watcher_test_support.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

TEST(LogFileTest, WritesOneRecordPerLineWithOneTime) {
  // A "\r" is dropped only directly before "\n", and just one: "a\r\r\nb" keeps "a\r", and
  // "kept\r" stays whole. "\n" gives one empty record, the empty text none.
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one", {"one"}},
      {"first\nsecond", {"first", "second"}},
      {"x\r\n", {"x"}},
      {"a\r\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"kept\r", {"kept\r"}},
      {"a\r\r\nb", {"a\r", "b"}},
      {"", {}},
  };
  TempTree tree;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const fs::path path = tree.root() / "w.log";
    // Every case starts without a file, so the records read back come from its one call.
    fs::remove(path);
    {
      base::Result<std::unique_ptr<LogFile>> log = LogFile::open(path);
      ASSERT_TRUE(log.ok()) << log.error().to_string();
      (*log)->append(c.text);
    }
    const std::vector<LogRecord> records = log_records(read_text(path));
    // Must end the test on a mismatch, as the loop indexes both lists with the same i.
    ASSERT_EQ(records.size(), c.lines.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_NE(records[i].stamp, "");
      EXPECT_EQ(records[i].stamp, records[0].stamp);
      EXPECT_EQ(records[i].line, c.lines[i]);
    }
  }
}

TEST(LogFileTest, AppendsToTheExistingFile) {
  TempTree tree;
  const fs::path path = tree.root() / "w.log";
  write_text(path, "earlier\n");
  {
    base::Result<std::unique_ptr<LogFile>> log = LogFile::open(path);
    ASSERT_TRUE(log.ok());
    (*log)->append("later");
  }
  const std::vector<LogRecord> records = log_records(read_text(path));
  ASSERT_EQ(records.size(), 2u);
  // A line without a time in front reads back with an empty stamp, which tells the old content
  // from the appended record.
  EXPECT_EQ(records[0].stamp, "");
  EXPECT_EQ(records[0].line, "earlier");
  EXPECT_NE(records[1].stamp, "");
  EXPECT_EQ(records[1].line, "later");
}

TEST(LogFileTest, RecordsOfConcurrentCallsStayTogether) {
  TempTree tree;
  const fs::path path = tree.root() / "w.log";
  {
    base::Result<std::unique_ptr<LogFile>> log = LogFile::open(path);
    ASSERT_TRUE(log.ok());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&log, t] {
        // Two lines per call, so that a call split by another thread would show as a pair with
        // different thread numbers.
        const std::string text = "t" + std::to_string(t) + " a\nt" + std::to_string(t) + " b";
        for (int i = 0; i < 200; ++i) (*log)->append(text);
      });
    }
    for (std::thread& t : threads) t.join();
  }
  const std::vector<LogRecord> records = log_records(read_text(path));
  // 4 threads times 200 calls times 2 lines makes 1600 records; a lost one would also shift the
  // pairs below.
  ASSERT_EQ(records.size(), 4u * 200 * 2);
  for (std::size_t i = 0; i < records.size(); i += 2) {
    const std::string& first = records[i].line;
    // Dropping two characters relies on thread numbers of one digit, "t0" to "t3".
    ASSERT_EQ(first.substr(2), " a") << i;
    ASSERT_EQ(records[i + 1].line, first.substr(0, 2) + " b") << i;
  }
}

TEST(SayTest, NoControlCharacterReachesTheConsoleButLineEnds) {
  // The "\r" before "\n" is shown as \x0d here, not dropped as in the log's line splitting, and
  // the tab becomes \x09; just the line end passes unchanged.
  const std::string text = "⚠️  invalid path '\x1b]0;pwned\x07\x1b[2J':\r\n  see\tthis";
  const std::string shown =
      "⚠️  invalid path '\\x1b]0;pwned\\x07\\x1b[2J':\\x0d\n  see\\x09this\n";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  say(false, text);
  print_line(true, text);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), shown);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), shown);
}

}  // namespace
}  // namespace norle::watcher
