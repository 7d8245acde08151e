// The Metropolis-Hastings coin and the writing of one iteration's record.
#pragma once

#include <cmath>

#include "foundation/random.h"
#include "sampler/move_record.h"

// When the acceptance deviate is drawn: the block moves always draw it, the moves of mu,
// kappa, the indel rate and the orderings only when alpha < 0.
enum class Coin { AlwaysDraw, DrawOnlyIfNegative };

// Accepts when alpha >= 0 or ln U <= alpha. A NaN alpha is rejected.
inline bool accept(double alpha, Random& random, Coin coin) {
  if (coin == Coin::DrawOnlyIfNegative && alpha >= 0) return true;
  const double u = random.uniform();
  return alpha >= 0 || std::log(u) <= alpha;
}

// Fills a MoveRecord for one move: the move type is written when the writer is made, the
// outcome by finish(); what lies between keeps its earlier content unless written.
class RecordWriter {
 public:
  RecordWriter(MoveRecord& record, int moveType) : record_(record) { record_.moveType = moveType; }
  void params(double param0, double param1) {
    record_.param0 = param0;
    record_.param1 = param1;
  }
  void param0(double value) { record_.param0 = value; }
  void param1(double value) { record_.param1 = value; }
  void likelihood(double value) { record_.likelihood = value; }
  // An inner-block insertion's three values (0 while none is proposed).
  void inserted(double first, double middle, double last) {
    record_.inserted[0] = first;
    record_.inserted[1] = middle;
    record_.inserted[2] = last;
  }
  void alpha(double value) { record_.alpha = value; }
  // Writes the outcome and returns it.
  bool finish(bool accepted) {
    record_.accepted = accepted;
    return accepted;
  }

 private:
  MoveRecord& record_;
};
