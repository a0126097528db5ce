// Benchmarks that compare two sides run them interleaved by default, so
// that both see the same load; flags on the command line come after these
// and win.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace norle::bench {

// benchmark::Initialize with random interleaving and `extra` flags before
// the command line's own; false when the command line has an unknown one.
inline bool initialize_interleaved(int argc, char** argv, std::vector<std::string> extra = {}) {
  extra.insert(extra.begin(), "--benchmark_enable_random_interleaving=true");
  std::vector<char*> args{argv[0]};
  for (std::string& flag : extra) args.push_back(flag.data());
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace norle::bench
