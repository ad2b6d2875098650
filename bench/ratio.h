// Ratio lines shared by the benchmark programs: each records the bytes per
// second of every run and prints, at the end, the rate of the library's case
// against its anchor measured in the same run, as
//   ratio <name> = <ours / anchor>  (goal >= <goal>; <ours> against <anchor> MB/s)
// (MB here 10^6 bytes); a case measured in time says its figures in the
// parenthesis instead.
// bench/ratios.sh repeats a program and reports the median and spread of each.
#ifndef TILLGATE_BENCH_RATIO_H
#define TILLGATE_BENCH_RATIO_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace benchratio {

// Prints "ratio <name> = <value>  (goal >= <goal>; <detail>)" (goal 0: none).
inline void PrintRatioLine(const char* name, double value, double goal, std::string const& detail) {
  std::printf("ratio %s = %.3f  (", name, value);
  if (goal > 0) std::printf("goal >= %.2f; ", goal);
  std::printf("%s)\n", detail.c_str());
}

// Prints the ratio line of the two rates (goal 0: none); false when either is
// missing (0).
inline bool PrintRatio(const char* name, double ours, double anchor, double goal) {
  if (ours <= 0 || anchor <= 0) return false;
  char detail[96];
  std::snprintf(detail, sizeof detail, "%.1f against %.1f MB/s", ours / 1e6, anchor / 1e6);
  PrintRatioLine(name, ours / anchor, goal, detail);
  return true;
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that the ratio lines start their line.
  Reporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
      for (const auto& c : r.counters) counters_[r.benchmark_name() + "/" + c.first] = c.second;
    }
  }

  // Bytes per second of a run by its name; 0 when it did not run or failed.
  double Rate(std::string const& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0.0 : it->second;
  }

  // A user counter of a run; def when absent.
  double Counter(std::string const& name, std::string const& counter, double def) const {
    auto it = counters_.find(name + "/" + counter);
    return it == counters_.end() ? def : it->second.value;
  }

  // Prints the ratio line of ours against anchor; false when either did not run.
  bool PrintRatio(const char* name, std::string const& ours, std::string const& anchor,
                  double goal) const {
    return benchratio::PrintRatio(name, Rate(ours), Rate(anchor), goal);
  }

 private:
  std::map<std::string, double> rates_;
  std::map<std::string, benchmark::Counter> counters_;
};

}  // namespace benchratio

#endif  // TILLGATE_BENCH_RATIO_H
