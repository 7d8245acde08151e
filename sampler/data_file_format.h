// The data file of a run, as its writer (the sampler's program) and its reader (the summary)
// both know it: the header of key lines, the '*' line that ends it, and the records after it.
//
//   key = value          one line per setting, in the order the writer writes them; a list
//   ...                  is written "a, b, c"
//   *
//   start record         the starting state (layout below)
//   record record ...    one move record per iteration; before the record of an iteration a
//                        swap record when a swap of heated chains changed the cold chain; the
//                        record of an inner-block insertion has kInsertedFields values more
//
// Every value of a record ends with a tab; reals are written with kRecordPrecision significant
// digits, integers and flags as integers (flags 0 or 1). A newer writer adds keys after the
// existing ones and only when they differ from the default, so that older files read as before.
#pragma once

#include <ostream>

#include "sampler/move_record.h"
#include "sampler/proposal_windows.h"

namespace datafile {

// ---- the header ------------------------------------------------------------------------

// Between a key and its value, and between the entries of a list.
constexpr char kKeySeparator[] = " = ";
constexpr char kListSeparator[] = ", ";
// The line that ends the header.
constexpr char kHeaderEnd[] = "*";

// Keys, in the order the writer writes them. The first line of every data file holds kVersion.
constexpr char kVersion[] = "veltraneVersion";
constexpr char kInitialized[] = "initialized";
constexpr char kConsoleOutput[] = "coutput";
constexpr char kAlignment[] = "hapfile";
constexpr char kEfficientLikelihood[] = "efficientLikelihood";
constexpr char kStickyDebugEval[] = "stickyDebugEval";
constexpr char kOmegaBlockPrior[] = "oBlockPrior";
constexpr char kOmegaBlockPriorRatio[] = "oBlockPriorRatio";
constexpr char kRhoBlockPrior[] = "rBlockPrior";
constexpr char kRhoBlockPriorRatio[] = "rBlockPriorRatio";
constexpr char kWriteBinary[] = "writeBinary";
constexpr char kMoveProbabilities[] = "prMOVE";  // a list, one entry per move type
constexpr char kOmegaModel[] = "omegaModel";     // "constant", "variable" or "independent"
constexpr char kRhoModel[] = "rhoModel";
constexpr char kMuPrior[] = "muPrior";  // prior codes (config/priors.h)
constexpr char kKappaPrior[] = "kaPrior";
constexpr char kOmegaPrior[] = "omPrior";
constexpr char kRhoPrior[] = "rhPrior";
constexpr char kIndelPrior[] = "inPrior";
constexpr char kMuPriorParam[] = "muPriorParam";  // a list of the prior's two parameters
constexpr char kKappaPriorParam[] = "kaPriorParam";
constexpr char kOmegaPriorParam[] = "omPriorParam";
constexpr char kRhoPriorParam[] = "rhPriorParam";
constexpr char kIndelPriorParam[] = "inPriorParam";
constexpr char kSequences[] = "n";
constexpr char kCodons[] = "L";
constexpr char kOrderings[] = "norders";
constexpr char kFrequencies[] = "pi";  // a list of maxCodon entries
constexpr char kIterations[] = "niter";
constexpr char kSeed[] = "seed";
constexpr char kCodonStates[] = "maxCodon";  // 61, or 62 with indels
constexpr char kMemoryTime[] = "memTime";
constexpr char kComputeTime[] = "compTime";
// Written only when not the default.
constexpr char kAmbiguous[] = "ambiguous";        // kMissing
constexpr char kTerminalGaps[] = "terminalGaps";  // kMissing
constexpr char kMissing[] = "missing";
// Written only when a proposal window was tuned or set: the tuning length, then the windows of
// the value moves in the order of kWindowedMoves (sampler/proposal_windows.h).
constexpr char kTune[] = "tune";
constexpr const char* kWindowKeys[] = {
    "muWindow",    "kappaWindow",   "omegaWindow",         "rhoWindow",
    "indelWindow", "muOmegaWindow", "muOmegaTaperedWindow"};
static_assert(sizeof(kWindowKeys) / sizeof(kWindowKeys[0]) ==
                  sizeof(kWindowedMoves) / sizeof(kWindowedMoves[0]),
              "one key per windowed move");
// Written only by a run of the fast likelihood: kFast. A file without it was computed exactly.
constexpr char kLikelihood[] = "likelihood";
constexpr char kExact[] = "exact";
constexpr char kFast[] = "fast";
// Written only by a run of heated chains: their number, the heat, the swap interval, and as
// lists the share of accepted swaps by adjacent pair and of accepted moves by temperature.
constexpr char kHeatedChains[] = "heatedChains";
constexpr char kHeat[] = "heat";
constexpr char kSwapEvery[] = "swapEvery";
constexpr char kSwapAcceptance[] = "swapAcceptance";
constexpr char kMoveAcceptance[] = "moveAcceptance";
// Written only by a run with omega sweeps: the iterations from one sweep to the next.
constexpr char kOmegaSweepEvery[] = "omegaSweepEvery";
// Written only by a run that learns them, last: the beta prior (a, b) of the block-start
// probability of omega and of rho, and the hyperprior (m0, v0, a0, b0) of a hierarchical
// value prior (omPrior and rhPrior then give the log-normal of the starting m and s).
constexpr char kOmegaBlockBeta[] = "oBlockBeta";
constexpr char kRhoBlockBeta[] = "rBlockBeta";
constexpr char kOmegaHierarchical[] = "omegaHierarchical";
constexpr char kRhoHierarchical[] = "rhoHierarchical";
// Written only by a run with omegaPrior = mixture, after those: its ten hyperparameters (m0, v0,
// a0, b0 of the class below 1 and of the class above, aw and bw; omPrior then gives the
// log-normal of the starting low class).
constexpr char kOmegaMixture[] = "omegaMixture";
// Written only by a chain of a run with a stop rule, after those: why and after how many iterations
// the run stopped ("converged after 12000 iterations", "niter reached, ... not converged").
constexpr char kStop[] = "stop";

// ---- the records -----------------------------------------------------------------------

constexpr int kRecordPrecision = 16;

// A move record: six values, their position in it.
constexpr int kMoveType = 0;        // integer: a MoveType, or kSwapRecord
constexpr int kMoveAccepted = 1;    // flag
constexpr int kMoveParam0 = 2;      // real (a position where the move has one)
constexpr int kMoveParam1 = 3;      // real
constexpr int kMoveLikelihood = 4;  // real: the log-likelihood of the proposed state
constexpr int kMoveAlpha = 5;       // real: the log Metropolis-Hastings ratio
constexpr int kMoveFields = 6;
// After them, in the record of an inner-block insertion (carriesInsertedValues): the values of
// its three blocks, reals.
constexpr int kInsertedFields = 3;

// A start record (and a swap record, in the same layout): these nine values, then nblocks omega
// block starts (integers), nblocks omega values, nrblocks rho block starts (integers) and
// nrblocks rho values.
constexpr int kStartType = 0;        // integer: MOVE_START, or kSwapRecord
constexpr int kStartAccepted = 1;    // flag, 1
constexpr int kStartLikelihood = 2;  // real
constexpr int kStartAlpha = 3;       // real
constexpr int kStartBlocks = 4;      // integer: nblocks
constexpr int kStartRhoBlocks = 5;   // integer: nrblocks
constexpr int kStartMu = 6;          // real
constexpr int kStartKappa = 7;       // real
constexpr int kStartPhi = 8;         // real
constexpr int kStartFields = 9;

// A reader takes the first kMoveFields values of a record before it knows whether a swap
// record (the start layout) follows: they must hold the type, the flag and the block counts.
static_assert(kMoveType == kStartType && kMoveAccepted == kStartAccepted, "one leading layout");
static_assert(kStartBlocks < kMoveFields && kStartRhoBlocks < kMoveFields &&
                  kStartLikelihood < kMoveFields,
              "the block counts of a swap record come within its first kMoveFields values");

// Writes one move record, in the order of the kMove... positions.
inline void writeMoveRecord(std::ostream& out, const MoveRecord& r) {
  out << r.moveType << '\t' << r.accepted << '\t' << r.param0 << '\t' << r.param1 << '\t'
      << r.likelihood << '\t' << r.alpha << '\t';
  if (carriesInsertedValues(r.moveType)) {
    for (double x : r.inserted) out << x << '\t';
  }
}

// Writes a start (or swap) record, in the order of the kStart... positions, then the block lists.
inline void writeStartRecord(std::ostream& out, const StartRecord& s) {
  out << s.moveType << '\t' << s.accepted << '\t' << s.likelihood << '\t' << s.alpha << '\t'
      << s.nblocks << '\t' << s.nrblocks << '\t' << s.mu << '\t' << s.kappa << '\t' << s.phi
      << '\t';
  for (int x : s.oBlockStart) out << x << '\t';
  for (double x : s.omega) out << x << '\t';
  for (int x : s.rBlockStart) out << x << '\t';
  for (double x : s.rho) out << x << '\t';
}

}  // namespace datafile
