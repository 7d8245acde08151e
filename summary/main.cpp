// veltrane-summary: posterior summaries of the sampler's runs, as tables and a short report.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "summary/chain_samples.h"
#include "summary/posterior_summary.h"
#include "summary/run_identity.h"
#include "summary/run_input.h"
#include "summary/selection_evidence.h"
#include "summary/state_log.h"
#include "summary/summary_options.h"

namespace {

// Turns the runs named on the command line into tables, per-chain logs and a printed report.
// Control runs straight through main: probe each header, refuse mismatched or repeated chains,
// choose burn-in and thinning, estimate memory, read the states, then summarise and write. The
// cheap checks on headers come before the expensive reading, and the test for a data file paired
// with its own trace waits until the states are loaded. `chains`, `headers` and `samples` share
// one index per run. Input and output errors end the process through fail().
constexpr int kBadInput = 1;
constexpr int kUsage = 2;
// The text "first 10 %" in chainLine states this fraction in words and must change with it.
constexpr long long kDefaultBurninDivisor = 10;

// Exits at once, without unwinding main; output files finished before the call stay on disk.
[[noreturn]] void fail(const std::string& message) {
  std::cerr << "veltrane-summary: error: " << message << "\n";
  std::exit(kBadInput);
}

// Any allocation that fails ends the tool with a message instead of an abort; the message is
// written without allocating.
void outOfMemory() {
  // A new-handler that returns without freeing memory would be called again by operator new, over
  // and over, so this one ends the process.
  std::fputs(
      "veltrane-summary: error: out of memory (keep fewer states with a larger --thin or "
      "--burnin, or summarise fewer chains)\n",
      stderr);
  std::exit(kBadInput);
}

// Bytes the kept states of one chain take: L omega and L - 1 rho floats, the scalars (those of
// learned priors only where the trace has them) and the iteration number.
double keptBytes(long long states, long long thin, const RunHeader& h) {
  // Rounds up, since a last incomplete stride still keeps its first state: 1001 states thinned by
  // 10 give 101.
  const double kept = static_cast<double>((states + thin - 1) / thin);
  // The scalars below index kOBlockP are counted unconditionally, so the index doubles as their
  // number; the later ones count if the layout has a column for them.
  int scalars = kOBlockP;
  for (int k = kOBlockP; k < kScalars; ++k) scalars += h.layout.scalarColumn[k] >= 0 ? 1 : 0;
  // For 300 codons and 8 scalars, a state takes 4 * 599 + 64 + 8 = 2468 bytes. The arithmetic is
  // in double, so large runs do not overflow an integer.
  return kept * (4.0 * (2.0 * h.L - 1.0) + 8.0 * scalars + 8.0);
}

// Returns 0 when the system does not tell, and main then skips the memory check. The factors are
// converted before multiplying, because the product may not fit a long.
double physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<double>(pages) * static_cast<double>(pageSize);
}

std::string megabytes(double bytes) {
  // Decimal megabytes, rounded to the nearest: 1.5e6 bytes give "2 MB".
  return std::to_string(static_cast<long long>(bytes / 1e6 + 0.5)) + " MB";
}

// The header comes from probeRun and the selection is set later in main; the two flags record
// which settings were defaults, for the report.
struct Chain {
  RunHeader header;
  Selection selection;
  bool defaultBurnin = false;
  bool defaultThin = false;
};

void writeTable(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // Closing before the test flushes the buffer, so a full disk is noticed here. The same test
  // catches a failed open, because the stream stays in its failed state.
  out.close();
  if (!out) fail("cannot write " + path);
}

std::string chainLine(size_t index, const Chain& c, const ChainSamples& samples) {
  const bool data = c.header.kind == RunKind::DataFile;
  std::string line =
      "  chain " + std::to_string(index + 1) + ": " + c.header.path +
      (data ? " (data file, " : " (trace, ") + std::to_string(c.header.lastIteration) +
      " iterations): burn-in " + std::to_string(c.selection.burnin) +
      (c.defaultBurnin ? " (default: first 10 %)" : "") + ", thin " +
      std::to_string(c.selection.thin) + (c.defaultThin ? " (default)" : "") + ", " +
      std::to_string(samples.kept) + (samples.kept == 1 ? " state kept\n" : " states kept\n");
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before the command line is parsed, so that allocations from there on are covered.
  std::set_new_handler(outOfMemory);
  SummaryOptions options;
  std::string message;
  switch (parseCommandLine(argc, argv, &options, &message)) {
    case CommandLine::Help:
      std::cout << usageText();
      return 0;
    case CommandLine::Version:
      std::cout << versionText();
      return 0;
    case CommandLine::UsageError:
      std::cerr << "veltrane-summary: " << message << "\n"
                << "Try 'veltrane-summary --help' for more information.\n";
      return kUsage;
    case CommandLine::Run:
      break;
  }

  std::vector<Chain> chains(options.runs.size());
  std::vector<RunHeader> headers;
  for (size_t i = 0; i < options.runs.size(); ++i) {
    if (!probeRun(options.runs[i], &chains[i].header, &message)) fail(message);
    // Printed at once to standard error, so it appears even if a later step fails; the warnings
    // collected below go into the report instead.
    if (!chains[i].header.warning.empty()) {
      std::cerr << "veltrane-summary: warning: " << chains[i].header.warning << "\n";
    }
    headers.push_back(chains[i].header);
  }
  std::vector<std::string> warnings;
  if (!sameAlignment(headers, &message, &warnings)) fail(message);
  for (size_t i = 0; i < headers.size(); ++i) {
    // Starting at i + 1 compares each pair once and never a run with itself.
    for (size_t j = i + 1; j < headers.size(); ++j) {
      if (sameChain(headers[i], headers[j])) {
        fail(headers[i].path + " and " + headers[j].path +
             " are the same chain (same header and the same chain values): give independent "
             "chains, run with different seeds");
      }
    }
  }

  for (Chain& c : chains) {
    const long long length = c.header.lastIteration;
    // A negative burn-in stands for "not given". The default rounds down: 105 iterations give 10.
    c.defaultBurnin = options.burnin < 0;
    c.selection.burnin = c.defaultBurnin ? length / kDefaultBurninDivisor : options.burnin;
    // A burn-in equal to the chain length passes here; if it leaves no state, the check after
    // reading reports it.
    if (c.selection.burnin > length) {
      fail(c.header.path + ": the burn-in of " + std::to_string(c.selection.burnin) +
           " iterations is longer than the chain (" + std::to_string(length) + " iterations)");
    }
    // Any thinning below 1 counts as "not given".
    c.defaultThin = options.thin < 1;
    const long long states = statesFrom(c.header, c.selection.burnin);
    // Rounding the division up keeps the number of states within the cap: with a cap of 1000, 2500
    // states would get thin 3 and keep 834, where rounding down to 2 would keep 1250. The maximum
    // with 1 matters when there are no states, as the thinning is a divisor below.
    c.selection.thin = c.defaultThin
                           ? std::max(1LL, (states + kDefaultSampleCap - 1) / kDefaultSampleCap)
                           : options.thin;
  }

  // The kept states are held in memory: refuse at once what this machine cannot hold.
  double needed = 0;
  long long keptStates = 0;
  for (const Chain& c : chains) {
    const long long states = statesFrom(c.header, c.selection.burnin);
    needed += keptBytes(states, c.selection.thin, c.header);
    // The same rounding as in keptBytes, so the count in the message agrees with the estimate.
    keptStates += (states + c.selection.thin - 1) / c.selection.thin;
  }
  const double physical = physicalMemoryBytes();
  if (physical > 0 && needed > physical) {
    fail("keeping " + std::to_string(keptStates) + " states of " +
         std::to_string(chains[0].header.L) + " codons needs about " + megabytes(needed) +
         ", more than the " + megabytes(physical) +
         " of memory of this machine: keep fewer states with a larger --thin or --burnin");
  }

  std::vector<ChainSamples> samples(chains.size());
  for (size_t i = 0; i < chains.size(); ++i) {
    if (!readRun(chains[i].header, chains[i].selection, &samples[i], &message)) fail(message);
    if (samples[i].kept == 0) {
      fail(chains[i].header.path + ": no state is left after a burn-in of " +
           std::to_string(chains[i].selection.burnin) + " iterations and thinning by " +
           std::to_string(chains[i].selection.thin));
    }
  }

  for (size_t i = 0; i < chains.size(); ++i) {
    // Runs over all ordered pairs, not just j > i, because the test below wants a data file at i
    // and a trace at j, and either may come first on the command line.
    for (size_t j = 0; j < chains.size(); ++j) {
      if (chains[i].header.kind != RunKind::DataFile || chains[j].header.kind != RunKind::Trace ||
          chains[i].header.L != chains[j].header.L) {
        continue;
      }
      if (sameRunStates(samples[i].series, samples[j].series)) {
        fail(chains[i].header.path + " and " + chains[j].header.path +
             " are the data file and the trace of one run (the same states at every iteration "
             "both hold): give each chain once, by its data file or by its trace");
      }
    }
  }

  // The omega prior comes from the first data file (a trace carries none).
  OmegaPrior prior;
  // Points into `chains`, which is not resized after this. While it is null, no data file has been
  // seen and `prior` keeps its default.
  const Chain* priorChain = nullptr;
  for (const Chain& c : chains) {
    if (c.header.kind != RunKind::DataFile) continue;
    const OmegaPrior p = omegaPriorFromHeader(c.header.keys);
    if (priorChain == nullptr) {
      prior = p;
      priorChain = &c;
    } else if (p.known != prior.known || p.code != prior.code || p.p0 != prior.p0 ||
               p.p1 != prior.p1) {
      // Differing priors are a warning, not an error: the summary goes on with the first one.
      warnings.push_back(priorChain->header.path + " and " + c.header.path +
                         " have different omega priors (" + priorText(prior) + " and " +
                         priorText(p) + "): the prior columns use the first");
    }
  }
  const PosteriorSummary summary = summarize(samples, options.level, prior);
  const std::string& p = options.prefix;
  writeTable(p + "_sites.tsv", sitesTable(summary));
  writeTable(p + "_intervals.tsv", intervalsTable(summary));
  writeTable(p + "_scalars.tsv", scalarsTable(summary));
  // The report line naming the tables tests the same flag. When it is false, a moves table left by
  // an earlier run with this prefix is not removed.
  if (summary.hasMoves) writeTable(p + "_moves.tsv", movesTable(summary));
  std::vector<long long> burnins;
  for (size_t i = 0; i < chains.size(); ++i) {
    // Logs are numbered from 1 in command-line order, as chainLine and the file range in the
    // report do.
    writeTable(p + "_chain" + std::to_string(i + 1) + ".log", stateLog(samples[i], summary));
    burnins.push_back(chains[i].selection.burnin);
  }
  writeTable(p + "_series.tsv", seriesTable(samples, summary));
  writeTable(p + "_settings.tsv", settingsTable(summary, burnins));

  // Needs at least one run; its L speaks for the whole set, which sameAlignment accepted above.
  const RunHeader& h = chains[0].header;
  std::string report = "veltrane-summary: " + std::to_string(chains.size()) +
                       (chains.size() == 1 ? " chain" : " chains") + " of " + std::to_string(h.L) +
                       (h.L == 1 ? " codon" : " codons");
  for (const RunHeader& r : headers) {
    if (r.kind == RunKind::DataFile) {
      report += ", " + std::to_string(r.n) + " sequences (" + r.fasta + ")";
      // The first data file supplies the sequence count and alignment name; with traces alone the
      // line goes without them.
      break;
    }
  }
  report += "\n";
  for (size_t i = 0; i < chains.size(); ++i) report += chainLine(i, chains[i], samples[i]);
  for (const Chain& c : chains) {
    const long long tuned = c.header.tunedIterations;
    // The default burn-in can trigger this: a chain of 20000 iterations gets 2000, which is too
    // short if the first 5000 were tuned.
    if (tuned > 0 && c.selection.burnin < tuned) {
      report += "Warning: " + c.header.path + " tuned its proposal windows during the first " +
                std::to_string(tuned) + " iterations, but the burn-in is " +
                std::to_string(c.selection.burnin) +
                ": those iterations are no Markov chain of the posterior; use --burnin " +
                std::to_string(tuned) + " or more\n";
    }
  }
  for (const std::string& w : warnings) report += "Warning: " + w + "\n";
  report += findingsReport(summary);
  report +=
      "Tables: " + p + "_sites.tsv, " + p + "_intervals.tsv, " + p + "_scalars.tsv" +
      (summary.hasMoves ? ", " + p + "_moves.tsv" : std::string(" (no data file: no move table)")) +
      "\n";
  report += "Per-state logs (Tracer, coda, ArviZ): " + p + "_chain1.log" +
            (chains.size() > 1 ? " ... " + p + "_chain" + std::to_string(chains.size()) + ".log"
                               : std::string()) +
            "; for the figures: " + p + "_series.tsv, " + p + "_settings.tsv\n";
  // Flushing first makes a failed write, such as to a full disk, visible to the test that follows;
  // the tables have been written by then.
  std::cout << report << std::flush;
  if (!std::cout) fail("cannot write the report to standard output");
  return 0;
}
