// The text trace: a header line of field labels and one row of values per recorded iteration.
#pragma once

#include <ostream>
#include <vector>

struct ChainState;
struct MoveRecord;

class TraceWriter {
 public:
  // The columns `fields` (codes of foundation/trace_layout.h) of an alignment of L codons;
  // thetaS is computed from the codon frequencies `pi`, which must outlive the writer.
  TraceWriter(std::vector<int> fields, int L, const double* pi);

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
};
