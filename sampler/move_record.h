// What one iteration did, and the starting state in the same leading layout.
#pragma once

#include <vector>

#include "foundation/move_types.h"

struct MoveRecord {
  int moveType = 0;
  bool accepted = false;
  double param0 = 0;
  double param1 = 0;
  double likelihood = 0;  // log-likelihood of the proposed state
  double alpha = 0;       // log Metropolis-Hastings ratio, not capped at 0
  // An inner-block insertion only: the values of the three blocks it makes, in order.
  double inserted[3] = {0, 0, 0};
};

// Whether a record of this type carries `inserted`.
inline bool carriesInsertedValues(int moveType) {
  return moveType == INSERT_OBLOCK || moveType == INSERT_RBLOCK;
}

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
