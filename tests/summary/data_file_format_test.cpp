// The records as the sampler writes them read back field by field through the summary's reader:
// writer and reader share one layout.
#include "sampler/data_file_format.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "summary/data_file_reader.h"

namespace {

// Values with a short exact decimal form, so that 16 significant digits give them back exactly.
StartRecord startState(int type, double shift) {
  // The shift is added to every real value, so records made with shifts 0 and 1 differ in all of
  // them and a reader that returned the wrong record would be noticed. Block starts and counts
  // stay the same. The starts fit a run of four codons, the L set in the header below.
  StartRecord s;
  s.moveType = type;
  s.accepted = true;
  s.likelihood = -123.5 + shift;
  // These counts must agree with the lengths of the block vectors below.
  s.nblocks = 2;
  s.nrblocks = 1;
  s.mu = 0.25 + shift;
  s.kappa = 3.5 + shift;
  s.phi = 0.125 + shift;
  s.oBlockStart = {0, 2};
  s.omega = {0.5 + shift, 1.75 + shift};
  s.rBlockStart = {0};
  s.rho = {0.0625 + shift};
  return s;
}

// Leaves the inserted values at their defaults; the test fills them in for the one insertion.
MoveRecord move(int type, bool accepted, double p0, double p1, double likelihood, double alpha) {
  MoveRecord r;
  r.moveType = type;
  r.accepted = accepted;
  r.param0 = p0;
  r.param1 = p1;
  r.likelihood = likelihood;
  r.alpha = alpha;
  return r;
}

// Compares the state only, not moveType or accepted. In the test, a swap record is recognised by
// what next returns.
void expectSameState(const StartRecord& got, const StartRecord& want) {
  EXPECT_EQ(got.likelihood, want.likelihood);
  EXPECT_EQ(got.nblocks, want.nblocks);
  EXPECT_EQ(got.nrblocks, want.nrblocks);
  EXPECT_EQ(got.mu, want.mu);
  EXPECT_EQ(got.kappa, want.kappa);
  EXPECT_EQ(got.phi, want.phi);
  EXPECT_EQ(got.oBlockStart, want.oBlockStart);
  EXPECT_EQ(got.omega, want.omega);
  EXPECT_EQ(got.rBlockStart, want.rBlockStart);
  EXPECT_EQ(got.rho, want.rho);
}

void expectSameMove(const MoveRecord& got, const MoveRecord& want) {
  EXPECT_EQ(got.moveType, want.moveType);
  EXPECT_EQ(got.accepted, want.accepted);
  EXPECT_EQ(got.param0, want.param0);
  EXPECT_EQ(got.param1, want.param1);
  EXPECT_EQ(got.likelihood, want.likelihood);
  EXPECT_EQ(got.alpha, want.alpha);
  // Checked for every kind of move, so a plain move must read back with the defaults in place.
  for (int e = 0; e < 3; ++e) EXPECT_EQ(got.inserted[e], want.inserted[e]);
}

}  // namespace

TEST(DataFileFormat, RecordsOfTheWriterReadBackFieldByField) {
  const StartRecord start = startState(MOVE_START, 0);
  const MoveRecord split = move(SPLIT_OBLOCK, true, 2, 0.375, -120.25, 1.5);
  const StartRecord swapped = startState(kSwapRecord, 1);
  const MoveRecord mu = move(CHANGE_MU, false, 0.75, 0, -119.5, -2.25);
  MoveRecord inner = move(INSERT_RBLOCK, true, 1, 2, -118.75, 0.5);
  inner.inserted[0] = 0.125;
  inner.inserted[1] = 8.5;
  inner.inserted[2] = 0.25;
  std::stringstream out;
  out.precision(datafile::kRecordPrecision);
  datafile::writeStartRecord(out, start);
  datafile::writeMoveRecord(out, split);
  datafile::writeStartRecord(out, swapped);
  datafile::writeMoveRecord(out, mu);
  datafile::writeMoveRecord(out, inner);  // three values more

  // The stream holds records without a header, so the reader is told by hand what it needs. The
  // last iteration is 3 because three moves were written; the swap is not counted.
  RunHeader header;
  header.path = "run.txt";
  header.L = 4;
  header.omegaModel = "variable";
  header.rhoModel = "variable";
  header.lastIteration = 3;
  std::istringstream in(out.str());
  DataRecords records(in, header);
  std::string why;
  StartRecord got;
  // The start record comes first in the stream and has to be read before the moves.
  ASSERT_TRUE(records.readStart(&got, &why)) << why;
  expectSameState(got, start);

  using Next = DataRecords::Next;
  MoveRecord r;
  StartRecord swap;
  ASSERT_EQ(records.next(0, &r, &swap, &why), Next::Move) << why;
  expectSameMove(r, split);
  // A swap does not use up an iteration, so 1 is passed again for the move that follows it.
  ASSERT_EQ(records.next(1, &r, &swap, &why), Next::Swap) << why;
  expectSameState(swap, swapped);
  ASSERT_EQ(records.next(1, &r, &swap, &why), Next::Move) << why;
  expectSameMove(r, mu);
  ASSERT_EQ(records.next(2, &r, &swap, &why), Next::Move) << why;
  expectSameMove(r, inner);
  // Three moves are done, which is the header's last iteration, so the reader reports the end.
  EXPECT_EQ(records.next(3, &r, &swap, &why), Next::End) << why;
}
