// The resident memory of a child process, for soak tests: its VmRSS,
// sampled once a period on a thread of its own.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norle::watcher {

// VmRSS of `pid` in KiB; none once the process is gone.
inline std::optional<std::uint64_t> resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("VmRSS:")) continue;
    const std::size_t digits = line.find_first_of("0123456789");
    std::uint64_t kib = 0;
    if (digits == std::string::npos ||
        std::from_chars(line.data() + digits, line.data() + line.size(), kib).ec != std::errc())
      return std::nullopt;
    return kib;
  }
  return std::nullopt;
}

// Samples VmRSS of a process once a period, the first at once, until
// stopped or the process is gone.
class RssSampler {
 public:
  RssSampler(pid_t pid, std::chrono::milliseconds period)
      : thread_([this, pid, period] {
          auto next = std::chrono::steady_clock::now();
          while (!stopping_) {
            const std::optional<std::uint64_t> kib = resident_kib(pid);
            if (!kib) break;
            {
              std::lock_guard lock(mutex_);
              samples_.push_back(*kib);
            }
            next += period;
            while (!stopping_ && std::chrono::steady_clock::now() < next)
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~RssSampler() { stop(); }
  RssSampler(const RssSampler&) = delete;
  RssSampler& operator=(const RssSampler&) = delete;

  // Ends the sampling; the samples in KiB, oldest first.
  std::vector<std::uint64_t> stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::uint64_t> samples_;
  std::thread thread_;
};

// What the samples say about growth: the highest value of each quarter of
// the run, so that the second quarter (start-up over) can be held against
// the last.
struct RssSummary {
  std::size_t samples = 0;
  std::uint64_t first = 0;
  std::array<std::uint64_t, 4> quarter_max{};
  std::uint64_t last = 0;

  static RssSummary of(const std::vector<std::uint64_t>& kib) {
    RssSummary s;
    s.samples = kib.size();
    if (kib.size() < s.quarter_max.size()) return s;
    s.first = kib.front();
    s.last = kib.back();
    for (std::size_t q = 0; q < s.quarter_max.size(); ++q) {
      const auto from = kib.begin() + static_cast<std::ptrdiff_t>(kib.size() * q / 4);
      const auto to = kib.begin() + static_cast<std::ptrdiff_t>(kib.size() * (q + 1) / 4);
      s.quarter_max[q] = *std::max_element(from, to);
    }
    return s;
  }
};

}  // namespace norle::watcher
