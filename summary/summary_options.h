// The command line of veltrane-summary.
#pragma once

#include <string>
#include <vector>

struct SummaryOptions {
  std::vector<std::string> runs;
  long long burnin = -1;  // -1: the first 10 % of each chain
  long long thin = -1;    // -1: chosen per chain to keep at most kDefaultSampleCap states
  std::string prefix = "summary";
  double level = 0.95;
  // --report: the JSON file, the HTML report and the answer; the run's verdict for them and
  // whether it is one of convergence (-1: not said).
  bool report = false;
  std::string verdict;
  int converged = -1;
};

// The default thinning keeps no more than this many states of a chain.
constexpr long long kDefaultSampleCap = 10000;

enum class CommandLine { Run, Help, Version, UsageError };

// Reads --burnin N, --thin N, --prefix P, --level X, --verdict T, --converged yes|no (also as
// --option=value), --report, --help,
// --version, "--" and the run files. On a usage error `message` says what is wrong.
CommandLine parseCommandLine(int argc, const char* const* argv, SummaryOptions* options,
                             std::string* message);

// The --help text.
std::string usageText();
// The --version line.
std::string versionText();
