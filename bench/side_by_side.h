// What the side-by-side benches share: each "NAME/side_by_side" benchmark
// runs the contenders in turn within one iteration and reports their times
// and ratios as counters. The reporter keeps each such benchmark's counters
// (the median of the repetitions when there are any), so the bench can print
// a table of them after the run; SideBySideInitialize asks for 5 repetitions
// in random order unless the command line says how many.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kiru::bench {

inline constexpr const char* kSideBySide = "/side_by_side";

class SideBySideReporter : public benchmark::ConsoleReporter {
 public:
  // Only these counters are kept; none given: every counter.
  explicit SideBySideReporter(std::vector<std::string> columns = {}) : columns_(std::move(columns)) {}

  std::map<std::string, std::map<std::string, double>> rows;  // name -> counter -> value

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.str();
      const size_t at = name.find(kSideBySide);
      if (at == std::string::npos) continue;
      name.resize(at);
      if (run.run_type == Run::RT_Iteration && medians_.count(name)) continue;
      if (median) medians_.insert(name);
      for (const auto& [counter, value] : run.counters) {
        if (columns_.empty() || std::find(columns_.begin(), columns_.end(), counter) != columns_.end()) {
          rows[name][counter] = value.value;
        }
      }
    }
  }

 private:
  std::vector<std::string> columns_;
  std::set<std::string> medians_;
};

// Initializes Google Benchmark with repetitions in random order unless the
// command line says otherwise; false when the command line has arguments it
// does not know.
inline bool SideBySideInitialize(int argc, char** argv) {
  static std::string repetitions = "--benchmark_repetitions=5";
  static std::string interleave = "--benchmark_enable_random_interleaving=true";
  static std::string aggregates = "--benchmark_display_aggregates_only=true";
  static std::vector<char*> args;
  args.assign(argv, argv + argc);
  bool repeated = false;
  for (int i = 1; i < argc; ++i) repeated |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!repeated) args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace kiru::bench
