// A console reporter that also keeps, by name, each benchmark's real time and
// counters (of a single run, or the median of repetitions), for a summary
// printed after the runs. Names leave out the repetitions, the iterations and
// the time type.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norle::bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      benchmark::BenchmarkName name = run.run_name;
      name.repetitions.clear();
      name.iterations.clear();
      name.time_type.clear();
      Kept& kept = kept_[name.str()];
      kept.time = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) kept.counters[counter] = value.value;
    }
  }

  // The real time, in the runs' unit; none when it did not run.
  std::optional<double> time(const std::string& name) const {
    const auto kept = kept_.find(name);
    if (kept == kept_.end()) return std::nullopt;
    return kept->second.time;
  }

  // A counter's value; none when the run did not set it.
  std::optional<double> counter(const std::string& name, const std::string& counter) const {
    const auto kept = kept_.find(name);
    if (kept == kept_.end()) return std::nullopt;
    const auto value = kept->second.counters.find(counter);
    if (value == kept->second.counters.end()) return std::nullopt;
    return value->second;
  }

 private:
  struct Kept {
    double time = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Kept> kept_;
};

}  // namespace norle::bench
