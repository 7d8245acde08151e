// Checkpoints of a run: the complete state it needs to continue exactly (the generator, the
// chain, the iteration count and the lengths and checksums of the outputs), written
// atomically, and read back only when it belongs to the run at hand.
//
// The file is text. Line 1 names the format and its version, line 2 the fingerprints of the
// run's settings and alignment; then sections, each opened by a line "[name]" and made of lines
// "key value...", in a fixed order; then the checksums of the outputs (a line that checkpoints
// of earlier versions of the program lack, and are read without); the last line is the
// checksum of everything before it. Reals are written in hexadecimal floating point, so every
// bit comes back. A new piece of state is a new section (or new keys at the end of one) and a
// new format version: the reader refuses versions it does not know rather than guess.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/content_hash.h"
#include "foundation/random.h"
#include "sampler/move_record.h"
#include "sampler/proposal_windows.h"

// Format 3 adds the [heated] sections of a run with heated chains; a run of one chain writes
// format 2, which it fills completely, and both are read.
constexpr int kCheckpointFormat = 3;
constexpr int kOneChainCheckpointFormat = 2;

// What identifies a run: its settings as given (every option that changes the chain or its
// outputs) and the bytes of its alignment.
// `perSetting` names each setting with a fingerprint of its own ("key=hex ..."), so that a
// refused checkpoint can say which setting differs.
struct RunFingerprint {
  std::uint64_t settings = 0;
  std::uint64_t alignment = 0;
  std::string perSetting;
};

// How many learned values a chain's checkpoint holds: those of the block-start and
// hierarchical priors, then the omega mixture's five when it is learned.
constexpr int kLearnedValues = 6;
constexpr int kLearnedValuesWithMixture = 11;

// One omega or rho slot: links as slot numbers (-1 for none), the value as a model number
// (omega) or a real (rho).
struct SlotState {
  int start = -1;
  int end = -1;
  int prev = -1;
  int next = -1;
  int model = -1;
  double rho = 0;
};

// One codon model: the parameters it was last built with; `built` false for a model never
// built, which keeps its zero matrix.
struct ModelState {
  bool built = false;
  double mu = 0;
  double kappa = 0;
  double omega = 0;
};

struct CheckpointState {
  // [run]
  int n = 0;
  int L = 0;
  int norders = 0;
  int niter = 0;
  int iteration = 0;  // iterations done
  // [random]
  RandomState random;
  // [chain]
  int nblocks = 0;
  int nrblocks = 0;
  double phi = 0;
  double currentLikelihood = 0;
  int firstStaleAlpha = 0;
  int lastStaleBeta = 0;
  std::vector<SlotState> omegaSlots;  // L
  std::vector<int> omegaBlockOf;      // L slot numbers
  std::vector<SlotState> rhoSlots;    // L - 1
  std::vector<int> rhoBlockOf;        // L - 1 slot numbers
  std::vector<int> spareModels;       // L model numbers
  std::vector<ModelState> models;     // 2L
  std::vector<int> orderings;         // norders x n, row by row
  // The learned priors' values (oBlockP, rBlockP, omegaM, omegaS, rhoM, rhoS, then, with an
  // omega mixture, its m_lo, s_lo, m_hi, s_hi, w), written only by a run that learns priors.
  bool hasLearned = false;
  int learnedCount = kLearnedValues;  // kLearnedValuesWithMixture with the mixture's values
  double learned[kLearnedValuesWithMixture] = {};
  // [outputs]
  std::int64_t traceBytes = -1;    // -1 without a trace
  std::int64_t recordsBytes = -1;  // -1 without a data file
  double memTime = 0;
  double compTime = 0;  // minutes of chain so far
  MoveRecord record;    // the last iteration's record, which the next one reuses
  // The contentHash() of the first traceBytes bytes of the trace and the first recordsBytes
  // bytes of the records, on the checkpoint's last line ("outputChecksums TRACE RECORDS", "-"
  // for an output the run does not write). A checkpoint written before that line has none.
  bool hasOutputChecksums = false;
  std::uint64_t traceChecksum = 0;
  std::uint64_t recordsChecksum = 0;
  // [windows]
  ProposalWindows windows;  // the proposal windows and how far their tuning has gone
  // [heated] (format 3, heatedChains > 1 only): the chains, the chain at each temperature, by
  // temperature the moves and accepted moves, by adjacent pair the swaps tried and accepted,
  // every chain's last record; then [swapRandom], the stream of the swap decisions, and for
  // each chain 1 .. K-1 its [chainRandom], [heatedChain] and [chainWindows] (in `chains`, whose
  // members random, the chain's members and windows are the ones used). Chain 0 is the one above.
  int heatedChains = 1;
  std::vector<int> atTemperature;
  std::vector<long long> movesAt, acceptedAt, swapsTried, swapsAccepted;
  std::vector<MoveRecord> chainRecords;
  RandomState swapRandom;
  std::vector<CheckpointState> chains;
};

// Writes `state` to `path` atomically: to path + ".part", flushed to the disk, then renamed.
// Fatal "Veltrane::checkpoint(): cannot write checkpoint PATH (reason)" on any failure, the
// previous checkpoint left as it was.
void writeCheckpoint(const std::string& path, const RunFingerprint& fingerprint,
                     const CheckpointState& state);

// Reads the checkpoint at `path`. Fatal, with a message saying why, when it cannot be read, is
// no checkpoint, has another format version, is damaged or truncated (checksum), belongs to
// another run (fingerprint, sizes) or holds a state that is not consistent.
// `heatedChains`: the run's K; a checkpoint of another K is refused.
CheckpointState readCheckpoint(const std::string& path, const RunFingerprint& fingerprint, int n,
                               int L, int norders, int niter, int heatedChains = 1);

// A run of several independent chains keeps them in one checkpoint: a line naming the format,
// "chains N", then for each chain "chain BYTES" and that chain's checkpoint as above (of
// BYTES bytes, with its own checksum), then "driver BYTES" and the driver's own state as text,
// and the checksum of the whole. Written atomically; read with the checks of each chain's
// checkpoint, and fatal when the file holds another number of chains or chains at different
// iterations.
void writeChainsCheckpoint(const std::string& path, const RunFingerprint& fingerprint,
                           const std::vector<CheckpointState>& chains, const std::string& driver);
std::vector<CheckpointState> readChainsCheckpoint(const std::string& path,
                                                  const RunFingerprint& fingerprint, int chains,
                                                  int n, int L, int norders, int niter,
                                                  int heatedChains, std::string* driver);
