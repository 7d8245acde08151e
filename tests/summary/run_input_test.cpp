// Reading runs: a data file rebuilt iteration by iteration, a trace read row by row, and the
// refusals of truncated, foreign or mismatched runs.
#include "summary/run_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "summary/run_identity.h"
#include "tests/summary/run_files.h"

namespace {

// Per-site values are kept as float.
constexpr double kFloat = 1e-6;

// Probing fills the header that readRun needs, so the order is fixed. The checks are EXPECT
// because gtest's ASSERT macros return without a value and so cannot stand in a function that
// returns one; after a failure the caller still gets a ChainSamples.
ChainSamples readAll(const std::string& path, Selection sel = Selection()) {
  RunHeader h;
  std::string why;
  EXPECT_TRUE(probeRun(path, &h, &why)) << why;
  ChainSamples s;
  EXPECT_TRUE(readRun(h, sel, &s, &why)) << why;
  return s;
}

// k is the row among the kept states, not the iteration number. Omega is laid out row after row
// with L values each, rho with L - 1, so site i of row k is at k * L + i. The likelihood is left
// out because a TraceRow holds the proposal's: -200 at iteration 5, where the chain's own is -96.
void expectState(const ChainSamples& s, long long k, const TraceRow& expected, double tolerance) {
  const int L = s.L;
  for (int i = 0; i < L; ++i) {
    // The tolerance is relative: it is scaled by the expected value, which must therefore be
    // positive.
    EXPECT_NEAR(s.omega[k * L + i], expected.omega[i], tolerance * expected.omega[i])
        << "iteration " << expected.iter << " site " << i;
  }
  for (int j = 0; j + 1 < L; ++j) {
    EXPECT_NEAR(s.rho[k * (L - 1) + j], expected.rho[j], tolerance * expected.rho[j])
        << "iteration " << expected.iter << " interval " << j;
  }
  // Mu and kappa are compared exactly, since the rebuild takes them over as doubles without
  // arithmetic on these values.
  EXPECT_EQ(s.scalars[kMu][k], expected.mu) << "iteration " << expected.iter;
  EXPECT_EQ(s.scalars[kKappa][k], expected.kappa) << "iteration " << expected.iter;
}

TEST(DataFile, RebuildGivesTheHandDerivedStateAfterEveryIteration) {
  const std::string path = writeFile("toy.dat", dataFileText(toyChain()));
  const ChainSamples s = readAll(path);
  const std::vector<TraceRow> states = toyChainStates();
  // Ten records give eleven states, because the starting state counts as iteration 0.
  ASSERT_EQ(s.kept, 11);
  // Row 4 is the hardest to get right: the rho split turns 0.1 into about 0.0435 on two intervals
  // and 0.174 on three. Their ratio is 0.25 and their geometric mean, weighted by 2/5 and 3/5, is
  // still 0.1.
  for (long long k = 0; k < s.kept; ++k) expectState(s, k, states[k], kFloat);
  for (long long k = 0; k < s.kept; ++k) {
    // Block counts cannot be read off the values: after iteration 2 two neighbouring blocks both
    // hold 0.5, so the map shows two distinct omegas while the count is 3.
    EXPECT_EQ(s.scalars[kNBlocks][k], states[k].nblocks) << "iteration " << k;
    EXPECT_EQ(s.scalars[kNRBlocks][k], states[k].nrblocks) << "iteration " << k;
  }
  // The likelihood is that of the current state: a rejected proposal leaves it unchanged.
  EXPECT_EQ(s.scalars[kLikelihood],
            (std::vector<double>{-100, -99, -98, -97, -96, -96, -95, -94, -93, -92, -92}));
  // thetaS = 4 mu (31 kappa + 36) / 61^2 with uniform frequencies.
  EXPECT_NEAR(s.scalars[kThetaS][0], 4 * 0.5 * (31 * 2 + 36) / 3721.0, 1e-15);
  // Kappa is 3 from iteration 6 on, so thetaS rises from 2 * 98 / 3721, about 0.0527, to 2 * 129 /
  // 3721, about 0.0693.
  EXPECT_NEAR(s.scalars[kThetaS][6], 4 * 0.5 * (31 * 3 + 36) / 3721.0, 1e-15);
  EXPECT_FALSE(s.likelihoodApproximate);
}

// A run in the fast likelihood mode writes one more key line after the others; the file reads
// the same states, and the header says which mode made it.
TEST(DataFile, TheLikelihoodLineIsReadWhenPresentAndDefaultsToExact) {
  const std::string plain = dataFileText(toyChain());
  std::string fast = plain;
  // The first "*" line closes the header, so inserting in front of it adds a last key line and
  // leaves the chain values untouched.
  fast.insert(fast.find("*\n"), "likelihood = fast\n");
  std::string bad = plain;
  bad.insert(bad.find("*\n"), "likelihood = quick\n");
  const std::string plainPath = writeFile("toy_exact.dat", plain);
  const std::string fastPath = writeFile("toy_fast.dat", fast);
  const std::string badPath = writeFile("toy_bad.dat", bad);
  RunHeader h;
  std::string why;
  ASSERT_TRUE(probeRun(plainPath, &h, &why)) << why;
  EXPECT_EQ(h.likelihood, "exact");
  RunHeader f;
  ASSERT_TRUE(probeRun(fastPath, &f, &why)) << why;
  EXPECT_EQ(f.likelihood, "fast");
  const ChainSamples a = readAll(plainPath);
  const ChainSamples b = readAll(fastPath);
  EXPECT_EQ(a.scalars[kLikelihood], b.scalars[kLikelihood]);
  EXPECT_EQ(a.omega, b.omega);
  EXPECT_EQ(a.rho, b.rho);
  RunHeader broken;
  // An unknown mode is refused while the header is probed, before any state is read, and does not
  // fall back to exact.
  EXPECT_FALSE(probeRun(badPath, &broken, &why));
  EXPECT_EQ(why,
            badPath + ": likelihood = quick in the data file header is neither exact nor fast");
}

TEST(DataFile, BurninAndThinningChooseIterationsAndMovesAreCountedAfterBurnin) {
  const std::string path = writeFile("toy_sel.dat", dataFileText(toyChain()));
  Selection sel;
  sel.burnin = 3;
  sel.thin = 2;
  const ChainSamples s = readAll(path, sel);
  const std::vector<TraceRow> states = toyChainStates();
  ASSERT_EQ(s.kept, 4);  // iterations 4, 6, 8, 10
  // Steps of 2 counted from iteration 3 would give 3, 5, 7 and 9, which is also four rows; only
  // this comparison with the states tells the two choices apart.
  for (long long k = 0; k < s.kept; ++k) expectState(s, k, states[4 + 2 * k], kFloat);
  EXPECT_EQ(s.moves.proposals[SPLIT_RBLOCK], 1);
  EXPECT_EQ(s.moves.proposals[CHANGE_OBLOCK], 0);  // iteration 1, inside the burn-in
  // The rejected mu move is iteration 5, which thinning skips. It is counted all the same:
  // thinning limits the states kept, not the moves counted.
  EXPECT_EQ(s.moves.proposals[CHANGE_MU], 1);
  EXPECT_EQ(s.moves.acceptances[CHANGE_MU], 0);
  EXPECT_EQ(s.moves.acceptances[MERGE_OBLOCK], 1);
  // The all-zero record of iteration 10 counts as a proposal of its own type.
  EXPECT_EQ(s.moves.proposals[MOVE_NONE], 1);
}

TEST(Trace, ReadsTheSameStatesAsTheRebuiltDataFile) {
  const std::string data = writeFile("same.dat", dataFileText(toyChain()));
  const std::string trace = writeFile("same.trace", traceText(toyChainStates()));
  const ChainSamples a = readAll(data);
  const ChainSamples b = readAll(trace);
  ASSERT_EQ(a.kept, b.kept);
  for (long long k = 0; k < a.kept; ++k) {
    for (int i = 0; i < a.L; ++i) {
      // traceText writes with the stream's default six significant digits, which can round by up
      // to 5e-6 of the value, hence a wider tolerance than kFloat.
      EXPECT_NEAR(b.omega[k * a.L + i], a.omega[k * a.L + i], 1e-5 * a.omega[k * a.L + i]);
    }
    for (int j = 0; j + 1 < a.L; ++j) {
      EXPECT_NEAR(b.rho[k * (a.L - 1) + j], a.rho[k * (a.L - 1) + j],
                  1e-5 * a.rho[k * (a.L - 1) + j]);
    }
    // These scalars have few enough digits to survive the text exactly. ThetaS is missing from the
    // list because the fixture writes 0.1 in each row instead of deriving it from mu and kappa.
    for (int q : {kMu, kKappa, kNBlocks, kNRBlocks, kLikelihood}) {
      EXPECT_EQ(b.scalars[q][k], a.scalars[q][k]) << scalarName(q) << " at row " << k;
    }
  }
  EXPECT_FALSE(b.present[kThetaS] == false);
  // The trace has moveType and accepted columns, yet reading it yields no move counts.
  EXPECT_FALSE(b.hasMoves);
  // With a row for each iteration, the last accepted row gives the current likelihood exactly,
  // even at the rejected iteration 5.
  EXPECT_FALSE(b.likelihoodApproximate);
}

TEST(Trace, ThinnedRejectedRowsCarryTheLastAcceptedLikelihoodAndSaySo) {
  std::vector<TraceRow> rows;
  for (const TraceRow& r : toyChainStates()) {
    if (r.iter % 5 == 0) rows.push_back(r);  // 0, 5 (rejected), 10 (no move)
  }
  const ChainSamples s = readAll(writeFile("thinned.trace", traceText(rows)));
  ASSERT_EQ(s.kept, 3);
  // Rows 5 and 10 show a proposal's value (-200) and an unwritten one (0).
  EXPECT_EQ(s.scalars[kLikelihood], (std::vector<double>{-100, -100, -100}));
  // The full chain has -96 at iteration 5 and -92 at iteration 10; the acceptances in between have
  // no row here, so the carried -100 is only an approximation.
  EXPECT_TRUE(s.likelihoodApproximate);
  Selection sel;
  sel.thin = 2;  // every second row
  sel.burnin = 1;
  const ChainSamples t = readAll(writeFile("thinned.trace", traceText(rows)), sel);
  ASSERT_EQ(t.kept, 1);
  // The -100 stands in the row of iteration 0, which the burn-in drops, so the reader has to
  // follow accepted likelihoods through the discarded rows too.
  EXPECT_EQ(t.scalars[kLikelihood][0], -100);
}

TEST(Trace, ConstantModelColumnsAreSpreadOverTheSequence) {
  // omega0 alone (constant omega model) beside per-interval rho, and the reverse.
  const std::string text1 = "iter\tmu\tomega0\trho0\trho1\trho2\n0\t1\t0.7\t0.1\t0.2\t0.3\n";
  const ChainSamples a = readAll(writeFile("const_omega.trace", text1));
  // The single omega column says nothing about length, so L comes from the other map: three rho
  // intervals lie between four codons.
  ASSERT_EQ(a.L, 4);
  EXPECT_EQ(a.omega, (std::vector<float>{0.7f, 0.7f, 0.7f, 0.7f}));
  EXPECT_EQ(a.rho, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  // Both lines end in a tab, which must not be taken for a further column. Here the three omegas
  // fix L, and the one rho fills L - 1 = 2 intervals.
  const std::string text2 = "iter\tomega0\tomega1\tomega2\trho0\t\n0\t1\t2\t3\t0.5\t\n";
  const ChainSamples b = readAll(writeFile("const_rho.trace", text2));
  ASSERT_EQ(b.L, 3);
  EXPECT_EQ(b.rho, (std::vector<float>{0.5f, 0.5f}));
  EXPECT_FALSE(b.present[kMu]);
}

// The name serves as part of the file name and as the gtest case name, so it must be unique and
// made of letters, digits and underscores.
struct Broken {
  const char* name;
  std::string text;
  std::string message;  // after "<path>: "
};

// Drops the last dropTabs values and keeps the tab before them, so the text ends on a complete
// value. The text must end in a tab: "1\t2\t3\t" with dropTabs 1 gives "1\t2\t".
std::string cutAfterTabs(const std::string& text, int dropTabs) {
  size_t end = text.size() - 1;  // the closing tab of the last value
  // The search starts one character before the current tab; starting on it would find the same tab
  // again.
  for (int i = 0; i < dropTabs; ++i) end = text.rfind('\t', end - 1);
  return text.substr(0, end + 1);
}

std::vector<Broken> brokenRuns() {
  const std::string good = dataFileText(toyChain());
  DataFileFixture extra = toyChain();
  // The header now promises nine iterations while ten records follow.
  extra.niter = 9;
  DataFileFixture misfit = toyChain();
  // At iteration 3 the blocks start at 0, 1 and 3. Extending the last one left to 2 shortens its
  // neighbour; extending it to 0 would swallow both others.
  misfit.records[2] = {3, 1, 3, 0, -97, 0};
  DataFileFixture shortInsertion = toyChain();  // an insertion without its three values, last
  // The record is marked as rejected and is still incomplete without the values, so its length
  // depends on the move type, not on acceptance. It has to come last: values follow one another
  // without a record mark, and a later record would supply the missing three.
  shortInsertion.records.back() = {INSERT_OBLOCK, 0, 1, 2, -97, 0};
  DataFileFixture badStart = toyChain();
  badStart.start[0] = 2;
  const std::string traceHead = "iter\tmu\tomega0\tomega1\trho0\n";
  // The cuts are counted in characters. Dropping 3 leaves the last record with five values, the
  // fifth without its tab; dropping 4 leaves four, so "x1" becomes the fifth. Dropping 6 tabs
  // removes exactly one six-value record. In cut_in_start, 15 characters cover the "*" line and
  // "1, 1, -100, 0, 2" with their tabs, which ends just before nrblocks.
  return {
      {"cut_mid_record", good.substr(0, good.size() - 3),
       "truncated data file: the record of iteration 10 is incomplete (the chain holds 9 of 10 "
       "iterations)"},
      {"cut_between_records", cutAfterTabs(good, 6),
       "truncated data file: the chain holds 9 of 10 iterations"},
      {"cut_in_insertion", dataFileText(shortInsertion),
       "truncated data file: the record of iteration 10 is incomplete (the chain holds 9 of 10 "
       "iterations)"},
      {"cut_in_start", good.substr(0, good.find("*\n") + 15),
       "truncated data file: the starting state ends before its nrblocks"},
      {"cut_in_header", good.substr(0, good.find("pi = ")),
       "truncated data file: the header has no '*' line"},
      {"more_records", dataFileText(extra), "the chain holds more records than niter = 9"},
      {"record_misfit", dataFileText(misfit),
       "iteration 3: accepted EXTEND_OBLOCK with parameters 3, 0 does not fit the chain"},
      {"no_start_record", dataFileText(badStart),
       "the chain does not begin with a start record (move type 2)"},
      {"text_in_chain", good.substr(0, good.size() - 4) + "x1\t",
       "\"x1\" in the record of iteration 10 is no number"},
      {"other_format", ">seq1\nATG\n", "neither a data file nor a trace file of the sampler"},
      {"empty", "", "the file is empty"},
      {"trace_without_omega", "iter\tmu\n0\t1\n",
       "the trace has no omega columns (write it with the default fields)"},
      {"trace_short_row", traceHead + "0\t1\t2\t3\t4\n10\t1\t2\n",
       "line 3 has 3 values, the header has 5 columns"},
      {"trace_text", traceHead + "0\t1\tnan?\t3\t4\n", "line 2: \"nan?\" in column 3 is no number"},
      {"trace_order", traceHead + "0\t1\t2\t3\t4\n0\t1\t2\t3\t4\n",
       "line 3: iteration 0 does not follow 0"},
      {"trace_columns_disagree", "iter\tomega0\tomega1\tomega2\trho0\trho1\trho2\n",
       "the trace has 3 omega columns but 3 rho columns (expected 2)"},
  };
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Broken;
// failures then show the case name instead of the object's bytes.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class BrokenRun : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenRun, IsRefusedWithAClearMessage) {
  const Broken& b = GetParam();
  const std::string path = writeFile(std::string("broken_") + b.name, b.text);
  RunHeader h;
  std::string why;
  bool ok = probeRun(path, &h, &why);
  // Some faults show in the header and others only in the chain, so either step may refuse.
  // readRun is reached only with a header that probeRun accepted.
  if (ok) {
    ChainSamples s;
    ok = readRun(h, Selection(), &s, &why);
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(why, path + ": " + b.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenRun, ::testing::ValuesIn(brokenRuns()),
                         [](const ::testing::TestParamInfo<Broken>& p) {
                           return std::string(p.param.name);
                         });

TEST(SameAlignment, RefusesRunsThatDifferInSizeNameOrFrequencies) {
  std::vector<RunHeader> runs(2);
  std::string why;
  const std::string a = writeFile("align_a.dat", dataFileText(toyChain()));
  ASSERT_TRUE(probeRun(a, &runs[0], &why)) << why;

  DataFileFixture n5 = toyChain();
  n5.n = 5;
  DataFileFixture fasta = toyChain();
  fasta.fasta = "other.fasta";
  DataFileFixture pi = toyChain();
  pi.pi[0] = 0.02;
  // Takes from the second frequency what the first gained, about 0.0036, so the sum stays 1 and
  // the two files differ in nothing but the frequencies.
  pi.pi[1] = 1.0 / 61 - (0.02 - 1.0 / 61);
  const std::string b = tempPath("align_b.dat");
  for (const auto& v : std::vector<std::pair<DataFileFixture, std::string>>{
           {n5, "n = 4 and 5"},
           {fasta, "FASTA files toy.fasta and other.fasta"},
           {pi, "different codon frequencies (pi)"}}) {
    // Each case overwrites the same file, so path b in the expected message holds for all three.
    writeFile("align_b.dat", dataFileText(v.first));
    ASSERT_TRUE(probeRun(b, &runs[1], &why)) << why;
    // Called without a warnings vector, a different FASTA name is a refusal; with one, the same
    // difference only warns, as the next test shows.
    EXPECT_FALSE(sameAlignment(runs, &why));
    EXPECT_EQ(why, "runs of different alignments: " + a + " and " + b + " (" + v.second + ")");
  }
  // A trace knows only L.
  const std::string t = writeFile("align_t.trace", "iter\tomega0\tomega1\trho0\n0\t1\t1\t0.1\n");
  ASSERT_TRUE(probeRun(t, &runs[1], &why)) << why;
  EXPECT_FALSE(sameAlignment(runs, &why));
  EXPECT_EQ(why, "runs of different alignments: " + a + " has 6 codons, " + t + " has 2");
  runs[1] = runs[0];
  EXPECT_TRUE(sameAlignment(runs, &why));
}

TEST(SameAlignment, NamesOfOneFileAgreeAndNamesOfTwoFilesWarn) {
  std::vector<RunHeader> runs(2);
  std::string why;
  DataFileFixture a = toyChain();
  DataFileFixture b = toyChain();
  // Reduces to toy.fasta once "." and "sub/.." are resolved, so it is another spelling and not
  // another file.
  b.fasta = "./sub/../toy.fasta";
  ASSERT_TRUE(probeRun(writeFile("names_a.dat", dataFileText(a)), &runs[0], &why)) << why;
  ASSERT_TRUE(probeRun(writeFile("names_b.dat", dataFileText(b)), &runs[1], &why)) << why;
  std::vector<std::string> warnings;
  EXPECT_TRUE(sameAlignment(runs, &why)) << why;
  EXPECT_TRUE(sameAlignment(runs, &why, &warnings)) << why;
  EXPECT_TRUE(warnings.empty());
  b.fasta = "other.fasta";
  ASSERT_TRUE(probeRun(writeFile("names_b.dat", dataFileText(b)), &runs[1], &why)) << why;
  EXPECT_TRUE(sameAlignment(runs, &why, &warnings)) << why;
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], runs[0].path + " and " + runs[1].path +
                             " name different FASTA files (toy.fasta and other.fasta), but n, L "
                             "and the codon frequencies agree: taken as one alignment");
}

TEST(SameFileName, SpellingsAndLinksOfOneFile) {
  const std::string file = writeFile("named.fasta", ">a\nATG\n");
  const std::string link = tempPath("named_link.fasta");
  // create_symlink throws when the path already exists, as it would when the test is repeated
  // within one process.
  std::remove(link.c_str());
  std::filesystem::create_symlink(file, link);
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_TRUE(sameFileName("good.fasta", "./good.fasta"));
  EXPECT_TRUE(sameFileName("good.fasta", cwd + "/good.fasta"));
  EXPECT_TRUE(sameFileName("data//x/../good.fasta", "data/good.fasta"));
  // No rewriting of the text makes these two names equal; the link itself must be followed, so
  // this case needs real files.
  EXPECT_TRUE(sameFileName(file, link));
  EXPECT_FALSE(sameFileName("good.fasta", "bad.fasta"));
  // An equal last component is not enough: the folders count as well.
  EXPECT_FALSE(sameFileName("data/good.fasta", "good.fasta"));
  EXPECT_FALSE(sameFileName("", "good.fasta"));
}

TEST(SameChain, DataFilesApartFromTimingAndIdenticalTraces) {
  const std::string text = dataFileText(toyChain());
  std::string rerun = text;
  // The replacement covers exactly the 14 characters of the old entry, so only the recorded time
  // changes.
  rerun.replace(rerun.find("memTime = 0.01"), 14, "memTime = 0.99");
  DataFileFixture other = toyChain();
  other.records[4][1] = 1;  // the mu move accepted: another chain
  std::vector<RunHeader> h(4);
  std::string why;
  ASSERT_TRUE(probeRun(writeFile("chain_a.dat", text), &h[0], &why)) << why;
  ASSERT_TRUE(probeRun(writeFile("chain_b.dat", rerun), &h[1], &why)) << why;
  ASSERT_TRUE(probeRun(writeFile("chain_c.dat", dataFileText(other)), &h[2], &why)) << why;
  ASSERT_TRUE(probeRun(writeFile("chain_t.trace", traceText(toyChainStates())), &h[3], &why));
  EXPECT_TRUE(sameChain(h[0], h[0]));
  EXPECT_TRUE(sameChain(h[0], h[1]));
  EXPECT_FALSE(sameChain(h[0], h[2]));
  // The trace shows the same states as chain_a, but a data file and a trace do not count as the
  // same chain.
  EXPECT_FALSE(sameChain(h[0], h[3]));
  EXPECT_TRUE(sameChain(h[3], h[3]));
}

}  // namespace
