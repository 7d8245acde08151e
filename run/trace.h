// The text trace: a header line of field labels and one row of values per recorded iteration.
#pragma once

#include <ostream>
#include <vector>

struct ChainState;
struct MoveRecord;

// Which learned priors add their columns after the fields.
struct LearnedColumns {
  bool oBlockP = false;
  bool omegaHyper = false;  // omegaM and omegaS
  bool rBlockP = false;
  bool rhoHyper = false;      // rhoM and rhoS
  bool omegaMixture = false;  // omegaMLo, omegaSLo, omegaMHi, omegaSHi, omegaW
};

class TraceWriter {
 public:
  // The columns `fields` (codes of foundation/trace_layout.h) of an alignment of L codons;
  // thetaS is computed from the codon frequencies `pi`, which must outlive the writer. Then the
  // columns of the learned priors `learned`, in the order oBlockP, omegaM, omegaS, rBlockP,
  // rhoM, rhoS, then the omega mixture's five.
  TraceWriter(std::vector<int> fields, int L, const double* pi, LearnedColumns learned = {});

  // "iter", then the label of each field, tab-separated.
  void writeLabels(std::ostream& out) const;
  // `shown` (the iteration number of the row), then each field of `state` and `record`.
  // Fatal "VeltraneBase::record(): write fail" when the stream fails.
  void writeRow(std::ostream& out, int shown, const ChainState& state,
                const MoveRecord& record) const;

 private:
  std::vector<int> fields_;
  int L_;
  const double* pi_;
  LearnedColumns learned_;
};
