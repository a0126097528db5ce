// A render that fails midway, in a child process whose file-size limit
// makes one file's write fail: every file is left whole, old or new, and a
// second render finishes the job.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "norle/store/checkout_walk.h"
#include "norle/store/render.h"
#include "symbol_merge_test_support.h"

namespace norle::store {
namespace {

using engine::Contents;
using protocol::WorkstreamState;

constexpr rlim_t kSizeLimit = 4096;

class RenderFaultTest : public testing::StatesTest {};

TEST_F(RenderFaultTest, AFailedWriteLeavesEveryFileWholeAndARetryFinishes) {
  Contents old_files;
  Contents new_files;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d/e.txt", "f.txt"}) {
    old_files.emplace(name, std::string(3000, 'o') + "\n");
    new_files.emplace(name, std::string(3500, 'n') + "\n");
  }
  // Over the limit, in the middle of the path order.
  new_files["c.txt"] = std::string(3 * kSizeLimit, 'N') + "\n";
  const WorkstreamState rendered = state(old_files);
  const WorkstreamState target = state(new_files, &rendered);
  put(old_files);
  const Contents disk = disk_between(rendered, target);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
    const rlimit limit{kSizeLimit, kSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    const base::Result<RenderOutcome> done = render_to_disk(root_, *store_, rendered, target, disk);
    _exit(!done.ok() && done.error().to_string() == "File too large (os error 27)" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the render did not fail as it should";

  std::size_t renewed = 0;
  for (const auto& [path, old_bytes] : old_files) {
    const std::string now = read(path);
    EXPECT_TRUE(now == old_bytes || now == new_files[path]) << path << " holds " << now.size();
    renewed += now == new_files[path] ? 1 : 0;
  }
  EXPECT_EQ(renewed, 2u);  // a.txt and b.txt, before the failure
  EXPECT_EQ(read("c.txt"), old_files["c.txt"]);
  // Nothing but the files themselves is on disk.
  EXPECT_EQ(relative(walk_checkout(root_).files),
            (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d/e.txt", "f.txt"}));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    const std::string name = entry.path().filename();
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << entry.path();
  }

  // The rendered state on record is still the old one: the retry starts
  // from it and brings the rest.
  base::Result<RenderOutcome> retry =
      render_to_disk(root_, *store_, rendered, target, disk_between(rendered, target));
  ASSERT_TRUE(retry.ok()) << retry.error().to_string();
  EXPECT_EQ(retry->up_to_date, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(retry->written, (std::vector<std::string>{"c.txt", "d/e.txt", "f.txt"}));
  for (const auto& [path, bytes] : new_files) EXPECT_EQ(read(path), bytes) << path;
}

}  // namespace
}  // namespace norle::store
