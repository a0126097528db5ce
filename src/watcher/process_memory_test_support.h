// The resident memory of a child process, for soak tests: finding the
// child that runs an executable, and sampling its VmRSS once a period on a
// thread of its own.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace norle::watcher {

// The id of a child of this process that runs `exe`; none when there is
// none (also before the child has started `exe`).
inline std::optional<pid_t> child_running(const std::filesystem::path& exe) {
  std::error_code ec;
  const std::filesystem::path wanted = std::filesystem::canonical(exe, ec);
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    // "<pid> (<comm>) <state> <ppid> ...": the name may hold blanks and
    // parentheses, so the fields are counted from its last ')'.
    std::ifstream stat(it->path() / "stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 >= line.size()) continue;
    const std::size_t ppid_at = line.find(' ', close + 3);
    pid_t ppid = 0;
    if (ppid_at == std::string::npos ||
        std::from_chars(line.data() + ppid_at + 1, line.data() + line.size(), ppid).ec !=
            std::errc() ||
        ppid != getpid()) {
      continue;
    }
    std::error_code link_ec;
    if (std::filesystem::read_symlink(it->path() / "exe", link_ec) == wanted) return pid;
  }
  return std::nullopt;
}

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
