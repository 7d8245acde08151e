// The main object: settings, data, chain state, records and the operations that run a chain.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/containers.h"
#include "foundation/unset.h"
#include "foundation/version.h"
#include "likelihood/copying_hmm.h"
#include "model/codon_model.h"
#include "run/checkpoint.h"
#include "sampler/chain_state.h"
#include "sampler/move_record.h"
#include "sequence/ambiguous_codons.h"
#include "sampler/proposal_windows.h"
#include "sequence/dna.h"

class LikelihoodEngine;
class ModelBuilder;
class Random;
class Sampler;
class ThreadPool;
struct ChainMachinery;
struct HeatedThreads;
struct RunOptions;


// Everything the outputs read: settings, data, state, records.
class VeltraneBase {
 public:
  VeltraneBase();
  ~VeltraneBase();

  // The trace: the header line, and one row for the current `iteration` from `rec`.
  void record_labels(std::ostream& out, void (*separator)(std::ostream&));
  void record(std::ostream& out, const MoveRecord* rec, void (*separator)(std::ostream&));

  // Settings and bookkeeping.
  std::string veltraneVersion = "Veltrane" VELTRANE_VERSION;
  bool initialized = false;
  bool coutput = true;
  Random* random = nullptr;
  int niter = kUnsetInt;
  int thinning = kUnsetInt;
  std::string hapfile;
  std::string outfile;
  std::string datafile;
  std::vector<int> fields;
  // An outfile cleared for want of a valid thinning interval: created empty once set-up has
  // succeeded, as the trace of such a run has always been.
  std::string clearedOutfile;
  bool writeBinary = false;
  bool efficientLikelihood = true;
  int stickyDebugEval = 0;
  bool fastLikelihood = false;  // likelihood = fast: linear-space passes with rescaling
  int iteration = 0;
  StartRecord startRecord;
  MoveRecord moveRecord;  // the record the current iteration fills
  double memTime = 0;
  double compTime = 0;
  int threads = 1;  // threads the passes and the model builds run on

  std::string omegaModel;
  std::string rhoModel;
  double oBlockPrior = kUnsetDouble;
  double rBlockPrior = kUnsetDouble;
  double oBlockPriorRatio = 0;
  double rBlockPriorRatio = 0;
  Vector<double> prMOVE;  // move probabilities, indexed by move type
  int norders = kUnsetInt;
  // Proposal windows and tuning length as set; after the run, the windows the chain used.
  ProposalWindows windows;
  // True when the run uses windows other than the classic ones or tunes them.
  bool windowsChanged() const;

  int muPrior = 0, kaPrior = 0, omPrior = 0, rhPrior = 0, inPrior = 0;
  double muPriorParam[2] = {0, 0};
  double kaPriorParam[2] = {0, 0};
  double omPriorParam[2] = {0, 0};
  double rhPriorParam[2] = {0, 0};
  double inPriorParam[2] = {0, 0};

  // Data.
  DNA dna;
  int n = 0;
  int L = 0;
  int maxCodon = 61;
  Matrix<int> haplotype;   // n x L codon states
  Vector<char> indelSite;  // L flags
  Vector<double> pi;       // maxCodon entries
  Vector<double> sqrtPi;
  AmbiguousCodons ambiguousCodons;  // the sets of the codon states above 61
  bool ambiguousAsMissing = false;     // ambiguous = missing (written to the data file)
  bool terminalGapsAsMissing = false;  // terminalGaps = missing (written to the data file)

  // State and its machinery.
  ChainState chain;
  std::vector<std::unique_ptr<CodonModel>> models;  // the 2L codon models
  CopyingHmm hmm;

  // Current mu and kappa: those of the model of the first omega block.
  double currentMu() const;
  double currentKappa() const;
  // 4 * mu * the synonymous one-step mutation mass of the codon frequencies.
  double thetaS() const;
  // The record the current iteration fills.
  MoveRecord& currentRecord();

  // Long runs: where checkpoints go (empty: none) and how many minutes apart, the checkpoint
  // this run continues from (empty: a fresh run), and what identifies the run.
  std::string checkpointFile;
  double checkpointEvery = 5.0;
  std::string resumeFile;
  RunFingerprint fingerprint;
  bool seedFromClock = false;  // no seed was given: the generator took it from the clock

  // Heated chains: K, the heat step d (chain i at beta_i = 1 / (1 + i d)), the swap interval.
  int heatedChains = 1;
  double heat = 0.1;
  int swapEvery = 1;
  // With K > 1, after the run: by temperature, the moves and accepted moves of the chain there;
  // by adjacent pair (i, i + 1), the swaps proposed and accepted between them.
  std::vector<long long> movesAt, acceptedAt, swapsTried, swapsAccepted;
  // The state the outputs show: the cold chain's (`chain` unless a swap moved it elsewhere).
  const ChainState& coldChain() const { return cold_ != nullptr ? *cold_ : chain; }

 protected:
  const ChainState* cold_ = nullptr;
};

class Veltrane : public VeltraneBase {
 public:
  Veltrane();
  ~Veltrane();

  // Runs the chain and writes the outputs. Returns 0, or 128 + the signal number when SIGINT
  // or SIGTERM stopped the run early (its outputs then hold the iterations done).
  int run(int argc, char** argv, Random* rng, const char* controlFile);
  void initialize(int argc, char** argv, const char* controlFile, Random* rng);
  void propose_move();

  void forward(int start, int end) { hmm.forward(start, end); }
  void backward(int start, int end) { hmm.backward(start, end); }
  double logLikelihood(int site) { return hmm.logLikelihood(site); }

  // Phases 2 to 9 of initialize: defaults, registration and reading of every option; seed and
  // model choices; output-file checks; the alignment and its codon states; priors, block
  // settings, starting values, move probabilities, codon frequencies, likelihood mode,
  // orderings; the binary and console switches, trace fields and thinning. Leaves in `options`
  // what the starting state needs.
  void readAndCheckOptions(int argc, char** argv, const char* controlFile, RunOptions& options);

 private:
  void buildStartingState(const RunOptions& options);
  void fillStartRecord();
  // The whole state of `c` in the layout of the start record.
  void fillStateRecord(const ChainState& c, StartRecord& record) const;
  // The state a checkpoint holds, and its restoration into this run (models rebuilt, the
  // forward and backward arrays recomputed).
  CheckpointState captureState(int done) const;
  void restoreState(const CheckpointState& state);
  // The state, codon models and likelihood arrays of one chain; each chain wires its own.
  void buildChainState(const RunOptions& options, ChainState& state,
                       std::vector<std::unique_ptr<CodonModel>>& chainModels, Random& rng);
  void wireHmm(CopyingHmm& chainHmm, ChainState& state);
  void wireHmm(CopyingHmm& chainHmm, ChainState& state, ThreadPool* chainPool);
  // Heated chains: the chains 1 .. K-1 built beside chain 0, one iteration of every chain with
  // the swap that may follow, and the acceptance figures on the console.
  void buildHeatedChains(const RunOptions& options);
  void heatedIteration();
  void reportHeatedChains();

  std::unique_ptr<ThreadPool> pool_;
  // Fast likelihood: the codon pairs that meet at a site without and with an indel state, the
  // only cache entries a rebuilt model must empty.
  std::vector<int> meetingPairs61_, meetingPairs62_;
  std::unique_ptr<ModelBuilder> builder_;
  std::unique_ptr<LikelihoodEngine> engine_;
  std::unique_ptr<Sampler> sampler_;
  // Heated chains (K > 1): every chain's machinery (0: the members above), the machinery at
  // each temperature and the stream of the swap decisions.
  std::vector<std::unique_ptr<ChainMachinery>> machines_;
  std::vector<int> atTemperature_;
  std::unique_ptr<Random> swapRandom_;
  std::vector<double> swapBeta_, swapLogLik_;  // by temperature: beta and the log-likelihood there
  // Whether this iteration's swap changed the cold state, and that state for the data file.
  bool coldSwapped_ = false;
  StartRecord swapRecord_;
  // Heated chains side by side: the pool of the chain groups and each group's threads and
  // model builder (group 0 uses pool_ and builder_); null when the chains move one by one.
  std::unique_ptr<HeatedThreads> heatedThreads_;
  // One move of every chain, the chains side by side in their groups; messages in chain order.
  void moveChainsSideBySide();
};

// Writes one tab.
void write_tab(std::ostream& out);
