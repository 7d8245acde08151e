// What one iteration did, and the starting state in the same leading layout.
#pragma once

#include <vector>

enum MoveType {
  MOVE_NONE = 0,
  MOVE_START = 1,
  CHANGE_OBLOCK = 2,
  EXTEND_OBLOCK = 3,
  SPLIT_OBLOCK = 4,
  MERGE_OBLOCK = 5,
  CHANGE_MU = 6,
  CHANGE_KAPPA = 7,
  CHANGE_RBLOCK = 8,
  EXTEND_RBLOCK = 9,
  SPLIT_RBLOCK = 10,
  MERGE_RBLOCK = 11,
  CHANGE_INDEL = 12,
  CHANGE_ORDER = 13,
  CHANGE_MU_OMEGA = 14,          // mu times c, every block's omega divided by c
  CHANGE_MU_OMEGA_TAPERED = 15,  // the same, the omega step tapering off at the prior's bounds
  kMoveTypes = 16
};

// The move types whose records only the newer program writes; a run that proposes none of them
// writes 14 move probabilities, as before.
constexpr int kClassicMoveTypes = 14;

// The record type of a swap of heated chains that changed the cold chain's state: the whole new
// state in the layout of the start record, before the record of the move that follows it. No
// move type: it has no move probability.
constexpr int kSwapRecord = 16;

struct MoveRecord {
  int moveType = 0;
  bool accepted = false;
  double param0 = 0;
  double param1 = 0;
  double likelihood = 0;  // log-likelihood of the proposed state
  double alpha = 0;       // log Metropolis-Hastings ratio, not capped at 0
};

// The starting state; a MoveRecord first, so the trace can print it as an ordinary row.
struct StartRecord : MoveRecord {
  int nblocks = 0;
  int nrblocks = 0;
  double mu = 0;
  double kappa = 0;
  double phi = 0;
  std::vector<int> oBlockStart;
  std::vector<int> rBlockStart;
  std::vector<double> omega;
  std::vector<double> rho;
};
