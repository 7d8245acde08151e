// The checkpoint file: a state comes back exactly, heated chains' included, and a file whose
// checksum holds but whose content cannot be a state of the run is refused before anything uses it.
#include "run/checkpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "tests/run/e2e_support.h"
#include "tests/support/fatal_capture.h"

namespace {

// Writes hand-made states to a checkpoint file, reads them back and compares them exactly, then
// damages the text and expects the reader to refuse it with one particular message. The states
// come from sampleState and heatedState, and a damaged text from edited, which renews the checksum
// so that the refusal must come from the check of the content. Each write and read passes the same
// fingerprint kRun, so a mismatch of runs never hides the check under test. The texts the cases
// look for, such as "omegaSlot 1 3", are spelled from the numbers in sampleState: changing a value
// there means changing the cases too.
const RunFingerprint kRun{0x0123456789abcdefull, 0xfedcba9876543210ull, ""};

// A consistent state of a run with n = 3, L = 4, 2 orderings: omega blocks {0}, {1, 2, 3}; rho
// blocks {0, 1}, {2}; values whose bits only hexadecimal reals keep.
CheckpointState sampleState() {
  CheckpointState s;
  s.n = 3;
  s.L = 4;
  s.norders = 2;
  s.niter = 1000;
  s.iteration = 417;
  s.random.state1 = 12345;
  // The generator's fields all get different values, so two fields swapped by the writer or the
  // reader would show.
  s.random.state2 = 67890;
  s.random.last = 424242;
  for (int j = 0; j < RandomState::kTableSize; ++j) s.random.table[j] = 1000 + 7 * j;
  s.random.seed = -77;
  // Beyond 32 bits, as traceBytes is below: a narrower integer on the way would change it.
  s.random.draws = 9876543210LL;
  s.random.spareNormal = -0.1234567890123456789;
  s.random.spareNormalValid = true;
  s.nblocks = 2;
  s.nrblocks = 2;
  // In double this sum is 0.30000000000000004 and not 0.3, so a text form that rounds to a few
  // digits fails the comparison.
  s.phi = 0.1 + 0.2;
  s.currentLikelihood = -1234.5678901234567;
  s.firstStaleAlpha = -1;
  s.lastStaleBeta = 4;
  // A slot is start, end, previous, next, model, rho. Slots 0 and 1 are the chain of blocks in
  // use, 0 -> 1. Slots 2 and 3 are linked to nothing, yet hold models 1 and 3. Slot 3 keeps the
  // range 2 to 2, so a site map that names it for site 2 looks right by the range alone; one of
  // the refused cases relies on that.
  s.omegaSlots = {
      {0, 0, -1, 1, 2, 0}, {1, 3, 0, -1, 5, 0}, {-1, -1, -1, -1, 1, 0}, {2, 2, -1, -1, 3, 0}};
  s.omegaBlockOf = {0, 1, 1, 1};
  // There are L - 1 = 3 slots here, and the second block lives in slot 2 while slot 1 is unused:
  // the links give the order of the blocks, not the slot numbers. Hence rhoBlockOf is 0 0 2.
  s.rhoSlots = {
      {0, 1, -1, 2, -1, std::sqrt(2.0)}, {-1, -1, -1, -1, -1, 0.5}, {2, 2, 0, -1, -1, 1e-300}};
  s.rhoBlockOf = {0, 0, 2};
  // With the models 2, 5, 1 and 3 of the omega slots these make up 0 to 7, each of the 2L = 8
  // models held exactly once.
  s.spareModels = {0, 4, 6, 7};
  for (int i = 0; i < 8; ++i) s.models.push_back({i != 1, 0.01 * i, 2.0 + i / 3.0, std::exp(-i)});
  // Two orderings of three sequences end to end: 0 1 2, then 2 0 1.
  s.orderings = {0, 1, 2, 2, 0, 1};
  s.traceBytes = 123456789012LL;
  // Stands for a records file that the run does not write; its checksum then appears as "-" in the
  // outputChecksums line.
  s.recordsBytes = -1;
  s.hasOutputChecksums = true;
  s.traceChecksum = 0xfedcba9876543210ull;
  s.memTime = 0.25;
  s.compTime = 1.0 / 3.0;
  s.record.moveType = 9;
  s.record.accepted = true;
  s.record.param0 = 3;
  s.record.param1 = -2;
  s.record.likelihood = -1234.5;
  s.record.alpha = -std::numeric_limits<double>::max();
  return s;
}

std::string readText(const std::string& path) {
  // Binary mode hands over the bytes as they are on disk, which the checksum has to match.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the first `from` by `to` and puts a valid checksum on the result.
std::string edited(const std::string& text, const std::string& from, const std::string& to) {
  // The checksum line is the last one and covers all the text before it, so it is cut off here and
  // made anew below.
  std::string body = text.substr(0, text.rfind("checksum "));
  const std::size_t at = body.find(from);
  // A `from` that is absent is reported with its text here; the replace after it then throws
  // std::out_of_range and ends the test.
  EXPECT_NE(at, std::string::npos) << from;
  body.replace(at, from.size(), to);
  char sum[24];
  // Padded to 16 hexadecimal digits, so a hash with leading zeros keeps its full width.
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(contentHash(body)));
  return body + "checksum " + sum + "\n";
}

TEST(Checkpoint, AStateComesBackBitForBit) {
  ScratchDir dir;
  const std::string path = dir.file("run.ckp");
  const CheckpointState s = sampleState();
  writeCheckpoint(path, kRun, s);
  // No partly written file may stay beside the finished one.
  EXPECT_FALSE(dir.exists("run.ckp.part"));
  // The numbers are n, L, the number of orderings and niter, which the reader holds against the
  // file. The number of heated chains is left out, as for a run of one chain.
  const CheckpointState r = readCheckpoint(path, kRun, 3, 4, 2, 1000);
  EXPECT_EQ(r.iteration, 417);
  EXPECT_EQ(r.random.state1, s.random.state1);
  EXPECT_EQ(r.random.state2, s.random.state2);
  EXPECT_EQ(r.random.last, s.random.last);
  for (int j = 0; j < RandomState::kTableSize; ++j) EXPECT_EQ(r.random.table[j], s.random.table[j]);
  EXPECT_EQ(r.random.seed, -77);
  EXPECT_EQ(r.random.draws, 9876543210LL);
  // EXPECT_EQ compares doubles with ==, without a tolerance, so a change in the last bit fails.
  EXPECT_EQ(r.random.spareNormal, s.random.spareNormal);
  EXPECT_TRUE(r.random.spareNormalValid);
  EXPECT_EQ(r.phi, s.phi);
  EXPECT_EQ(r.currentLikelihood, s.currentLikelihood);
  EXPECT_EQ(r.firstStaleAlpha, -1);
  EXPECT_EQ(r.lastStaleBeta, 4);
  // ASSERT ends the test on a wrong size, before the loop indexes past the end.
  ASSERT_EQ(r.omegaSlots.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.omegaSlots[i].start, s.omegaSlots[i].start);
    EXPECT_EQ(r.omegaSlots[i].end, s.omegaSlots[i].end);
    EXPECT_EQ(r.omegaSlots[i].prev, s.omegaSlots[i].prev);
    EXPECT_EQ(r.omegaSlots[i].next, s.omegaSlots[i].next);
    EXPECT_EQ(r.omegaSlots[i].model, s.omegaSlots[i].model);
  }
  ASSERT_EQ(r.rhoSlots.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.rhoSlots[i].rho, s.rhoSlots[i].rho);
  EXPECT_EQ(r.rhoBlockOf, s.rhoBlockOf);
  EXPECT_EQ(r.spareModels, s.spareModels);
  ASSERT_EQ(r.models.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r.models[i].built, s.models[i].built);
    EXPECT_EQ(r.models[i].mu, s.models[i].mu);
    EXPECT_EQ(r.models[i].kappa, s.models[i].kappa);
    EXPECT_EQ(r.models[i].omega, s.models[i].omega);
  }
  EXPECT_EQ(r.orderings, s.orderings);
  EXPECT_EQ(r.traceBytes, s.traceBytes);
  EXPECT_EQ(r.recordsBytes, -1);
  EXPECT_TRUE(r.hasOutputChecksums);
  EXPECT_EQ(r.traceChecksum, s.traceChecksum);
  EXPECT_EQ(r.compTime, s.compTime);
  EXPECT_EQ(r.record.moveType, 9);
  EXPECT_TRUE(r.record.accepted);
  EXPECT_EQ(r.record.alpha, s.record.alpha);

  // A checkpoint of a program that wrote no checksums of the outputs reads without them.
  const std::string line = "outputChecksums fedcba9876543210 -\n";
  dir.write("run.ckp", edited(readText(path), line, ""));
  const CheckpointState old = readCheckpoint(path, kRun, 3, 4, 2, 1000);
  EXPECT_FALSE(old.hasOutputChecksums);
  EXPECT_EQ(old.traceBytes, s.traceBytes);
}

TEST(Checkpoint, ContentThatCannotBeAStateOfTheRunIsRefused) {
  ScratchDir dir;
  const std::string path = dir.file("run.ckp");
  writeCheckpoint(path, kRun, sampleState());
  const std::string good = readText(path);
  const std::string origin = "ERROR: Veltrane::resume(): checkpoint " + path + " ";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Each case changes one thing. Ending block 1 at site 2 leaves site 3 in no block; spare model 2
  // is already held by slot 0; model 8 is one past 0 to 7; rho link 3 is one past slots 0 to 2;
  // iteration 1001 exceeds niter = 1000. Keys are read in a fixed order, so without draws the
  // reader meets spareNormal in its place.
  const std::vector<Case> cases = {
      {"a block that does not end where the next starts",
       edited(good, "omegaSlot 1 3", "omegaSlot 1 2"),
       origin + "is damaged (omega blocks inconsistent)\n"},
      {"a site map that points elsewhere",
       edited(good, "omegaBlockOf 0 1 1 1", "omegaBlockOf 0 1 3 1"),
       origin + "is damaged (omega blocks inconsistent)\n"},
      {"a model held by a block and a spare", edited(good, "spareModels 0 4", "spareModels 2 4"),
       origin + "is damaged (a model held twice)\n"},
      {"a model number beyond the 2L models",
       edited(good, "omegaSlot 0 0 -1 1 2", "omegaSlot 0 0 -1 1 8"),
       origin + "is damaged (model number out of range)\n"},
      {"a rho link out of range", edited(good, "rhoSlot 0 1 -1 2", "rhoSlot 0 1 -1 3"),
       origin + "is damaged (rho slot link out of range)\n"},
      {"an ordering naming a fourth sequence",
       edited(good, "orderings 0 1 2 2 0 1", "orderings 0 1 2 2 0 3"),
       origin + "is damaged (ordering entry out of range)\n"},
      {"more iterations than the run has", edited(good, "iteration 417", "iteration 1001"),
       origin + "is damaged (iteration out of range)\n"},
      {"a missing key", edited(good, "draws 9876543210\n", ""),
       origin + "is damaged (key draws expected, found spareNormal)\n"},
      {"a word for a number", edited(good, "nblocks 2", "nblocks two"),
       origin + "is damaged (value of nblocks is no integer)\n"},
      {"a checksum of the outputs that is no checksum",
       edited(good, "outputChecksums fedcba", "outputChecksums fedcbx"),
       origin + "is damaged (value of outputChecksums is no checksum)\n"},
      {"a checksum of records the run does not write",
       edited(good, "fedcba9876543210 -", "fedcba9876543210 0123456789abcdef"),
       origin + "is damaged (a checksum of an output the run does not write)\n"},
      {"another size of run", edited(good, "L 4", "L 5"),
       origin + "belongs to a run of another size\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("run.ckp", c.text);
    // The catch below needs the reader's fatal error to arrive as a FatalReport, so the capture is
    // set up before the call.
    CaptureFatal capture;
    try {
      readCheckpoint(path, kRun, 3, 4, 2, 1000);
      // Reached only when the reader returns; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const FatalReport& report) {
      // The whole message is compared, so a refusal for another reason fails as well.
      EXPECT_EQ(report.what(), c.message);
      EXPECT_EQ(report.status, 13);
    }
  }
}

// Three heated chains: chain 0 as above, chains 1 and 2 with states and streams of their own.
CheckpointState heatedState() {
  CheckpointState s = sampleState();
  s.heatedChains = 3;
  // Entry t names the chain at temperature t, so the entries must be a permutation of 0 to 2.
  s.atTemperature = {2, 0, 1};
  s.movesAt = {417, 417, 417};
  s.acceptedAt = {100, 200, 300};
  s.swapsTried = {50, 60};
  // 5000000000 does not fit 32 bits, so a narrower counter would fail the comparison.
  s.swapsAccepted = {10, 5000000000LL};
  for (int m = 0; m < 3; ++m) {
    MoveRecord r;
    r.moveType = m + 1;
    r.accepted = m == 1;
    r.likelihood = -1000.0 / (m + 3);
    s.chainRecords.push_back(r);
  }
  // A copy of chain 0's stream, told apart by state1 and seed alone. The seed is -77 - 23757 =
  // -23834, one step of 7919 beyond that of chain 2.
  s.swapRandom = s.random;
  s.swapRandom.state1 = 55555;
  s.swapRandom.seed = -77 - 7919 * 3;
  // Chain 0 is `s` itself, so chain m is stored at chains[m - 1].
  for (int m = 1; m < 3; ++m) {
    CheckpointState c = sampleState();
    c.random.state1 = 12345 + m;
    c.random.seed = -77 - 7919 * m;
    c.currentLikelihood = -1234.5 - m / 3.0;
    c.phi = 0.1 * m;
    // Model 1 is the one sampleState leaves unbuilt; built here, it shows whether a chain got its
    // own models or those of chain 0.
    c.models[1] = {true, 0.5 * m, 3.0, 1.0 / 7.0};
    c.windows.window[CHANGE_MU] = 0.75 + m;
    c.windows.batches[CHANGE_MU] = 40 + m;
    s.chains.push_back(c);
  }
  return s;
}

TEST(Checkpoint, EveryHeatedChainsStateStreamAndWindowsComeBackAndOnlyToARunOfAsManyChains) {
  ScratchDir dir;
  const std::string path = dir.file("run.ckp");
  const CheckpointState s = heatedState();
  writeCheckpoint(path, kRun, s);
  // rfind from position 0 can match only at the start, so this tests the first line of the file.
  EXPECT_EQ(readText(path).rfind("veltrane checkpoint format 3\n", 0), 0u);
  const CheckpointState r = readCheckpoint(path, kRun, 3, 4, 2, 1000, 3);
  EXPECT_EQ(r.heatedChains, 3);
  EXPECT_EQ(r.atTemperature, s.atTemperature);
  EXPECT_EQ(r.movesAt, s.movesAt);
  EXPECT_EQ(r.acceptedAt, s.acceptedAt);
  EXPECT_EQ(r.swapsTried, s.swapsTried);
  EXPECT_EQ(r.swapsAccepted, s.swapsAccepted);
  ASSERT_EQ(r.chainRecords.size(), 3u);
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(r.chainRecords[m].moveType, m + 1);
    EXPECT_EQ(r.chainRecords[m].accepted, m == 1);
    EXPECT_EQ(r.chainRecords[m].likelihood, s.chainRecords[m].likelihood);
  }
  EXPECT_EQ(r.swapRandom.state1, 55555);
  EXPECT_EQ(r.swapRandom.seed, s.swapRandom.seed);
  EXPECT_EQ(r.currentLikelihood, s.currentLikelihood);  // chain 0 where it always was
  ASSERT_EQ(r.chains.size(), 2u);
  for (int m = 1; m < 3; ++m) {
    const CheckpointState& a = r.chains[m - 1];
    const CheckpointState& b = s.chains[m - 1];
    EXPECT_EQ(a.random.state1, b.random.state1);
    EXPECT_EQ(a.random.seed, b.random.seed);
    EXPECT_EQ(a.currentLikelihood, b.currentLikelihood);
    EXPECT_EQ(a.phi, b.phi);
    EXPECT_EQ(a.models[1].mu, b.models[1].mu);
    EXPECT_EQ(a.models[1].omega, b.models[1].omega);
    EXPECT_EQ(a.orderings, b.orderings);
    EXPECT_EQ(a.windows.window[CHANGE_MU], b.windows.window[CHANGE_MU]);
    EXPECT_EQ(a.windows.batches[CHANGE_MU], b.windows.batches[CHANGE_MU]);
  }
  // A run of one chain writes format 2 as before.
  writeCheckpoint(dir.file("one.ckp"), kRun, sampleState());
  EXPECT_EQ(readText(dir.file("one.ckp")).rfind("veltrane checkpoint format 2\n", 0), 0u);

  // Kept in memory, because each case below overwrites run.ckp.
  const std::string good = readText(path);
  const std::string origin = "ERROR: Veltrane::resume(): checkpoint " + path + " ";
  struct Case {
    const char* name;
    std::string text;
    int chains;
    std::string message;
  };
  // The format is checked against the number of chains asked for. With 4 chains format 3 fits, so
  // the count itself is what fails. In "2 0 2" chain 2 stands twice and chain 1 nowhere.
  const std::vector<Case> cases = {
      {"heated chains resumed as one", good, 1,
       origin + "has format 3, which is that of heated chains; this run has 1 chain\n"},
      {"one chain resumed as heated chains", readText(dir.file("one.ckp")), 3,
       origin + "has format 2, which is that of one chain; this run has 3 heated chains\n"},
      {"another number of chains", good, 4, origin + "is damaged (another number of chains)\n"},
      {"a chain at two temperatures", edited(good, "atTemperature 2 0 1", "atTemperature 2 0 2"), 3,
       origin + "is damaged (the chains at the temperatures are no permutation)\n"},
      {"a negative counter", edited(good, "swapsTried 50 60", "swapsTried 50 -60"), 3,
       origin + "is damaged (a negative count in swapsTried)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("run.ckp", c.text);
    CaptureFatal capture;
    try {
      readCheckpoint(path, kRun, 3, 4, 2, 1000, c.chains);
      ADD_FAILURE() << "accepted";
    } catch (const FatalReport& report) {
      EXPECT_EQ(report.what(), c.message);
      EXPECT_EQ(report.status, 13);
    }
  }
  // A heated chain's state is checked as chain 0's is.
  {
    // edited changes the first match, which in the whole text would be chain 0's slot. The message
    // would be the same, so the test would pass without touching a heated chain; cutting at the
    // first [heatedChain] prevents that.
    const std::size_t at = good.find("[heatedChain]");
    std::string text =
        good.substr(0, at) + edited(good.substr(at), "omegaSlot 1 3", "omegaSlot 1 2");
    // The inner call hashed only the tail. Replacing [run] by itself changes no content but drops
    // that checksum and computes one over the joined text.
    text = edited(text, "[run]", "[run]");  // a valid checksum on the whole
    dir.write("run.ckp", text);
    CaptureFatal capture;
    try {
      readCheckpoint(path, kRun, 3, 4, 2, 1000, 3);
      ADD_FAILURE() << "accepted";
    } catch (const FatalReport& report) {
      EXPECT_EQ(report.what(), origin + "is damaged (omega blocks inconsistent)\n");
    }
  }
}

}  // namespace
