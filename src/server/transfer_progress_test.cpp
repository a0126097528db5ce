#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "norle/config/run_context.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/server/large_blobs.h"
#include "server_test_support.h"

namespace norle::server {
namespace {

using large_blobs::Progress;
using test_support::RecordingSink;

constexpr std::uint64_t kOneMiB = 1048576;

// Advances a progress of `total` bytes from `done` by `step` until the end,
// with the error stream a terminal or not.
std::string run_progress(std::string_view label, std::uint64_t total, std::uint64_t done,
                         std::uint64_t step, bool terminal, bool stdout_to_stderr = false) {
  auto sink = std::make_shared<RecordingSink>();
  auto ctx = std::make_shared<config::RtContext>(
      "progress-test", config::RtEnv{}, sink, config::RtContext::Terminal{false, false, terminal});
  config::RtGuard guard = config::rt_enter(ctx);
  config::rt_set_stdout_to_stderr(stdout_to_stderr);
  Progress progress(label, protocol::hash_bytes("blob"), total, done);
  for (std::uint64_t at = done; at < total; at += step) progress.advance(step);
  return sink->err();
}

TEST(TransferProgress, PrintsEveryTenPercentOnATerminalOnly) {
  const std::string id = large_blobs::short_blob_id(protocol::hash_bytes("blob"));
  std::string every_ten;
  for (int p = 10; p <= 100; p += 10) {
    every_ten += "Uploading " + id + " (100 MB): " + std::to_string(p) + "%\n";
  }
  EXPECT_EQ(run_progress("Uploading", 100 * kOneMiB, 0, kOneMiB, true), every_ten);
  EXPECT_EQ(run_progress("Uploading", 100 * kOneMiB, 0, kOneMiB, false), "");
  EXPECT_EQ(run_progress("Uploading", 100 * kOneMiB, 0, kOneMiB, true, true), "");
  // Below 64 MiB nothing is shown.
  EXPECT_EQ(run_progress("Uploading", 63 * kOneMiB, 0, kOneMiB, true), "");
  EXPECT_NE(run_progress("Uploading", 64 * kOneMiB, 0, kOneMiB, true), "");
}

TEST(TransferProgress, StartsFromWhatIsThereAndRoundsDownToTens) {
  const std::string id = large_blobs::short_blob_id(protocol::hash_bytes("blob"));
  // Three of five 16 MiB pieces held already: the first line is at 80 %.
  EXPECT_EQ(run_progress("Uploading", 80 * kOneMiB, 48 * kOneMiB, 16 * kOneMiB, true),
            "Uploading " + id + " (80 MB): 80%\nUploading " + id + " (80 MB): 100%\n");
  // Steps of 35 % print 30, 70 and 100; the last piece may overshoot.
  EXPECT_EQ(run_progress("Downloading", 100 * kOneMiB, 0, 35 * kOneMiB, true),
            "Downloading " + id + " (100 MB): 30%\nDownloading " + id +
                " (100 MB): 70%\nDownloading " + id + " (100 MB): 100%\n");
}

}  // namespace
}  // namespace norle::server
