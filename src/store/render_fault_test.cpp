// A render that fails midway, in a child process whose file-size limit
// makes one file's write fail: every file is left whole, old or new, and a
// second render finishes the job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "norle/store/checkout_walk.h"
#include "norle/store/render_to_disk.h"
#include "symbol_merge_test_support.h"

namespace norle::store {
namespace {

using engine::Contents;
using protocol::WorkstreamState;

constexpr rlim_t kSizeLimit = 4096;

// Five files rendered from an old content to a new one, the third's new
// content past the child's file-size limit.
class RenderFaultTest : public testing::StatesTest {
 protected:
  void SetUp() override {
    StatesTest::SetUp();
    std::filesystem::create_directory(root_ / ".norle");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d/e.txt", "f.txt"}) {
      old_files_.emplace(name, std::string(3000, 'o') + "\n");
      new_files_.emplace(name, std::string(3500, 'n') + "\n");
    }
    new_files_["c.txt"] = std::string(3 * kSizeLimit, 'N') + "\n";
    rendered_ = state(old_files_);
    target_ = state(new_files_, &rendered_);
    put(old_files_);
  }

  // Renders in a child process under the limit, SIGXFSZ left to kill it or
  // ignored (the write then fails with EFBIG); the child's wait status.
  int render_in_child(bool killed_by_the_limit) {
    const Contents disk = disk_between(rendered_, target_);
    const pid_t child = fork();
    if (child == 0) {
      if (!killed_by_the_limit) signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kSizeLimit, kSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      const base::Result<RenderOutcome> done =
          render_to_disk(root_, *store_, rendered_, target_, disk);
      const std::string expected =
          "writing " + (root_ / "c.txt").string() + ": File too large (os error 27)";
      _exit(!done.ok() && done.error().to_string() == expected ? 0 : 1);
    }
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
  }

  // Each file holds its old content or its new one, whole: the two before
  // the failing one are new, the rest old.
  void expect_every_file_whole() {
    for (const auto& [path, old_bytes] : old_files_) {
      const bool renewed = path == "a.txt" || path == "b.txt";
      const std::string now = read(path);
      EXPECT_TRUE(now == (renewed ? new_files_[path] : old_bytes))
          << path << " holds " << now.size() << " bytes";
    }
    EXPECT_EQ(relative(walk_checkout(root_).files),
              (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d/e.txt", "f.txt"}));
  }

  // The names of the temporary files below the root.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      const std::string name = entry.path().filename();
      if (name.find(".tmp-") != std::string::npos) found.push_back(name);
    }
    return found;
  }

  // The rendered state on record is still the old one: the retry starts
  // from it and brings the rest.
  void expect_a_retry_finishes() {
    base::Result<RenderOutcome> retry =
        render_to_disk(root_, *store_, rendered_, target_, disk_between(rendered_, target_));
    ASSERT_TRUE(retry.ok()) << retry.error().to_string();
    EXPECT_EQ(retry->up_to_date, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(retry->written, (std::vector<std::string>{"c.txt", "d/e.txt", "f.txt"}));
    for (const auto& [path, bytes] : new_files_) EXPECT_TRUE(read(path) == bytes) << path;
    EXPECT_TRUE(temporaries().empty());
  }

  Contents old_files_;
  Contents new_files_;
  WorkstreamState rendered_;
  WorkstreamState target_;
};

TEST_F(RenderFaultTest, AFailedWriteLeavesEveryFileWholeAndARetryFinishes) {
  const int status = render_in_child(false);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  expect_every_file_whole();
  EXPECT_TRUE(temporaries().empty());
  expect_a_retry_finishes();
}

TEST_F(RenderFaultTest, AWriterKilledMidWriteLeavesAPartUnderNorleThatTheRetryClears) {
  const int status = render_in_child(true);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "wait status " << status;
  expect_every_file_whole();
  // The cut-short temporary of c.txt stays, among no files of the user's,
  // until this process writes there.
  const std::vector<std::string> left = temporaries();
  ASSERT_EQ(left.size(), 1u);
  const std::filesystem::path part = root_ / ".norle/checkout-writes" / left[0];
  EXPECT_TRUE(left[0].starts_with(".tmp-")) << left[0];
  EXPECT_EQ(std::filesystem::file_size(part), kSizeLimit);
  expect_a_retry_finishes();
}

}  // namespace
}  // namespace norle::store
