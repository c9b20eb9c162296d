#pragma once
// A console reporter that also keeps each run's adjusted real time per
// iteration (in the run's time unit), by benchmark name, so a bench can print
// ratios against its reference after the table.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace mln::bench {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> times;
};

}  // namespace mln::bench
