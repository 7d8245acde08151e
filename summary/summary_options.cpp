// The command line of veltrane-summary.
#include "summary/summary_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Parses the arguments in one pass from left to right and holds the help and version texts.
// parseCommandLine writes each value straight into the caller's options, so a repeated option
// keeps its last value, an option not given keeps its default, and a usage error leaves what was
// stored before it. Iteration counts go through wholeNumber, which takes digits only, so no user
// can enter the -1 that means "not given". Printing the texts and the message is left to the
// caller.
bool wholeNumber(const std::string& text, long long* value) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // At most 15 digits stay below 10^15, so strtoll cannot overflow. Leading zeros count towards
  // the limit.
  if (text.size() > 15) return false;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, SummaryOptions* options,
                             std::string* message) {
  bool onlyRuns = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" and an empty argument are taken as runs, and after "--" so is anything that
    // starts with a dash.
    if (onlyRuns || arg.size() < 2 || arg[0] != '-') {
      options->runs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyRuns = true;
      continue;
    }
    // Returns at once, so later arguments go unchecked: "--help --bogus" is Help, while "--bogus
    // --help" is a usage error.
    if (arg == "--help" || arg == "-h") return CommandLine::Help;
    if (arg == "--version") return CommandLine::Version;
    if (arg == "--report") {
      options->report = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    const size_t eq = arg.find('=');
    // Only the first '=' splits, so "--prefix=a=b" gives the prefix "a=b". hasValue keeps
    // "--prefix=" apart from a missing value, so the next argument is not consumed for it.
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    // Checked before a value is fetched, so an unknown name is reported as such even at the end of
    // the line. The final else below relies on this list: what reaches it can only be --level. A
    // new option with a value needs both an entry here and a branch of its own.
    if (name != "--burnin" && name != "--thin" && name != "--prefix" && name != "--level" &&
        name != "--verdict" && name != "--converged") {
      *message = "unknown option " + name;
      return CommandLine::UsageError;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        *message = "option " + name + " needs a value";
        return CommandLine::UsageError;
      }
      // Takes the next argument whatever it looks like, so a value may start with a dash.
      value = argv[++i];
    }
    if (name == "--burnin") {
      if (!wholeNumber(value, &options->burnin)) {
        *message = "--burnin needs a number of iterations (0 or more), not \"" + value + "\"";
        return CommandLine::UsageError;
      }
    } else if (name == "--thin") {
      if (!wholeNumber(value, &options->thin) || options->thin < 1) {
        *message = "--thin needs a whole number of 1 or more, not \"" + value + "\"";
        return CommandLine::UsageError;
      }
    } else if (name == "--verdict") {
      options->verdict = value;
    } else if (name == "--converged") {
      if (value != "yes" && value != "no") {
        *message = "--converged needs yes or no, not \"" + value + "\"";
        return CommandLine::UsageError;
      }
      options->converged = value == "yes" ? 1 : 0;
    } else if (name == "--prefix") {
      if (value.empty()) {
        *message = "--prefix needs a non-empty value";
        return CommandLine::UsageError;
      }
      options->prefix = value;
    } else {
      char* end = nullptr;
      options->level = std::strtod(value.c_str(), &end);
      // The negated range test also refuses "nan", which strtod accepts. Both ends are excluded.
      if (value.empty() || *end != '\0' || !(options->level > 0 && options->level < 1)) {
        *message = "--level needs a credible level between 0 and 1, not \"" + value + "\"";
        return CommandLine::UsageError;
      }
    }
  }
  // Tested after the loop because runs and options may come in any order.
  if (options->runs.empty()) {
    *message = "no run given";
    return CommandLine::UsageError;
  }
  return CommandLine::Run;
}

// The defaults quoted here are plain text: 10000 repeats kDefaultSampleCap, and 0.95 and "summary"
// repeat the initialisers of SummaryOptions. Change them together.
std::string usageText() {
  return "Usage: veltrane-summary [options] RUN...\n"
         "Posterior summaries of one or more chains of the sampler on the same alignment.\n"
         "Each RUN is a data file (every iteration, rebuilt exactly) or a trace file (the rows\n"
         "written while the chain ran). Several runs are independent chains.\n"
         "\n"
         "Options:\n"
         "  --burnin N   discard the states of the first N iterations of each chain\n"
         "               (default: the first 10 % of each chain)\n"
         "  --thin N     keep every N-th state of each chain: every N-th iteration of a data\n"
         "               file, every N-th row of a trace (default: the smallest N that keeps\n"
         "               at most 10000 states per chain)\n"
         "  --prefix P   write the tables to P_sites.tsv, P_intervals.tsv, P_scalars.tsv and\n"
         "               P_moves.tsv, a per-state log per chain to P_chain1.log, ..., and\n"
         "               for the figures P_series.tsv and P_settings.tsv (default: summary)\n"
         "  --level X    credible level of the intervals (default: 0.95)\n"
         "  --report     also write P_summary.json and the self-contained report\n"
         "               P_report.html, and end with the answer: the codons called (Bayes\n"
         "               factor >= 10 and P(omega > 1) >= 0.95) and those not to trust yet\n"
         "  --verdict T  the run's verdict, for the JSON file and the report\n"
         "  --converged yes|no  whether that verdict is one of convergence\n"
         "  --help       show this help and exit\n"
         "  --version    show the version and exit\n"
         "\n"
         "Exit status: 0 on success, 1 for a run that cannot be summarised, 2 for a usage error.\n";
}

std::string versionText() { return "veltrane-summary 0.5\n"; }
