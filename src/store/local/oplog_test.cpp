/*
 * Checks the log against the exact bytes on disk: tests append or write a file by hand, then
 * compare what reading returns, what the next append leaves and which warnings reach the sink. The
 * last test forks a process that appends until it is killed, and checks the file after each kill.
 * Tests that expect success go through the fixture's append and read_all; those that expect an
 * error call the store's functions directly.
 */
#include "norle/store/local/oplog.h"

#include <blake3.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "norle/base/hex.h"
#include "norle/json/json.h"
#include "norle/test_support/faulty_files.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

using test_support::read_text;
using test_support::write_text;
using ::testing::HasSubstr;

const Action kRestored{Action::WorkstreamRestored{"w"}};

class OpLogTest : public test_support::StoreTest {
 protected:
  // The context in guard_ is left before a new one is entered, so that warnings printed during a
  // test end up in sink_.
  void SetUp() override {
    StoreTest::SetUp();
    guard_.reset();
    ctx_ = std::make_shared<config::RtContext>("store-test", config::RtEnv{}, sink_);
    guard_.emplace(config::rt_enter(ctx_));
    repo_ = std::make_shared<Repo>(root_);
  }

  // A failed append is reported here and gives a default entry, so the test runs on to its own
  // checks.
  OpLogEntry append(Action action = kRestored) {
    auto entry = append_oplog_entry(*repo_, "ana", std::nullopt, "s1", std::move(action));
    EXPECT_TRUE(entry.ok()) << entry.error().to_string();
    return entry.ok() ? *entry : OpLogEntry{};
  }
  std::vector<OpLogEntry> read_all() {
    auto entries = read_oplog(*repo_);
    EXPECT_TRUE(entries.ok()) << entries.error().to_string();
    return entries.ok() ? *entries : std::vector<OpLogEntry>{};
  }
  std::filesystem::path log() const { return root_ / ".norle" / "oplog.jsonl"; }
  // The line feed at the end is not part of the text in warn_torn_line; it is added by the
  // printing.
  std::string warning() const {
    return "warning: the last line of " + log().string() +
           " is incomplete (an interrupted command); it is ignored.\n";
  }
  static std::string line_of(const OpLogEntry& entry) {
    std::string line;
    json::to_compact(entry, line);
    return line + "\n";
  }

  std::shared_ptr<test_support::StderrSink> sink_ = std::make_shared<test_support::StderrSink>();
  std::shared_ptr<Repo> repo_;
};

// Calls the hash library directly, so the expected ids do not depend on the hashing code under
// test.
std::string blake3_hex(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  std::uint8_t out[32];
  blake3_hasher_finalize(&hasher, out, sizeof out);
  return base::hex_encode(std::span<const std::uint8_t>(out, sizeof out));
}

TEST_F(OpLogTest, AppendsChainLinesNamedByTheirContent) {
  const OpLogEntry first = append();
  auto with_agent =
      append_oplog_entry(*repo_, "ana", protocol::AgentInfo{"bot", "m1"}, "s1", kRestored);
  ASSERT_TRUE(with_agent.ok()) << with_agent.error().to_string();
  const std::string text = read_text(log());
  const std::string at1 = first.at.to_rfc3339();
  const std::string at2 = with_agent->at.to_rfc3339();
  const std::string action = R"({"type":"workstream_restored","workstream":"w"})";
  // The hashed form has its members in alphabetical order, inside the agent too: "model" comes
  // before "name".
  const std::string id1 = blake3_hex(std::string("norle/oplog/v1\n") + R"({"action":)" + action +
                                     R"(,"actor":"ana","agent":null,"at":")" + at1 +
                                     R"(","prev":null,"session":"s1"})");
  const std::string id2 =
      blake3_hex(std::string("norle/oplog/v1\n") + R"({"action":)" + action +
                 R"(,"actor":"ana","agent":{"model":"m1","name":"bot"},"at":")" + at2 +
                 R"(","prev":")" + id1 + R"(","session":"s1"})");
  // The stored line has another order than the hashed form: "id" and "prev" first, and "name"
  // before "model" in the agent.
  EXPECT_EQ(text, R"({"id":")" + id1 +
                      R"(","prev":null,"actor":"ana","agent":null,"session":"s1",)"
                      R"("action":)" +
                      action + R"(,"at":")" + at1 + "\"}\n" + R"({"id":")" + id2 + R"(","prev":")" +
                      id1 +
                      R"(","actor":"ana","agent":{"name":"bot","model":"m1"},"session":"s1",)"
                      R"("action":)" +
                      action + R"(,"at":")" + at2 + "\"}\n");

  std::vector<OpLogEntry> entries = read_all();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], first);
  EXPECT_EQ(entries[1], *with_agent);
  EXPECT_EQ(first_broken_link(entries), std::nullopt);
  // Changed in memory without a new id, so the hash of entry 1 no longer fits while entry 0 still
  // passes.
  entries[1].session = "s2";
  EXPECT_EQ(first_broken_link(entries), 1u);
  EXPECT_EQ(sink_->text, "");
}

TEST_F(OpLogTest, TheLastLineIsRepairedByTheNextAppend) {
  const OpLogEntry first = append();
  const std::string line = line_of(first);
  struct Case {
    std::string name;
    std::string file;  // the log before the append
    std::string kept;  // what the append keeps of it
    bool warns;
  };
  // A cut at 40 bytes falls inside the 64 hex digits of the id, so the piece cannot be read as
  // JSON. In the first case `kept` is one byte longer than `file`, because the append adds the
  // missing line feed.
  const std::vector<Case> cases = {
      {"no final line feed", line.substr(0, line.size() - 1), line, false},
      {"torn line", line + line.substr(0, 40), line, true},
      {"torn line without any complete one", line.substr(0, 40), "", true},
      {"blank lines at the end", line + "\n  \n\r\n", line + "\n  \n\r\n", false},
      {"CRLF", line.substr(0, line.size() - 1) + "\r\n", line.substr(0, line.size() - 1) + "\r\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(log(), c.file);
    sink_->text.clear();
    // Reading comes first and must leave the torn line in place: the append after it has to find
    // the same damage and warn again, which is why the sink is cleared in between.
    const std::vector<OpLogEntry> before = read_all();
    EXPECT_EQ(before, c.kept.empty() ? std::vector<OpLogEntry>{} : std::vector{first});
    EXPECT_EQ(sink_->text, c.warns ? warning() : "");
    sink_->text.clear();
    const OpLogEntry next = append();
    EXPECT_EQ(sink_->text, c.warns ? warning() : "");
    EXPECT_EQ(next.prev, c.kept.empty() ? std::nullopt : std::optional(first.id));
    EXPECT_EQ(read_text(log()), c.kept + line_of(next));
  }
}

TEST_F(OpLogTest, ALineThatDoesNotReadIsNamed) {
  const OpLogEntry first = append();
  write_text(log(), line_of(first) + "\n{\"id\":1}\n" + line_of(first));
  auto entries = read_oplog(*repo_);
  ASSERT_FALSE(entries.ok());
  EXPECT_THAT(entries.error().to_string(), HasSubstr("parsing .norle/oplog.jsonl (line 3)"));
  EXPECT_THAT(entries.error().to_string(), HasSubstr("invalid type: integer `1`"));
  // An append looks only at the last line.
  EXPECT_EQ(append().prev, first.id);

  // Here the bad line is the last one with content. The append steps back over the blank line,
  // fails on it and must leave the file byte for byte as it was.
  write_text(log(), line_of(first) + "{\"id\":1}\n\n");
  auto appended = append_oplog_entry(*repo_, "ana", std::nullopt, "s1", kRestored);
  ASSERT_FALSE(appended.ok());
  EXPECT_THAT(appended.error().to_string(), HasSubstr("parsing .norle/oplog.jsonl"));
  EXPECT_EQ(read_text(log()), line_of(first) + "{\"id\":1}\n\n");
}

TEST_F(OpLogTest, AnEntryLongerThanTheReadWindowIsReadWhole) {
  Action::DraftUpdated update{"w", {}, {}, {}, {}};
  // The 12000 names take about 313000 bytes, more than the windows of 65536 and 262144, so only
  // the third window holds the whole line.
  for (int k = 0; k < 12000; ++k)
    update.symbols.push_back("src/lib.rs::symbol_" + std::to_string(k));
  const OpLogEntry big = append(Action{update});
  ASSERT_GT(line_of(big).size(), 65536u * 4);
  EXPECT_EQ(append().prev, big.id);
  // Also when its line feed is missing.
  write_text(log(), line_of(big).substr(0, line_of(big).size() - 1));
  EXPECT_EQ(append().prev, big.id);
  EXPECT_EQ(read_all().size(), 2u);
}

TEST_F(OpLogTest, AMissingLogIsEmpty) {
  EXPECT_TRUE(read_all().empty());
  // Reading must not create the state folder.
  EXPECT_FALSE(std::filesystem::exists(root_ / ".norle"));
  EXPECT_EQ(append().prev, std::nullopt);
}

TEST_F(OpLogTest, TheFirstEntryOfANewStateFolderLastsACrash) {
  norle::test_support::FaultyFiles faulty;
  // Routes the file calls of this test through `faulty`. Flushing the log's data alone does not
  // keep the name of a new file, so this covers the folder flushes at the end of
  // append_oplog_entry.
  const platform::FilesOverride faults(faulty);
  const OpLogEntry first = append();
  faulty.crash();
  const std::vector<OpLogEntry> kept = read_all();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, first.id);
}

// The crash test's child: appends entries to the log of the checkout at
// `root` until it is killed, and writes a byte to `ready_fd` once its first
// entry is on disk.
[[noreturn]] void append_until_killed(const std::filesystem::path& root, int ready_fd) {
  const Repo repo(root);
  for (bool ready = false;;) {
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process. Ending this way also makes the parent's checks fail, as they expect a kill.
    if (!append_oplog_entry(repo, "ana", std::nullopt, "s1", kRestored).ok()) _exit(3);
    if (!ready) ready = ::write(ready_fd, "r", 1) == 1;
  }
}

TEST_F(OpLogTest, KilledAppendersNeverBreakTheLog) {
  // A fixed seed gives the same row of delays, 0 to 2999 microseconds, in each run; where the kill
  // lands still varies.
  std::mt19937 random(12345);
  std::size_t last_count = 0;
  for (int round = 0; round < 200; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      append_until_killed(root_, ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    // Waits for the child's first entry. The parent has closed its own writing end, so a child
    // that ended early gives 0 here instead of blocking the test.
    const ssize_t got = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 1) << "round " << round << ": the child ended early";
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Once the child is reaped nothing appends any more, so the file can be read at rest.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": status " << status;

    // Every line but a torn last one reads, and the chain holds.
    const std::string text = read_text(log());
    // Without any line feed rfind gives npos, and adding 1 wraps to 0: no complete lines to check.
    const std::size_t complete = text.rfind('\n') + 1;
    for (std::size_t at = 0; at < complete;) {
      const std::size_t feed = text.find('\n', at);
      ASSERT_TRUE(json::from_text<OpLogEntry>(std::string_view(text).substr(at, feed - at)).ok())
          << "round " << round;
      at = feed + 1;
    }
    const std::vector<OpLogEntry> entries = read_all();
    // The log is kept between rounds and each child finishes at least one entry before it is
    // killed, so the count must grow. The first append of a round also has to mend what the last
    // kill left.
    ASSERT_GT(entries.size(), last_count) << "round " << round;
    ASSERT_EQ(first_broken_link(entries), std::nullopt) << "round " << round;
    last_count = entries.size();
  }
}

}  // namespace
}  // namespace norle::store
