// The trace and the data file end to end: field codes and labels, number formats, layout.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"

namespace {

// Builds a control line of 61 equal frequencies, each 1/61 to 16 decimals. The comma goes before
// every entry but the first, so the list has no trailing separator.
std::string uniformPi() {
  std::string pi = "pi = ";
  for (int i = 0; i < 61; ++i) pi += (i ? ", " : "") + std::string("0.01639344262295082");
  return pi + "\n";
}

struct TraceCase {
  const char* name;
  // FASTA text; its sequence length sets L, the number of codons, and with it which field codes
  // exist.
  std::string alignment;
  std::string control;  // extra control lines
  std::string header;   // expected first line of the trace
  // Only a prefix is compared, because later values such as the likelihood are not fixed by the
  // case. "0\t-" asks for iteration 0 and a negative first value.
  std::string start;    // expected start of the starting row
};

// Cases print as their name in test listings.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class TraceLayout : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceLayout, HeaderAndStartingRow) {
  const TraceCase& c = GetParam();
  ScratchDir dir;
  dir.write("aln.fasta", c.alignment);
  dir.write("run.ini", validControl(c.control));
  CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> rows = lines(dir.read("trace.txt"));
  // The header and the row for iteration 0. ASSERT stops the test here, before rows[0] and rows[1]
  // are indexed.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], c.header);
  EXPECT_EQ(rows[1].substr(0, c.start.size()), c.start) << rows[1];
}

// Nine bases a sequence, so L = 3 and the highest field code is 4 * 3 + 8 = 20.
const std::string kThreeCodons = ">a\nATGAAACCC\n>b\nATGAAGCCC\n>c\nATGAAACCT\n";
// The smallest alignment, L = 1: there is no interval between sites, so no rBlockStart or rho
// column can exist.
const std::string kOneCodon = ">a\nATG\n>b\nATG\n>c\nATA\n";

// Codes -1 to 10 are single values from thetaS to param1. From 11 come L block starts, L omegas, L
// - 1 interval block starts and L - 1 rhos, which ends at 10 + 4L - 2 = 4L + 8. With L = 3 that is
// 11-13, 14-16, 17-18 and 19-20, so 21 is dropped. A code above the end adds nothing, while one
// such as -2 or -7 keeps its tab and leaves both label and value empty. Repeated codes repeat the
// column.
INSTANTIATE_TEST_SUITE_P(
    Table, TraceLayout,
    ::testing::Values(
        TraceCase{"LikelihoodOnly", smallAlignment(), "fields = 5\n", "iter\tlikelihood", "0\t-"},
        TraceCase{"RecordFields", smallAlignment(), "fields = 3, 4, 5\n",
                  "iter\tmoveType\taccepted\tlikelihood", "0\t1\t1\t-"},
        TraceCase{"RepeatedCode", smallAlignment(), "fields = 3, 3\n", "iter\tmoveType\tmoveType",
                  "0\t1\t1"},
        TraceCase{"EmptyColumn", smallAlignment(), "fields = -2, 3, -7\n", "iter\t\tmoveType\t",
                  "0\t\t1\t"},
        // L = 4: codes up to 4L + 8 = 24 exist; 25 and above give no column at all.
        TraceCase{"BeyondTheLastCode", smallAlignment(), "fields = 24, 25, 3, 1000\n",
                  "iter\trho2\tmoveType", "0\t"},
        TraceCase{"PerSiteLabelsWithThreeSites", kThreeCodons,
                  "fields = 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21\n",
                  "iter\toBlockStart0\toBlockStart1\toBlockStart2\tomega0\tomega1\tomega2\t"
                  "rBlockStart0\trBlockStart1\trho0\trho1",
                  "0\t1\t"},
        // One site: the default list asks for rho of interval 0 (code 13), which lies above
        // 4L + 8 = 12 and gives no column.
        TraceCase{"DefaultFieldsWithOneSite", kOneCodon,
                  "OMEGA_MODEL = constant\nRHO_MODEL = constant\n",
                  "iter\tthetaS\tmu\tkappa\tphi\tmoveType\taccepted\tlikelihood\talpha\tnblocks\t"
                  "nrblocks\tparam0\tparam1\tomega0",
                  "0\t"},
        // Uniform codon usage, mu = kappa = 1: thetaS = 4 * 67 / 3721.
        TraceCase{"ThetaSWithUniformCodonUsage", smallAlignment(),
                  uniformPi() + "muPrior = fixed\nmuParam = 1\nkappaPrior = fixed\nkappaParam = 1\n"
                                "fields = -1, 0, 1, 2\n",
                  "iter\tthetaS\tmu\tkappa\tphi", "0\t0.0720236\t1\t1\t0"}),
    [](const ::testing::TestParamInfo<TraceCase>& p) { return std::string(p.param.name); });

TEST(TraceLayout, DefaultFieldsCoverEveryColumnOfVariableModels) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl(""));
  CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> rows = lines(dir.read("trace.txt"));
  ASSERT_EQ(rows.size(), 2u);
  // iter, 12 scalars, then 4 + 4 per-site and 3 + 3 per-interval columns.
  size_t tabs = 0;
  // A comparison adds 0 or 1. Each column after iter brings one tab, so the tabs count the columns
  // other than iter.
  for (char ch : rows[0]) tabs += ch == '\t';
  EXPECT_EQ(tabs, 12u + 8u + 6u);
  EXPECT_NE(rows[0].find("\toBlockStart0\t"), std::string::npos);
  // Searched without a closing tab because rho2 ends the header line; with L = 4 the intervals are
  // numbered 0 to 2.
  EXPECT_NE(rows[0].find("\trho2"), std::string::npos);
}

// Splits the chain that follows the lone star line into its tab-terminated values. Every value
// must be followed by a tab: "1\t2\t" gives 1 and 2, while "1\t2" gives 1 and "<unterminated>2",
// so a cut-off last value shows up in the caller's checks.
std::vector<std::string> tokensAfterStar(const std::string& data) {
  std::vector<std::string> tokens;
  size_t star = data.find("\n*\n");
  // Without a star line the result is empty, and the callers' size assertions stop them before
  // they index it.
  if (star == std::string::npos) return tokens;
  std::string chain = data.substr(star + 3);
  size_t from = 0;
  for (size_t tab = chain.find('\t'); tab != std::string::npos; tab = chain.find('\t', from)) {
    tokens.push_back(chain.substr(from, tab - from));
    from = tab + 1;
  }
  // After the last tab, from equals the chain length exactly when nothing is left over; an empty
  // chain also ends here with no tokens.
  if (from != chain.size()) tokens.push_back("<unterminated>" + chain.substr(from));
  return tokens;
}

TEST(DataFile, NoIterationsHoldsHeaderStarAndStartingState) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl("datafile = data.txt\nmuPrior = fixed\nmuParam = 0.1\n"
                                    "kappaPrior = fixed\nkappaParam = 0.3333333333333333\n"));
  CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string data = dir.read("data.txt");
  // The 3 keeps the star line in the header part. If the star is missing, npos + 3 wraps round to
  // 2, and the line count below fails.
  std::vector<std::string> head = lines(data.substr(0, data.find("\n*\n") + 3));
  ASSERT_EQ(head.size(), 34u);
  const std::vector<std::string> keys = {"veltraneVersion = Veltrane0.5",
                                         "initialized = 1",
                                         "coutput = 0",
                                         "hapfile = aln.fasta",
                                         "efficientLikelihood = 1",
                                         "stickyDebugEval = 0",
                                         "oBlockPrior = 0.5",
                                         "oBlockPriorRatio = 0",
                                         "rBlockPrior = 0.5",
                                         "rBlockPriorRatio = 0",
                                         "writeBinary = 0"};
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(head[i], keys[i]);
  EXPECT_EQ(head[12], "omegaModel = variable");
  EXPECT_EQ(head[19], "muPriorParam = 0.1, 0");
  EXPECT_EQ(head[20], "kaPriorParam = 0.3333333333333333, 0");
  EXPECT_EQ(head[24], "n = 3");
  EXPECT_EQ(head[25], "L = 4");
  EXPECT_EQ(head[26], "norders = 1");
  // rfind with position 0 can match only at the start, so this is a prefix test; the values that
  // follow are left open.
  EXPECT_EQ(head[27].rfind("pi = ", 0), 0u);
  EXPECT_EQ(head[28], "niter = 0");
  EXPECT_EQ(head[29], "seed = -3");
  EXPECT_EQ(head[30], "maxCodon = 61");
  // The two timings differ from run to run, so only their labels are checked.
  EXPECT_EQ(head[31].rfind("memTime = ", 0), 0u);
  EXPECT_EQ(head[32].rfind("compTime = ", 0), 0u);
  EXPECT_EQ(head[33], "*");
  EXPECT_EQ(data.back(), '\t');
  std::vector<std::string> t = tokensAfterStar(data);
  ASSERT_GE(t.size(), 9u);
  EXPECT_EQ(t[0], "1");
  EXPECT_EQ(t[1], "1");
  EXPECT_EQ(t[3], "0");
  // The block counts are stored in the chain itself, and the rest of the layout depends on them.
  const int nblocks = std::stoi(t[4]);
  const int nrblocks = std::stoi(t[5]);
  EXPECT_EQ(t[6], "0.1");
  // The data file keeps all 16 digits, where the trace prints thetaS with six significant ones.
  EXPECT_EQ(t[7], "0.3333333333333333");
  EXPECT_EQ(t[8], "0");
  // Nine leading values, then two for each omega block and two for each rho block: 2 and 3 blocks
  // would give 9 + 4 + 6 = 19.
  EXPECT_EQ(t.size(), 9u + 2u * nblocks + 2u * nrblocks);
  EXPECT_EQ(t[9], "0");  // the first omega block starts at site 0
}

TEST(DataFile, HoldsSixValuesPerIteration) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl("datafile = data.txt\noutfile = \nniter = 50\n"));
  CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> t = tokensAfterStar(dir.read("data.txt"));
  ASSERT_GE(t.size(), 9u);
  // The iteration records begin where the starting state ends, which is found from its own block
  // counts.
  const size_t start = 9u + 2u * std::stoi(t[4]) + 2u * std::stoi(t[5]);
  // 50 iterations of six values make exactly 300 more tokens, so a missing or extra value anywhere
  // fails here, and i + 1 stays in range below.
  ASSERT_EQ(t.size(), start + 6u * 50u);
  // Without indels the indel-rate move leaves its record untouched: type 0.
  for (size_t i = start; i < t.size(); i += 6) {
    // The first value of a record is the move type and the second the accepted flag. Type 1 must
    // not occur here; in the trace it marks the starting row.
    const int type = std::stoi(t[i]);
    EXPECT_TRUE(type == 0 || type >= 2) << type;
    EXPECT_LE(type, 13);
    EXPECT_TRUE(t[i + 1] == "0" || t[i + 1] == "1");
  }
}

}  // namespace
