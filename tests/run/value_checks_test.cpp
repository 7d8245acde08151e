// Numbers a run cannot compute with end it at start-up, naming the value: non-finite options and
// prior parameters, priors out of range, starting values out of range, rho of 0, a first
// log-likelihood that is not finite; outputs that would stay empty; huge mean block lengths.
#include "run/value_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "model/codon_model.h"
#include "sampler/chain_state.h"
#include "tests/run/e2e_support.h"
#include "tests/support/fatal_capture.h"

namespace {

// One row of the refusal table: name becomes the test's suffix, control is appended after a valid
// control file, and message is compared character for character, so rewording an error means
// editing its row.
struct RefusedCase {
  const char* name;
  std::string control;  // extra control lines
  std::string message;  // the last line of the console, without "ERROR: "
};

// Found by googletest through the type's namespace, so it must stay beside RefusedCase; a failing
// row is then shown by its name instead of a dump of its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedAtStartUp : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAtStartUp, EndsWithTheMessageAndStatus13) {
  const RefusedCase& c = GetParam();
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl("niter = 5\n" + c.control));
  CommandResult r = dir.run("run.ini");
  // Only the end of the console is compared, since the run may print other lines first. The final
  // newline belongs to the tail, so text printed after the error fails the row too.
  const std::string tail = "ERROR: Veltrane::initialize(): " + c.message + "\n";
  // Output shorter than the tail must stop here: the unsigned subtraction in the next line would
  // wrap to a huge position and substr would throw instead of showing the output.
  ASSERT_GE(r.output.size(), tail.size()) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail) << r.output;
  EXPECT_EQ(r.status, 13);
}

// A std::string, not a literal, so that the rows can join it with literals on either side using +.
const std::string kPositiveFinite = " must be a positive finite number";

// The rows follow a value through its stages: read as non-finite, finite but out of range, fixed
// or started at a bad value, or drawn badly from a legal prior. List positions in messages count
// from 1, so the inf in "1, inf, 1, 1" is omegaStart[2]. Two probabilities of 1e308 are finite
// alone, but their sum passes the largest double, about 1.8e308, and becomes inf. The 1.01921e+307
// is an actual draw, about 0.1019 of the upper bound 1e308, so a change in the generator, its
// seeding or the order of draws changes that expected text.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAtStartUp,
    ::testing::Values(
        RefusedCase{"OblockInfinite", "oblock = inf\n",
                    "oblock must be a finite number (read inf)"},
        RefusedCase{"OblockNan", "oblock = nan\n", "oblock must be a finite number (read nan)"},
        RefusedCase{"RblockMinusInf", "rblock = -inf\n",
                    "rblock must be a finite number (read -inf)"},
        RefusedCase{"MoveProbabilityIndeterminate", "CHANGE_MU = -1.#IND\n",
                    "CHANGE_MU must be a finite number (read nan)"},
        RefusedCase{"MoveProbabilityNan", "CHANGE_ORDER = nan\n",
                    "CHANGE_ORDER must be a finite number (read nan)"},
        RefusedCase{"MoveProbabilitiesOverflowTheirSum",
                    "CHANGE_MU = 1e308\nCHANGE_KAPPA = 1e308\n",
                    "the move probabilities sum to inf, not a finite number"},
        RefusedCase{"KappaStartInfinite", "kappaStart = inf\n",
                    "kappaStart must be a finite number (read inf)"},
        RefusedCase{"OmegaStartListEntry", "OMEGA_MODEL = independent\nomegaStart = 1, inf, 1, 1\n",
                    "omegaStart[2] must be a finite number (read inf)"},
        RefusedCase{"CodonFrequencyNan", "pi = nan\n", "pi[1] must be a finite number (read nan)"},
        RefusedCase{"GammaShapeInfinite", "muPrior = gamma\nmuParam = inf, 1\n",
                    "muParam[1] must be a finite number (read inf)"},
        RefusedCase{"GammaShapeNan", "muPrior = gamma\nmuParam = nan, 1\n",
                    "muParam[1] must be a finite number (read nan)"},
        RefusedCase{"GammaShapeHuge", "muPrior = gamma\nmuParam = 1e308, 1\n",
                    "mu gamma 1st (shape) parameter must be at most 1e+10"},
        RefusedCase{"LogNormalSdZero", "kappaPrior = log_normal\nkappaParam = 0, 0\n",
                    "kappa log_normal 2nd (standard deviation) parameter must be positive"},
        RefusedCase{"KappaStartHuge", "kappaStart = 1e308\n",
                    "kappaStart is 1e+308; kappa" + kPositiveFinite + " of at most 1e+100"},
        RefusedCase{"MuFixedHuge", "muPrior = fixed\nmuParam = 1e308\n",
                    "mu is fixed at 1e+308; mu" + kPositiveFinite + " of at most 1e+100"},
        RefusedCase{
            "GammaShapeTinyDrawsZero", "muPrior = gamma\nmuParam = 1e-300, 1\n",
            "mu drawn from its gamma prior is 0; mu" + kPositiveFinite + " (choose other muParam)"},
        RefusedCase{"ExponentialRateTinyDrawsInfinity",
                    "kappaPrior = exponential\nkappaParam = 1e-320\n",
                    "kappa drawn from its exponential prior is inf; kappa" + kPositiveFinite +
                        " (choose other kappaParam)"},
        RefusedCase{"UniformUpToHugeDrawsHuge", "omegaPrior = uniform\nomegaParam = 0, 1e308\n",
                    "omega drawn from its uniform prior is 1.01921e+307; omega" + kPositiveFinite +
                        " of at most 1e+100 (choose other omegaParam)"},
        RefusedCase{
            "RhoFixedAtZero", "rhoPrior = fixed\nrhoParam = 0\n",
            "rho[1] is fixed at 0: rho must be positive (a rho of 0 allows no switch of the "
            "copied sequence)"},
        RefusedCase{
            "RhoStartZero", "RHO_MODEL = constant\nrhoStart = 0\n",
            "rhoStart is 0: rho must be positive (a rho of 0 allows no switch of the copied "
            "sequence)"},
        RefusedCase{"ThinningZeroWithOnlyATrace", "thinning = 0\n",
                    "thinning interval must be positive (read 0)"},
        RefusedCase{"ThinningNegativeWithOnlyATrace", "thinning = -4\n",
                    "thinning interval must be positive (read -4)"},
        RefusedCase{"ThinningMissingWithOnlyATrace", "thinning = -28091980\n",
                    "thinning is required with outfile (a positive integer)"}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

// Mean block lengths far beyond the alignment lay out one block; the rho block probability
// 1e-300 makes ln(1 - p) round to 0.
TEST(ValueChecks, HugeMeanBlockLengthsRunToTheEnd) {
  // 3e9 exceeds the largest 32-bit int, 2147483647, and 1e300 exceeds any 64-bit integer, so a
  // block length converted to an integer before being cut to the alignment would overflow.
  for (const char* setting : {"oblock = 3e9\nrblock = 3e9\n", "oblock = 1e308\nrblock = 1e300\n"}) {
    SCOPED_TRACE(setting);
    ScratchDir dir;
    dir.write("aln.fasta", smallAlignment());
    dir.write("run.ini", validControl(std::string("niter = 50\nfields = 7, 8\n") + setting));
    CommandResult r = dir.run("run.ini");
    ASSERT_EQ(r.status, 0) << r.output;
    // Index 1 is the second line of the trace, and at() throws if the run wrote fewer lines. Both
    // block counts must be 1.
    EXPECT_EQ(lines(dir.read("trace.txt")).at(1), "0\t1\t1")
        << "one omega and one rho block at the start";
  }
}

// The sign of a nan carries no meaning and some C libraries print it as "-nan", so both signs must
// give the same text; for infinity the sign matters and is kept. Finite values are rounded to six
// significant digits, 0.123456789 giving 0.123457.
TEST(ValueChecks, ValueTextNamesTheNonFiniteValues) {
  EXPECT_EQ(valueText(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(valueText(-std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(valueText(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(valueText(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(valueText(0.123456789), "0.123457");
}

// Two sites, one omega block and one rho block, with the given first log-likelihood.
struct TinyState {
  // The omega block points at the model member of this same object, so a copied TinyState would
  // still refer to the original's model. Two sites need two omega slots but only one rho slot, for
  // the single interval between them. The values are exact in binary or short, so they print as
  // written in the expected message.
  explicit TinyState(double likelihood) : model(2, false) {
    model.mu = 0.5;
    model.kappa = 2;
    model.omega = 0.25;
    state.omegaBlocks.initialize(2);
    state.omegaBlocks[0].model = &model;
    state.rhoBlocks.initialize(1);
    state.rhoBlocks[0].rho = 3;
    state.currentLikelihood = likelihood;
  }
  CodonModel model;
  ChainState state;
};

TEST(ValueChecks, AFirstLikelihoodThatIsNotFiniteEndsTheRunNamingTheState) {
  // Has to be alive before the first check: it turns a fatal error into a FatalReport that the
  // test can catch, where the program itself would end.
  CaptureFatal capture;
  // A finite value passes however negative it is. The temporary TinyState lives until the call
  // returns, so the reference to its state stays valid.
  EXPECT_NO_THROW(checkStartLikelihood(TinyState(-12.5).state, 2, false));
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
    TinyState tiny(bad);
    try {
      checkStartLikelihood(tiny.state, 2, true);
      // Reached only when the check returned normally. FAIL leaves the test function, so the
      // second bad value is then not tried.
      FAIL() << "no error for " << bad;
    } catch (const FatalReport& report) {
      // valueText supplies the one part that differs between the rounds, "nan" or "-inf". The
      // indel of 0 is not set by TinyState and comes from the state's initial value.
      EXPECT_EQ(
          std::string(report.what()),
          "ERROR: Veltrane::initialize(): the log-likelihood of the starting state is " +
              valueText(bad) +
              ", not a finite number, at mu = 0.5, kappa = 2, indel = 0, omega = 0.25, rho = 3: "
              "values this far out cannot be computed; choose starting values or priors "
              "nearer the data\n");
      EXPECT_EQ(report.status, 13);
    }
  }
}

}  // namespace
