// Several independent chains in one run: their seeds and outputs, the threads they share, the
// rule that stops them once they agree, and the driver that runs them side by side.
#pragma once

#include <array>
#include <string>
#include <vector>

class Veltrane;
struct RunOptions;

// The options of a run about its chains, checked: how many, the stop rule and its thresholds.
struct ChainPlan {
  int chains = 1;
  bool stopConverged = false;
  int checkEvery = 1000;   // iterations between two checks
  int burnin = -1;         // iterations before the first sample; -1: the default
  double maxRhat = 1.01;   // rank-normalised split R-hat at most this
  double minESS = 200;     // bulk effective sample size at least this
  double maxSpread = 0.1;  // per codon, the chains' P(omega > 1) at most this far apart
  // As given: the seed (unset: from the clock), the outputs, the threads and the checkpoints.
  int seed = 0;
  bool seedGiven = false;
  std::string outfile, datafile, threads, checkpoint, resume;
  // The summary at the end: its prefix as given (empty: the default).
  std::string summary;
  // The control file's text, read once: the run reads it from here.
  std::string controlText;
};

// Reads the options of a run (control file, then command line) as the run will, and checks
// those about chains: chains a whole number of 1 or more; stop "niter" or "converged";
// checkEvery and burnin whole numbers (1 or more, 0 or more); maxRhat a finite number above 1,
// minESS one of 1 or more, maxSpread one in (0, 1]; a stop rule needs chains > 1. Fatal, with
// status 13 and the option named, otherwise. Warnings of the reading are left to the run.
ChainPlan readChainPlan(int argc, char** argv, const char* controlFile);

// The seed of chain c (from 1): the run's seed for chain 1, and seed - 104729 (c - 1) for the
// others, brought back into the generator's range by adding 2^31 - 1 while below it. A seed of
// 0 counts as -1, as the generator takes it. 104729 is prime and no multiple of the heated
// chains' step, so a chain's heated chains never share a stream with another chain.
int chainSeed(int seed, int c);

// The name of chain c's output: the chain number before the extension of the file's name
// ("run/trace.txt" -> "run/trace_chain2.txt"; without an extension, at the end).
std::string chainFileName(const std::string& name, int c);

// The quantities the stop rule follows in every chain, in this order.
constexpr int kFollowed = 7;
extern const char* const kFollowedNames[kFollowed];

// What one chain keeps for the stop rule, from its own states after the burn-in: a sample of
// the followed quantities every `interval` iterations (the trace's thinning), thinned by two
// whenever kMaxSamples are kept so that the memory stays bounded, and per codon the count of
// samples at that interval with omega above 1.
struct ChainSamples {
  static constexpr std::size_t kMaxSamples = 4096;
  int interval = 1;
  int factor = 1;  // kept samples are `factor` sample intervals apart
  long long counted = 0;
  std::vector<std::array<double, kFollowed>> kept;
  std::vector<long long> above;
  // Adds the sample of the counted-th interval after the burn-in.
  void add(const std::array<double, kFollowed>& values, const std::vector<char>& aboveOne);
};

// The pooled diagnostics of the chains and the stop rule's decision.
struct ConvergenceCheck {
  int iteration = 0;
  double worstRhat = 0;  // largest R-hat of a followed quantity (NaN: too few samples)
  int worstRhatQuantity = -1;
  double worstESS = 0;  // smallest bulk ESS
  int worstESSQuantity = -1;
  double worstSpread = 0;  // largest spread of P(omega > 1) between the chains
  int worstSpreadCodon = -1;
  bool converged = false;
  // Iterations after the burn-in so far, and an estimate of how many more the slowest quantity
  // needs (0 when converged).
  long long sampled = 0;
  long long more = 0;
};

ConvergenceCheck checkConvergence(const std::vector<const ChainSamples*>& chains,
                                  const ChainPlan& plan, int iteration, int burnin);

// "after 12000 iterations: R-hat 1.004 (kappa), ESS 512 (mu), P(omega > 1) spread 0.06
// (codon 17)" and the like.
std::string checkText(const ConvergenceCheck& check);

// The prefix of the summary of a run whose outputs are `datafile` and `outfile`: `given` when
// not empty, otherwise the data file's name (or the trace's) without its extension and a
// final "_data" (or "_trace"): "out/hiv_data.txt" -> "out/hiv".
std::string summaryPrefix(const std::string& given, const std::string& datafile,
                          const std::string& outfile);

// Runs veltrane-summary --report on `runs` with the burn-in, the prefix and the verdict (the
// program beside this one, or the one of this build); its report goes to standard output.
// Returns its exit status, or -1 with a message when it cannot be started.
int runSummary(const std::vector<std::string>& runs, long long burnin, const std::string& prefix,
               const std::string& verdict, int converged);

// summary = PREFIX after a run of one chain: veltrane-summary --report on its data file (or
// trace) with the burn-in of its tuned iterations (a tenth of niter without tuning); the
// status of the run (0); a summary that cannot be made is a warning naming its command.
int summarizeOneChain(const Veltrane& run, const std::string& prefix);

// The driver: runs plan.chains chains of the run, each as a run of its own with its seed and
// outputs, side by side on the threads, checkpoints holding them all; returns the status.
// Every chain copies along the orderings of the first, given or drawn from its seed, so that
// the chains sample one posterior: chain c is the run of the options with chain c's seed,
// outputs and the first chain's orderings as `orders`.
int runChains(const ChainPlan& plan, int argc, char** argv, const char* controlFile);

// Text of the driver's part of a checkpoint (every chain's samples) and its reading back.
std::string samplesText(const std::vector<ChainSamples>& samples);
bool readSamplesText(const std::string& text, std::vector<ChainSamples>& samples);
