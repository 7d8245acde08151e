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
};

// The default thinning keeps no more than this many states of a chain.
constexpr long long kDefaultSampleCap = 10000;

enum class CommandLine { Run, Help, Version, UsageError };

// Reads --burnin N, --thin N, --prefix P, --level X (also as --option=value), --help,
// --version, "--" and the run files. On a usage error `message` says what is wrong.
CommandLine parseCommandLine(int argc, const char* const* argv, SummaryOptions* options,
                             std::string* message);

// The --help text.
std::string usageText();
// The --version line.
std::string versionText();
