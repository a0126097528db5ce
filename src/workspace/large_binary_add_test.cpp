// Adding a large binary file holds a few pieces of it, never the whole: the
// add runs in a child process of its own (this test binary run again), whose
// peak resident memory over its size just before the add is read from the
// kernel's high-water mark.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "norle/workspace/workspace.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildRoot = "NORLE_LARGE_ADD_ROOT";
constexpr const char* kChildReport = "NORLE_LARGE_ADD_REPORT";
constexpr std::uint64_t kMiB = 1 << 20;

// The field ("VmRSS:", "VmHWM:") of /proc/self/status in MiB.
double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// Writes `size` pseudo-random bytes (not UTF-8) a MiB at a time.
void write_random(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk(kMiB, '\0');
  std::uint64_t seed = 11;
  for (std::uint64_t written = 0; written < size; written += chunk.size()) {
    for (char& byte : chunk) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<char>(seed >> 56);
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

class LargeBinaryAddTest : public test_support::WorkspaceTest {};

// 128 MiB: before it was taken in pieces, the add peaked at several times
// that.
TEST_F(LargeBinaryAddTest, PeakMemoryIsAFewPiecesNotTheFile) {
  write_random(root_ / "large.bin", 128 * kMiB);
  const fs::path report = top_ / "peak";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv(kChildRoot, root_.c_str(), 1);
    setenv(kChildReport, report.c_str(), 1);
    setenv("NORLE_AGENT", "tester", 1);
    setenv("NORLE_USER", "ann", 1);
    setenv("HOME", (top_ / "home").c_str(), 1);
    // Freed pieces are not to linger in the sanitizer's quarantine.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           ((asan ? std::string(asan) + ":" : std::string()) + "quarantine_size_mb=0").c_str(), 1);
    execl("/proc/self/exe", "large-binary-add", "--gtest_filter=LargeBinaryAddChild.Adds",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's add failed";
  double peak = -1;
  std::ifstream(report) >> peak;
  ASSERT_GE(peak, 0) << "no figure from the child";
  EXPECT_LT(peak, 48) << "MiB over the idle size";
  RecordProperty("peak_over_idle_mib", std::to_string(peak));
}

// The child's part: skipped unless the test above runs it.
TEST(LargeBinaryAddChild, Adds) {
  const char* root = std::getenv(kChildRoot);
  if (root == nullptr) GTEST_SKIP() << "run by LargeBinaryAddTest in a process of its own";
  base::Result<Workspace> ws = Workspace::open(root);
  ASSERT_TRUE(ws.ok()) << test_support::error_of(ws);
  ASSERT_TRUE(ws->acquire_locks().ok());
  const double idle = status_mib("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";
  const base::Result<AddReport> added = ws->add({});
  ASSERT_TRUE(added.ok()) << test_support::error_of(added);
  ASSERT_FALSE(added->empty());
  std::ofstream(std::getenv(kChildReport)) << status_mib("VmHWM:") - idle;
}

}  // namespace
}  // namespace norle::workspace
