// Reading one run of the sampler: a data file (rebuilt iteration by iteration) or a trace
// file (states read from its per-site and per-interval columns).
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "summary/chain_samples.h"

enum class RunKind { DataFile, Trace };

// Which columns of a trace hold what; -1 for a column the trace lacks.
struct TraceLayout {
  TraceLayout() { scalarColumn.fill(-1); }
  int columns = 0;  // including the leading "iter"
  std::array<int, kScalars> scalarColumn;
  int acceptedColumn = -1;
  std::vector<int> omegaColumn;  // per site (one shared column under a constant model)
  std::vector<int> rhoColumn;    // per interval
  // Per-site and per-interval block-start flags (blockStarts false when the trace lacks
  // them; a constant model's one block needs no column).
  bool blockStarts = false;
  std::vector<int> omegaStartColumn;
  std::vector<int> rhoStartColumn;
};

// What a first look at a run finds: its kind, the alignment it describes and its length.
struct RunHeader {
  std::string path;
  RunKind kind = RunKind::DataFile;
  int L = 0;
  // Known for data files only: sequences, FASTA name, codon frequencies, codon states.
  int n = 0;
  std::string fasta;
  std::vector<double> pi;
  int maxCodon = 0;
  std::string omegaModel;  // data files: "constant", "variable" or "independent"; else empty
  std::string rhoModel;
  long long lastIteration = 0;  // niter, or the iteration of the last trace row
  // Data files only: the omega prior (code and its two parameters) and the number of
  // iterations during which the proposal windows were tuned (0: none).
  int omegaPrior = 0;
  double omegaPriorParam[2] = {0, 0};
  long long tunedIterations = 0;
  // Data files only: how the run computed its likelihood, "exact" or "fast" (files of exact
  // runs carry no likelihood line).
  std::string likelihood = "exact";
  // Iteration of every state available (data files: 0 .. niter, kept implicit).
  std::vector<long long> rowIteration;
  TraceLayout layout;
  // Data files: every key line of the header, by key.
  std::map<std::string, std::string> keys;
  // A trace whose last row has no line end (a killed run, a full disk) is read up to the row
  // before it; this says so, for the caller to show as a warning. Empty otherwise.
  std::string warning;
};

// The largest number of codons or sequences a run header may state.
constexpr long long kMaxRunSize = 100000000;

// Which states of a chain are kept: the k-th state available (the start counts as 0; a data
// file has one per iteration, a trace one per row) at iteration t is kept when t >= burnin
// and k is a multiple of thin.
struct Selection {
  long long burnin = 0;
  long long thin = 1;
};

// Reads the header of a data file or the header line of a trace, and for a trace the
// iteration of every row. False with a message when the file is unreadable, of another
// format, or malformed.
bool probeRun(const std::string& path, RunHeader* header, std::string* why);

// Number of states at iteration >= burnin.
long long statesFrom(const RunHeader& header, long long burnin);

// Reads the kept states of the run into `samples`. False with a message for a truncated or
// malformed run, or a record that does not fit the chain.
bool readRun(const RunHeader& header, const Selection& selection, ChainSamples* samples,
             std::string* why);

// Checks that all runs are of one alignment (n, L, codon frequencies and FASTA file where
// known); false with a message naming the first two runs that differ. FASTA names that name
// the same file agree. With `warnings`, names of different files are a warning there when
// n, L and pi agree; without, they are a difference.
bool sameAlignment(const std::vector<RunHeader>& runs, std::string* why,
                   std::vector<std::string>* warnings = nullptr);
