// Fields of /proc/self/status, for benchmarks that watch their memory.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace norle::bench {

// The field ("VmRSS:", "VmHWM:", "RssAnon:", ...) in MiB; 0 when absent.
inline double status_mib(std::string_view field) {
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

// Starts "VmHWM:" again from the present resident size.
inline void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace norle::bench
