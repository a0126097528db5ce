// A console reporter that also keeps each benchmark's MB/s (of a single run,
// or the median of repetitions) for a summary printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class MbpsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      // Named without the "repeats:<n>" part, so repeated or not alike.
      benchmark::BenchmarkName name = run.run_name;
      name.repetitions.clear();
      mbps_[name.str()] = it->second.value / 1e6;
    }
  }

  // The MB/s of the benchmark named `name`; 0 when it did not run.
  double mbps(const std::string& name) const {
    auto it = mbps_.find(name);
    return it == mbps_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> mbps_;
};
