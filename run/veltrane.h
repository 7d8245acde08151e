// The main object: a composition root of the run settings, the priors, the alignment and the
// records, beside the machinery (chain state, codon models, likelihood), and the operations
// that run a chain.
#pragma once

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers.h"
#include "foundation/unset.h"
#include "foundation/version.h"
#include "likelihood/copying_hmm.h"
#include "model/codon_model.h"
#include "run/checkpoint.h"
#include "run/run_settings.h"
#include "sampler/chain_state.h"
#include "sampler/move_record.h"
#include "sampler/proposal_windows.h"
#include "sequence/ambiguous_codons.h"
#include "sequence/dna.h"

class ModelBuilder;
class Progress;
class Random;
class Sampler;
class ThreadPool;
class TraceWriter;
struct ChainMachinery;
struct HeatedThreads;
struct RunOptions;
struct RunOutputs;

// What a chain of a run of several independent chains takes from the run instead of its
// options: its seed, its outputs' names and its share of the threads.
struct ChainRole {
  int index = 0;  // from 0
  int seed = -1;
  std::string outfile, datafile;  // empty: none
  int threads = 1;
  // The orderings, norders x n row by row: those of the first chain, so that every chain's
  // likelihood is one function (empty: the options'; the first chain draws them when the
  // options give none).
  std::vector<int> orders;
};

// Everything the outputs read: the parts and the state.
class VeltraneBase {
 public:
  VeltraneBase();
  ~VeltraneBase();

  std::string veltraneVersion = "Veltrane" VELTRANE_VERSION;
  bool initialized = false;
  Random* random = nullptr;

  // The parts: what the options set, what the alignment gives, what the run records.
  RunSettings settings;
  RunPriors priors;
  Alignment alignment;
  RunRecords records;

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
  void announceTunedWindows() const;

  // The pieces of run(), for a driver of several chains. claimOutputs() locks the outputs and,
  // with `resumed`, checks that what they hold is what the checkpoint refers to (fatal
  // otherwise, every file left as it was); openOutputs() claims them unless done, then starts
  // the outputs (the trace's labels and first row, the data file's start), or continues them at
  // the state of `resumed`; advance() makes the moves of one iteration, or of one segment of heated
  // chains, writes their outputs, shows the progress with `progress` unless null and returns
  // the iterations done; checkpointNow() flushes the outputs and returns the state with their
  // lengths; closeTrace() ends the trace and fixes the minutes of the run; finishOutputs()
  // writes the data file with `niterShown` on its niter line.
  void claimOutputs(const CheckpointState* resumed);
  void openOutputs(const CheckpointState* resumed);
  int advance(Progress* progress);
  CheckpointState checkpointNow();
  void closeTrace();
  void finishOutputs(int niterShown, bool keepRecords);
  bool resumedRun() const;
  // A chain of a run of several: set before initialize(). Its set-up takes the role's seed,
  // outputs and threads; its resume message is the driver's (`resumeName` names the file).
  void setChainRole(const ChainRole& role, const std::string& resumeName);
  // The control file's text as already read (null: read the file).
  void setControlText(const std::string* text) { controlText_ = text; }
  // Heated segments end at `end` at the latest (the end of a driver's stretch).
  void setStretchEnd(int end) { stretchEnd_ = end; }
  // Where the messages of the moves go (the tuned windows): standard output unless set.
  void setConsole(std::ostream* console) { console_ = console; }
  // Whether the omega of codon `site` in the state the outputs show is above 1.
  bool omegaAboveOne(int site) const;
  // Heated chains: the acceptance figures on the console.
  void reportHeatedChains();

  void forward(int start, int end) { hmm.forward(start, end); }
  void backward(int start, int end) { hmm.backward(start, end); }
  double logLikelihood(int site) { return hmm.logLikelihood(site); }

  // Phases 2 to 9 of initialize: defaults, registration and reading of every option; seed and
  // model choices; output-file checks; the alignment and its codon states; priors, block
  // settings, starting values, move probabilities, codon frequencies, likelihood mode,
  // orderings; the binary and console switches, trace fields and thinning. Leaves in `options`
  // what the starting state needs.
  void readAndCheckOptions(int argc, char** argv, const char* controlFile, RunOptions& options);

  // What every chain's sampler reads, for samplers built on `chain` beside the program's own.
  const SamplerSettings& chainSettings() const { return samplerSettings_; }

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
  // The swap that may begin iteration records.iteration (every swapEvery-th).
  void heatedSwap();
  // Whether the chains move a segment at a time: side by side, with swaps further apart than
  // one iteration. The end of the segment that begins at `start`: the next swap, the end of
  // tuning or of the run, at most kMaxSegment iterations on.
  bool heatedSegments() const;
  int segmentEnd(int start) const;
  // The swap and the moves of every chain from records.iteration up to `end`; the cold chain's
  // records, its trace rows (formatted with `rows` unless null) and every chain's messages are
  // kept for the main thread to write.
  void moveHeatedSegment(int end, const TraceWriter* rows);

  std::unique_ptr<RunOutputs> outputs_;
  bool hasRole_ = false;
  ChainRole role_;
  std::string resumeName_;
  const std::string* controlText_ = nullptr;
  int stretchEnd_ = 2147483647;
  std::ostream* console_ = &std::cout;

  // What every chain's sampler and starting state read, built once from the parts.
  SamplerSettings samplerSettings_;
  std::unique_ptr<ThreadPool> pool_;
  // Fast likelihood: the codon pairs that meet at a site without and with an indel state, the
  // only cache entries a rebuilt model must empty.
  std::vector<int> meetingPairs61_, meetingPairs62_;
  std::unique_ptr<ModelBuilder> builder_;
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
