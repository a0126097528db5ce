// A render that fails midway, in a child process whose file-size limit
// makes one file's write fail, or at any step of the file layer before a
// crash: every file is left whole, old or new, and a second render
// finishes the job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "norle/store/checkout/checkout_walk.h"
#include "norle/store/checkout/render_to_disk.h"
#include "norle/test_support/faulty_files.h"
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

  // Each file holds its old content or its new one, whole: those in
  // `renewed` the new one, the rest the old one.
  void expect_every_file_whole(const std::set<std::string>& renewed_paths) {
    for (const auto& [path, old_bytes] : old_files_) {
      const bool renewed = renewed_paths.contains(path);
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
  // from it and brings the rest, `up_to_date` found so.
  void expect_a_retry_finishes(const std::vector<std::string>& up_to_date) {
    base::Result<RenderOutcome> retry =
        render_to_disk(root_, *store_, rendered_, target_, disk_between(rendered_, target_));
    ASSERT_TRUE(retry.ok()) << retry.error().to_string();
    EXPECT_EQ(retry->up_to_date, up_to_date);
    std::vector<std::string> written;
    for (const auto& [path, bytes] : new_files_) {
      if (std::ranges::find(up_to_date, path) == up_to_date.end()) written.push_back(path);
    }
    EXPECT_EQ(retry->written, written);
    for (const auto& [path, bytes] : new_files_) EXPECT_TRUE(read(path) == bytes) << path;
    EXPECT_TRUE(temporaries().empty());
  }

  // Renders from the old files with a fault at the `n`-th step of `kind`,
  // n = 1, 2, ... until the render meets none, each time followed by a
  // crash: every file is then old or new, whole.
  void crash_at_each_step(norle::test_support::FaultyFiles::Step kind) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE("a fault at step " + std::to_string(n));
      put(old_files_);
      const Contents disk = disk_between(rendered_, target_);
      norle::test_support::FaultyFiles faulty;
      bool happened = false;
      {
        const platform::FilesOverride faults(faulty);
        faulty.fail_at(kind, n, EIO);
        (void)render_to_disk(root_, *store_, rendered_, target_, disk);
        happened = faulty.fault_happened();
        faulty.crash();
      }
      std::vector<std::string> expected;
      for (const auto& [path, old_bytes] : old_files_) {
        const std::string now = read(path);
        EXPECT_TRUE(now == old_bytes || now == new_files_.at(path))
            << path << " holds " << now.size() << " bytes";
        expected.push_back(path);
      }
      EXPECT_EQ(relative(walk_checkout(root_).files), expected);
      if (!happened || HasFailure()) break;
      ASSERT_LT(n, 1000) << "the render never ends";
    }
  }

  Contents old_files_;
  Contents new_files_;
  WorkstreamState rendered_;
  WorkstreamState target_;
};

TEST_F(RenderFaultTest, AFailedWriteLeavesEveryFileWholeAndARetryFinishes) {
  const int status = render_in_child(false);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  // The files written before the failure are put in place all the same.
  expect_every_file_whole({"a.txt", "b.txt"});
  EXPECT_TRUE(temporaries().empty());
  expect_a_retry_finishes({"a.txt", "b.txt"});
}

TEST_F(RenderFaultTest, AWriterKilledMidWriteLeavesAPartUnderNorleThatTheRetryClears) {
  const int status = render_in_child(true);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "wait status " << status;
  // Killed before the written files were put in place: all are old.
  expect_every_file_whole({});
  // The temporaries of a.txt and b.txt, and the cut-short one of c.txt,
  // stay, among no files of the user's, until this process writes there.
  const std::vector<std::string> left = temporaries();
  ASSERT_EQ(left.size(), 3u);
  std::vector<std::uintmax_t> sizes;
  for (const std::string& name : left) {
    EXPECT_TRUE(name.starts_with(".tmp-")) << name;
    sizes.push_back(std::filesystem::file_size(root_ / ".norle/checkout-writes" / name));
  }
  std::ranges::sort(sizes);
  EXPECT_EQ(sizes, (std::vector<std::uintmax_t>{3501, 3501, kSizeLimit}));
  expect_a_retry_finishes({});
}

TEST_F(RenderFaultTest, AFaultAtAnyStepThenACrashLeavesEveryFileOldOrNew) {
  crash_at_each_step(norle::test_support::FaultyFiles::Step::Any);
}

// Enough files for the render to flush the file system as a whole.
TEST_F(RenderFaultTest, AFaultAtAnyFlushOfManyFilesThenACrashLeavesEveryFileOldOrNew) {
  for (const auto& [path, bytes] : old_files_) std::filesystem::remove(root_ / path);
  std::filesystem::remove(root_ / "d");
  old_files_.clear();
  new_files_.clear();
  for (int i = 0; i < 300; ++i) {
    const std::string path = "f" + std::to_string(i % 7) + "/" + std::to_string(i) + ".txt";
    old_files_.emplace(path, "old " + std::to_string(i) + "\n");
    new_files_.emplace(path, "new " + std::to_string(i) + "\n");
  }
  rendered_ = state(old_files_);
  target_ = state(new_files_, &rendered_);
  crash_at_each_step(norle::test_support::FaultyFiles::Step::Sync);
}

// Many files are written at once: a write that fails among them stops the
// render at its file as though they were written one by one. The files
// before it are put in place; it and those after it keep their old content
// or stay missing, the folders made only for those after it go, and no
// temporary is left.
TEST_F(RenderFaultTest, AWriteFailingAmongManyStopsTheRenderAtItsFile) {
  for (const auto& [path, bytes] : old_files_) std::filesystem::remove(root_ / path);
  std::filesystem::remove(root_ / "d");
  old_files_.clear();
  new_files_.clear();
  for (int i = 0; i < 600; ++i) {
    const std::string folder = "f" + std::to_string(i % 7) + "/";
    if (i % 3 == 0) {
      new_files_.emplace(folder + "n" + std::to_string(i) + "/new.txt", "added\n");
      continue;
    }
    const std::string path = folder + std::to_string(i) + ".txt";
    old_files_.emplace(path, "old " + std::to_string(i) + "\n");
    new_files_.emplace(path, "new " + std::to_string(i) + "\n");
  }
  rendered_ = state(old_files_);
  target_ = state(new_files_, &rendered_);
  put(old_files_);

  norle::test_support::FaultyFiles faulty;
  base::Result<RenderOutcome> done = RenderOutcome{};
  {
    const platform::FilesOverride faults(faulty);
    faulty.fail_at(norle::test_support::FaultyFiles::Step::Write, 250, ENOSPC);
    done = render_to_disk(root_, *store_, rendered_, target_, disk_between(rendered_, target_));
  }
  ASSERT_FALSE(done.ok());
  const std::string text = done.error().to_string();
  const std::string before = "writing " + root_.string() + "/";
  const std::string after = ": No space left on device (os error 28)";
  ASSERT_TRUE(text.starts_with(before) && text.ends_with(after)) << text;
  const std::string failed = text.substr(before.size(), text.size() - before.size() - after.size());
  ASSERT_TRUE(new_files_.contains(failed)) << failed;

  for (const auto& [path, bytes] : new_files_) {
    SCOPED_TRACE(path);
    const auto old = old_files_.find(path);
    if (path < failed) {
      EXPECT_EQ(read(path), bytes);
    } else if (old != old_files_.end()) {
      EXPECT_EQ(read(path), old->second);
    } else {
      EXPECT_FALSE(std::filesystem::exists(root_ / path));
      if (path != failed) {
        EXPECT_FALSE(std::filesystem::exists((root_ / path).parent_path()));
      }
    }
  }
  EXPECT_TRUE(temporaries().empty());
}

}  // namespace
}  // namespace norle::store
