/*
 * Checks the two trace files the environment can name: a request log with one line per request,
 * and a lock log with lines for released locks and for requests made while the shared lock is
 * held. The fixture points both at files under the test folder before opening the repo. The first
 * two tests read the lines back once their guards have gone out of scope; the last checks that
 * locking works without usable trace files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "norle/config/env.h"
#include "norle/store/locks/request_log.h"
#include "norle/store/objects/repo.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_text;
using ::testing::MatchesRegex;

constexpr const char* kNumber = "-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?";

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LockTraceTest : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    lock_log_ = root_ / "lock.log";
    request_log_ = root_ / "request.log";
    // Set before reopen, which reads the trace settings once and hands them to the handle; a later
    // change needs another reopen to reach the locks.
    set_env("NORLE_LOCK_LOG", lock_log_.string());
    set_env("NORLE_REQUEST_LOG", request_log_.string());
    reopen();
  }

  // The handle and the request logging, with the trace files the
  // environment names now.
  void reopen() { repo_.emplace(root_ / "checkout", config::trace_files()); }
  static void log_request(std::string_view request) {
    log_request_under_shared_lock(config::trace_files(), request);
  }

  // A regular expression, hence the escaped braces. The lock name goes in unescaped, so it must
  // hold no special characters.
  std::string released(const std::string& lock, int requests) const {
    return std::string("\\{\"asked_at_ms\":") + kNumber +
           ",\"event\":\"released\",\"held_ms\":" + kNumber + ",\"lock\":\"" + lock +
           "\",\"pid\":" + std::to_string(getpid()) + ",\"requests\":" + std::to_string(requests) +
           ",\"session\":\"tester\",\"waited_ms\":" + kNumber + "\\}";
  }
  // Compared as plain text, not as a pattern, so the braces stay unescaped here.
  std::string under_lock(const std::string& request) const {
    return "{\"event\":\"request_under_shared_lock\",\"pid\":" + std::to_string(getpid()) +
           ",\"request\":\"" + request + "\",\"session\":\"tester\"}";
  }

  std::optional<Repo> repo_;
  fs::path lock_log_;
  fs::path request_log_;
};

TEST_F(LockTraceTest, ReleasesAndRequestsUnderTheRepositoryLockAreLogged) {
  log_request("Capabilities");
  {
    base::Result<SessionLockGuard> session = repo_->lock_session("alice", 0ms);
    ASSERT_TRUE(session.ok()) << session.error().to_string();
    {
      // Taking the same session again through this handle succeeds without waiting, and its
      // release adds no line: only one session:alice line is expected below.
      base::Result<SessionLockGuard> again = repo_->lock_session("alice", 0ms);
      ASSERT_TRUE(again.ok());
    }
    base::Result<SharedLockGuard> shared = repo_->lock_shared(0ms);
    ASSERT_TRUE(shared.ok()) << shared.error().to_string();
    log_request("GetDraft");
    log_request("HasBlobs + PutBlob");
  }
  log_request("Fetch");
  {
    base::Result<SharedLockGuard> shared = repo_->lock_shared(0ms);
    ASSERT_TRUE(shared.ok());
    // The named lock's release is not expected in the log; this block adds just the second shared
    // line.
    base::Result<NamedLockGuard> named = repo_->lock_named("oplog", 0ms);
    ASSERT_TRUE(named.ok());
  }

  EXPECT_EQ(lines_of(request_log_),
            (std::vector<std::string>{"Capabilities", "GetDraft", "HasBlobs + PutBlob", "Fetch"}));
  const std::vector<std::string> lines = lines_of(lock_log_);
  // Two request lines and three releases. Guards go in reverse order, so shared comes before
  // session:alice. The combined HasBlobs + PutBlob entry counts as one request, giving 2 with
  // GetDraft, while Capabilities and Fetch ran with no lock held and appear only in the request
  // log.
  ASSERT_EQ(lines.size(), 5u) << read_text(lock_log_);
  EXPECT_EQ(lines[0], under_lock("GetDraft"));
  EXPECT_EQ(lines[1], under_lock("HasBlobs + PutBlob"));
  EXPECT_THAT(lines[2], MatchesRegex(released("shared", 2)));
  EXPECT_THAT(lines[3], MatchesRegex(released("session:alice", 0)));
  EXPECT_THAT(lines[4], MatchesRegex(released("shared", 0)));
}

TEST_F(LockTraceTest, BacktraceIsAddedWhenTheProcessEnvironmentAsksForIt) {
  // Set in the real process environment rather than through set_env; an empty value is enough to
  // turn backtraces on.
  ASSERT_EQ(setenv("NORLE_LOCK_LOG_BACKTRACE", "", 1), 0);
  {
    base::Result<SharedLockGuard> shared = repo_->lock_shared(0ms);
    ASSERT_TRUE(shared.ok());
    log_request("GetDraft");
  }
  unsetenv("NORLE_LOCK_LOG_BACKTRACE");
  const std::vector<std::string> lines = lines_of(lock_log_);
  ASSERT_EQ(lines.size(), 2u);
  // The escaped \n matches a backslash and an n, as JSON writes a line break. The pattern needs
  // frame #0 and at least one more.
  EXPECT_THAT(lines[0], MatchesRegex("\\{\"backtrace\":\"#0 [^\"]+(\\\\n#[0-9]+ [^\"]+)+\\\\n\","
                                     "\"event\":\"request_under_shared_lock\",.*"));
}

TEST_F(LockTraceTest, TraceFilesThatAreUnsetEmptyOrUnwritableChangeNothing) {
  const struct {
    const char* name;
    std::string lock_log;
  } cases[] = {
      {"empty", ""},
      {"missing folder", (root_ / "no" / "such" / "lock.log").string()},
      {"a folder", root_.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_env("NORLE_LOCK_LOG", c.lock_log);
    set_env("NORLE_REQUEST_LOG", c.lock_log);
    reopen();
    base::Result<SharedLockGuard> shared = repo_->lock_shared(0ms);
    ASSERT_TRUE(shared.ok()) << shared.error().to_string();
    log_request("GetDraft");
  }
  // SetUp named this file, but no lock was taken before the cases renamed it, so it must not
  // exist. The missing parent folder must not have been created either.
  EXPECT_FALSE(fs::exists(lock_log_));
  EXPECT_FALSE(fs::exists(root_ / "no"));
  ctx_->remove_env("NORLE_LOCK_LOG");
  ctx_->remove_env("NORLE_REQUEST_LOG");
  reopen();
  EXPECT_TRUE(repo_->lock_shared(0ms).ok());
}

}  // namespace
}  // namespace norle::store
