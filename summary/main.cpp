// veltrane-summary: posterior summaries of the sampler's runs, as tables and a short report.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "summary/chain_samples.h"
#include "summary/posterior_summary.h"
#include "summary/run_input.h"
#include "summary/summary_options.h"

namespace {

constexpr int kBadInput = 1;
constexpr int kUsage = 2;
constexpr long long kDefaultBurninDivisor = 10;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "veltrane-summary: error: " << message << "\n";
  std::exit(kBadInput);
}

struct Chain {
  RunHeader header;
  Selection selection;
  bool defaultBurnin = false;
  bool defaultThin = false;
};

void writeTable(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  if (!out) fail("cannot write " + path);
}

std::string chainLine(size_t index, const Chain& c, const ChainSamples& samples) {
  const bool data = c.header.kind == RunKind::DataFile;
  std::string line = "  chain " + std::to_string(index + 1) + ": " + c.header.path +
                     (data ? " (data file, " : " (trace, ") +
                     std::to_string(c.header.lastIteration) + " iterations): burn-in " +
                     std::to_string(c.selection.burnin) +
                     (c.defaultBurnin ? " (default: first 10 %)" : "") + ", thin " +
                     std::to_string(c.selection.thin) + (c.defaultThin ? " (default)" : "") +
                     ", " + std::to_string(samples.kept) +
                     (samples.kept == 1 ? " state kept\n" : " states kept\n");
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  SummaryOptions options;
  std::string message;
  switch (parseCommandLine(argc, argv, &options, &message)) {
    case CommandLine::Help: std::cout << usageText(); return 0;
    case CommandLine::Version: std::cout << versionText(); return 0;
    case CommandLine::UsageError:
      std::cerr << "veltrane-summary: " << message << "\n"
                << "Try 'veltrane-summary --help' for more information.\n";
      return kUsage;
    case CommandLine::Run: break;
  }

  std::vector<Chain> chains(options.runs.size());
  std::vector<RunHeader> headers;
  for (size_t i = 0; i < options.runs.size(); ++i) {
    if (!probeRun(options.runs[i], &chains[i].header, &message)) fail(message);
    headers.push_back(chains[i].header);
  }
  if (!sameAlignment(headers, &message)) fail(message);

  for (Chain& c : chains) {
    const long long length = c.header.lastIteration;
    c.defaultBurnin = options.burnin < 0;
    c.selection.burnin = c.defaultBurnin ? length / kDefaultBurninDivisor : options.burnin;
    if (c.selection.burnin > length) {
      fail(c.header.path + ": the burn-in of " + std::to_string(c.selection.burnin) +
           " iterations is longer than the chain (" + std::to_string(length) + " iterations)");
    }
    c.defaultThin = options.thin < 1;
    const long long states = statesFrom(c.header, c.selection.burnin);
    c.selection.thin = c.defaultThin
                           ? std::max(1LL, (states + kDefaultSampleCap - 1) / kDefaultSampleCap)
                           : options.thin;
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

  const PosteriorSummary summary = summarize(samples, options.level);
  const std::string& p = options.prefix;
  writeTable(p + "_sites.tsv", sitesTable(summary));
  writeTable(p + "_intervals.tsv", intervalsTable(summary));
  writeTable(p + "_scalars.tsv", scalarsTable(summary));
  if (summary.hasMoves) writeTable(p + "_moves.tsv", movesTable(summary));

  const RunHeader& h = chains[0].header;
  std::string report = "veltrane-summary: " + std::to_string(chains.size()) +
                       (chains.size() == 1 ? " chain" : " chains") + " of " +
                       std::to_string(h.L) + (h.L == 1 ? " codon" : " codons");
  for (const RunHeader& r : headers) {
    if (r.kind == RunKind::DataFile) {
      report += ", " + std::to_string(r.n) + " sequences (" + r.fasta + ")";
      break;
    }
  }
  report += "\n";
  for (size_t i = 0; i < chains.size(); ++i) report += chainLine(i, chains[i], samples[i]);
  for (const Chain& c : chains) {
    const long long tuned = c.header.tunedIterations;
    if (tuned > 0 && c.selection.burnin < tuned) {
      report += "Warning: " + c.header.path + " tuned its proposal windows during the first " +
                std::to_string(tuned) + " iterations, but the burn-in is " +
                std::to_string(c.selection.burnin) +
                ": those iterations are no Markov chain of the posterior; use --burnin " +
                std::to_string(tuned) + " or more\n";
    }
  }
  report += findingsReport(summary);
  report += "Tables: " + p + "_sites.tsv, " + p + "_intervals.tsv, " + p + "_scalars.tsv" +
            (summary.hasMoves ? ", " + p + "_moves.tsv" : std::string(" (no data file: no move table)")) +
            "\n";
  std::cout << report;
  return 0;
}
