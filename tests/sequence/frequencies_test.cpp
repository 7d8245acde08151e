// Codon usage and indel frequency: estimates, checks of given values, and their messages.
#include "sequence/frequencies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "sequence/codons.h"
#include "tests/sequence/capture.h"

namespace {

// Codes for the prior on the indel rate. The cases below fix how they differ: with kNoPrior any
// indel in the data is an error, and with kFixedPrior the indel move may have probability zero,
// which kExponentialPrior does not allow.
constexpr int kExponentialPrior = 4;
constexpr int kFixedPrior = 1;
constexpr int kNoPrior = 0;

// The inputs of one call. The defaults ask for both estimates, of codon usage and of indel
// frequency, and are valid for data with indels.
struct Settings {
  std::vector<double> usage;  // empty: estimate
  double piindel = kPiindelNotGiven;
  int indelPriorCode = kExponentialPrior;
  double changeIndel = 0.1;
};

// Everything a call leaves behind. After a failure only outcome and after are meaningful with
// certainty; the vectors stay empty. The start value -1 of maxCodon cannot be mistaken for a
// result, which is 61 without indels and 62 with them.
struct Estimate {
  Outcome outcome;
  Settings after;  // the option values after the call
  std::vector<char> indelSite;
  int maxCodon = -1;
  std::vector<double> pi;
  std::vector<double> sqrtPi;
};

// Runs estimateFrequencies on a table with one row per sequence and one column per site. The table
// needs at least one row, and all rows must be as long as the first, which sets L. Entries 0 to 60
// are codons, 61 is an indel, and 62 and 63 are ambiguous codons.
Estimate estimate(const std::vector<std::vector<int>>& table, Settings settings) {
  const int n = static_cast<int>(table.size());
  const int L = static_cast<int>(table[0].size());
  Matrix<int> haplotype(n, L);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < L; ++j) haplotype[i][j] = table[i][j];
  Estimate result;
  result.after = settings;
  FrequencyOptions opt;
  // The options point into result.after, a copy, so values the call writes back can be compared
  // with the caller's settings, which stay unchanged. The copy has to be made before these
  // addresses are taken.
  opt.pi = &result.after.usage;
  opt.piindel = &result.after.piindel;
  opt.indelPriorCode = settings.indelPriorCode;
  opt.changeIndelProbability = settings.changeIndel;
  // These are passed in without a size; the call gives them their lengths, which the tests check.
  Vector<char> indelSite;
  Vector<double> pi;
  Vector<double> sqrtPi;
  result.outcome = runCaptured(
      [&] { estimateFrequencies(haplotype, n, L, opt, indelSite, result.maxCodon, pi, sqrtPi); });
  // A call that stopped early has not finished its outputs, so they are not copied.
  if (!result.outcome.failed) {
    result.indelSite.assign(indelSite.begin(), indelSite.end());
    result.pi.assign(pi.begin(), pi.end());
    result.sqrtPi.assign(sqrtPi.begin(), sqrtPi.end());
  }
  return result;
}

// The same frequency for each of the 61 codons, adding up to about `total`. A total other than 1
// serves the tests of the sum.
std::vector<double> uniformUsage(double total = 1.0) { return std::vector<double>(61, total / 61); }

// The "= 0.0" warnings for every codon state not in `present`, in index order.
std::string zeroWarnings(const std::set<int>& present) {
  std::string text;
  // The loop ends before state 61: an indel frequency of zero has a warning of its own with
  // another wording. With present = {0} this gives 60 lines.
  for (int k = 0; k < 61; ++k) {
    if (present.count(k) == 0) {
      text += "WARNING: Veltrane::initialize(): pi[" + std::to_string(k) + "](" + codonText(k) +
              ") = 0.0\n";
    }
  }
  return text;
}

// Includes entry 61 when there are indels. The sizes are compared first because the loop indexes
// both vectors. An ASSERT only leaves this helper, not the calling test, and requires it to return
// void.
void expectSquareRoots(const Estimate& e) {
  ASSERT_EQ(e.sqrtPi.size(), e.pi.size());
  for (size_t k = 0; k < e.pi.size(); ++k) EXPECT_EQ(e.sqrtPi[k], std::sqrt(e.pi[k])) << k;
}

// Of the six entries, codons 0 and 32 occur twice and codons 12 and 60 once, which gives 2/6 and
// 1/6.
TEST(CodonUsage, EstimatedWithoutIndels) {
  Settings s;
  s.piindel = 0.3;  // no indels: neither checked nor used
  s.indelPriorCode = kNoPrior;
  const Estimate e = estimate({{0, 32, 60}, {0, 32, 12}}, s);
  ASSERT_FALSE(e.outcome.failed) << e.outcome.output;
  std::string values;
  for (int k = 0; k < 61; ++k) {
    // The frequencies are printed with six significant digits and a blank after each, the last one
    // included.
    values += (k == 0 || k == 32) ? "0.333333 " : (k == 12 || k == 60) ? "0.166667 " : "0 ";
  }
  EXPECT_EQ(e.outcome.output,
            "Estimating codon usage from data:\n" + values + "\n" + zeroWarnings({0, 12, 32, 60}));
  EXPECT_EQ(e.maxCodon, 61);
  ASSERT_EQ(e.pi.size(), 61u);
  EXPECT_EQ(e.pi[0], 2.0 / 6.0);
  EXPECT_EQ(e.pi[12], 1.0 / 6.0);
  EXPECT_EQ(e.pi[1], 0.0);
  // The estimate is also written back to the usage option, while the unused piindel keeps its
  // value.
  EXPECT_EQ(e.after.usage, e.pi);
  EXPECT_EQ(e.after.piindel, 0.3);
  EXPECT_EQ(e.indelSite, (std::vector<char>{0, 0, 0}));
  expectSquareRoots(e);
}

TEST(CodonUsage, LeavesAmbiguousCodonsOut) {
  // States 62 and 63 are ambiguous codons: counted for no codon and no indel.
  Settings s;
  // Without a prior an indel would be fatal, so this setting also shows that 62 and 63 are not
  // taken for indels. Three of the six entries are ambiguous, and the other three codons get 1/3
  // each.
  s.indelPriorCode = kNoPrior;
  const Estimate e = estimate({{0, 62, 60}, {63, 32, 62}}, s);
  ASSERT_FALSE(e.outcome.failed) << e.outcome.output;
  EXPECT_EQ(e.maxCodon, 61);
  ASSERT_EQ(e.pi.size(), 61u);
  EXPECT_EQ(e.pi[0], 1.0 / 3.0);
  EXPECT_EQ(e.pi[32], 1.0 / 3.0);
  EXPECT_EQ(e.pi[60], 1.0 / 3.0);
  EXPECT_EQ(e.indelSite, (std::vector<char>{0, 0, 0}));
}

TEST(IndelFrequency, EstimatedAsTheIndelShareOfSitesWithIndels) {
  // One indel, in sequence 1 at site 2: d = 1, m = 1, e = 1 / (2 * 1).
  const Estimate e = estimate({{0, 61, 0}, {0, 0, 0}}, Settings{});
  ASSERT_FALSE(e.outcome.failed) << e.outcome.output;
  std::string values = "1 ";
  for (int k = 1; k < 61; ++k) values += "0 ";
  // The order is part of the check: codon usage first, then the indel frequency, then the warnings
  // for zero entries.
  EXPECT_EQ(e.outcome.output, "Estimating codon usage from data:\n" + values + "\n" +
                                  "Estimating indel frequency from the data: 0.5\n" +
                                  zeroWarnings({0}));
  EXPECT_EQ(e.maxCodon, 62);
  ASSERT_EQ(e.pi.size(), 62u);
  // Codon usage is a share of the five codons that are not indels, all of them codon 0, hence 1.
  // Entry 61 is stored beside it without rescaling, so the 62 entries together add up to 1.5.
  EXPECT_EQ(e.pi[0], 1.0);
  EXPECT_EQ(e.pi[61], 0.5);
  EXPECT_EQ(e.after.piindel, 0.5);
  EXPECT_EQ(e.indelSite, (std::vector<char>{0, 1, 0}));
  expectSquareRoots(e);
}

TEST(IndelFrequency, SharesAmongSeveralSites) {
  // Sites 1 and 3 hold indels (3 of their 6 entries); site 2 holds none.
  Settings s;
  // With usage given, only the indel frequency is estimated and printed. Counting site 2 as well
  // would give 3/9 instead of 3/6.
  s.usage = uniformUsage();
  const Estimate e = estimate({{61, 0, 61}, {0, 5, 61}, {0, 5, 7}}, s);
  ASSERT_FALSE(e.outcome.failed) << e.outcome.output;
  EXPECT_EQ(e.outcome.output, "Estimating indel frequency from the data: 0.5\n");
  EXPECT_EQ(e.indelSite, (std::vector<char>{1, 0, 1}));
  EXPECT_EQ(e.pi[61], 3.0 / 6.0);
}

// output is the complete text, including warnings and estimates printed before the error, so a
// case also fixes the order of the checks.
struct FailCase {
  const char* name;
  std::vector<std::vector<int>> table;
  Settings settings;
  std::string output;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FrequencyFailures : public testing::TestWithParam<FailCase> {};

TEST_P(FrequencyFailures, PrintExactlyAndStop) {
  const FailCase& c = GetParam();
  const Estimate e = estimate(c.table, c.settings);
  EXPECT_TRUE(e.outcome.failed);
  EXPECT_EQ(e.outcome.status, 13);
  EXPECT_EQ(e.outcome.output, c.output);
}

// The defaults for prior and move probability are valid with indels, so a case spells out only the
// values it is about.
Settings with(std::vector<double> usage, double piindel, int prior = kExponentialPrior,
              double change = 0.1) {
  Settings s;
  s.usage = std::move(usage);
  s.piindel = piindel;
  s.indelPriorCode = prior;
  s.changeIndel = change;
  return s;
}

// Uniform over the 58 codons other than TTC, ATG and GGG, scaled to `total`.
std::vector<double> usageWithoutSome(double total) {
  // Dividing by 58 rather than 61 keeps the sum at `total` once the three entries are set to zero.
  std::vector<double> usage(61, total / 58);
  usage[1] = usage[32] = usage[60] = 0.0;
  return usage;
}

// One of the two entries at the second site is an indel, so an estimate from this table would be
// 1/2.
const std::vector<std::vector<int>> kIndelAtSite2 = {{0, 61, 0}, {0, 0, 0}};

// Lengths 60 and 62 test both sides of the required 61. In piindel_estimated_one the only site
// with indels has them in both sequences: 2 / (2 * 1) = 1, which is refused just as a given value
// of 1 is, but with its own message. A table of indels alone fails only because usage has to be
// estimated; the same table passes further down with usage given.
INSTANTIATE_TEST_SUITE_P(
    Checks, FrequencyFailures,
    testing::Values(
        FailCase{
            "indels_need_a_prior", kIndelAtSite2, with({}, kPiindelNotGiven, kNoPrior),
            "ERROR: Veltrane::initialize(): indels detected, so the indel rate needs a prior: set "
            "indelPrior and indelParam (for example indelPrior = exponential, indelParam = 1); if "
            "the gaps only pad the ends of sequences, terminalGaps = missing reads them as unknown "
            "codons\n"},
        FailCase{"pi_too_short",
                 {{0}},
                 with(std::vector<double>(60, 1.0 / 60), 0.1),
                 "ERROR: Veltrane::initialize(): pi must be of length 61\n"},
        FailCase{"pi_too_long",
                 {{0}},
                 with(std::vector<double>(62, 1.0 / 62), 0.1),
                 "ERROR: Veltrane::initialize(): pi must be of length 61\n"},
        FailCase{"piindel_negative", kIndelAtSite2, with(uniformUsage(), -0.1),
                 "ERROR: Veltrane::initialize(): piindel must be non-negative\n"},
        FailCase{"piindel_one", kIndelAtSite2, with(uniformUsage(), 1.0),
                 "ERROR: Veltrane::initialize(): piindel must be less than one\n"},
        FailCase{"piindel_estimated_one",
                 {{0, 61}, {0, 61}},
                 with(uniformUsage(), kPiindelNotGiven),
                 "Estimating indel frequency from the data: 1\n"
                 "ERROR: Veltrane::initialize(): piindel was estimated to be one or greater. "
                 "This is an internal error\n"},
        FailCase{"indel_move_never_proposed", kIndelAtSite2,
                 with(uniformUsage(), 0.2, kExponentialPrior, 0.0),
                 "ERROR: Veltrane::initialize(): CHANGE_INDEL proposal probability equals "
                 "zero, but indels found\n"},
        FailCase{"pi_entry_negative",
                 {{0}},
                 with(
                     [] {
                       std::vector<double> u = uniformUsage();
                       // The sum falls to about 0.73, yet the expected output has no warning about
                       // it: the sign is checked before the sum.
                       u[5] = -0.25;
                       return u;
                     }(),
                     0.1),
                 "ERROR: Veltrane::initialize(): pi[5](TCC) is negative (-0.25)\n"},
        FailCase{"only_indels_nothing_to_estimate_usage_from",
                 {{61, 61}, {61, 61}},
                 with({}, 0.5),
                 "ERROR: Veltrane::initialize(): every codon of the alignment is an indel, so "
                 "codon usage cannot be estimated\n"},
        // The first occurring codon with frequency 0 is named after all the warnings and
        // before the sum is looked at.
        FailCase{"zero_frequency_for_an_occurring_codon",
                 {{0, 32, 60}},
                 with(usageWithoutSome(2.0), 0.1),
                 "WARNING: Veltrane::initialize(): pi[1](TTC) = 0.0\n"
                 "WARNING: Veltrane::initialize(): pi[32](ATG) = 0.0\n"
                 "WARNING: Veltrane::initialize(): pi[60](GGG) = 0.0\n"
                 "ERROR: Veltrane::initialize(): pi[32](ATG) = 0.0 but codon ATG occurs in the "
                 "alignment\n"}),
    [](const testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

// Valid values must reach pi unchanged and must not be altered in the options. A piindel of zero
// is allowed with a warning, and without indels even -3 is ignored, together with the missing
// prior and move.
TEST(GivenValues, UsedWhenValid) {
  struct Case {
    const char* name;
    std::vector<std::vector<int>> table;
    Settings settings;
    std::string output;
    double piindel;  // entry 61 of pi when maxCodon is 62
  };
  const Case cases[] = {
      {"piindel_given", kIndelAtSite2, with(uniformUsage(), 0.25), "", 0.25},
      {"piindel_zero", kIndelAtSite2, with(uniformUsage(), 0.0),
       "WARNING: Veltrane::initialize(): piindel has been set to equal zero\n", 0.0},
      {"indel_rate_fixed", kIndelAtSite2, with(uniformUsage(), 0.25, kFixedPrior, 0.0), "", 0.25},
      {"only_indels_with_given_usage", {{61, 61}, {61, 61}}, with(uniformUsage(), 0.5), "", 0.5},
      {"no_indels_ignore_piindel_and_move",
       {{0, 1}},
       with(uniformUsage(), -3.0, kNoPrior, 0.0),
       "",
       -1},
      {"zero_frequency_for_an_absent_codon",
       {{0, 5}},
       with(usageWithoutSome(1.0), 0.1),
       "WARNING: Veltrane::initialize(): pi[1](TTC) = 0.0\n"
       "WARNING: Veltrane::initialize(): pi[32](ATG) = 0.0\n"
       "WARNING: Veltrane::initialize(): pi[60](GGG) = 0.0\n",
       -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Estimate e = estimate(c.table, c.settings);
    ASSERT_FALSE(e.outcome.failed) << e.outcome.output;
    EXPECT_EQ(e.outcome.output, c.output);
    EXPECT_EQ(e.after.usage, c.settings.usage);
    EXPECT_EQ(e.after.piindel, c.settings.piindel);
    // A piindel of -1 in the table marks cases without indels. Zero is a real value, so the
    // comparison has to include it.
    const bool indels = c.piindel >= 0;
    EXPECT_EQ(e.maxCodon, indels ? 62 : 61);
    ASSERT_EQ(e.pi.size(), indels ? 62u : 61u);
    // Exact equality holds because these usages sum to one within the tolerance and are therefore
    // not rescaled.
    for (int k = 0; k < 61; ++k) EXPECT_EQ(e.pi[k], c.settings.usage[k]) << k;
    if (indels) {
      EXPECT_EQ(e.pi[61], c.piindel);
    }
    expectSquareRoots(e);
  }
}

// The inputs lie close to both sides of the tolerance: a sum of 1.0009 is kept silently, while
// 1.0011 gives a warning and is rescaled.
TEST(GivenValues, UsageWithinToleranceIsKeptOtherwiseRescaled) {
  std::vector<double> nearlyOne = uniformUsage();
  nearlyOne[5] += 0.0009;
  std::vector<double> rising(61);
  // The numerators 1 to 61 add up to 61 * 62 / 2 = 1891, so the sum is 1.891. Unequal entries show
  // that rescaling keeps their proportions.
  for (int k = 0; k < 61; ++k) rising[k] = (k + 1) / 1000.0;
  struct Case {
    std::vector<double> usage;
    std::string output;
  };
  const Case cases[] = {
      {nearlyOne, ""},
      {uniformUsage(2.0),
       "WARNING: Veltrane::initialize(): pi does not sum exactly to one (sums to 2)\n"},
      {uniformUsage(0.5),
       "WARNING: Veltrane::initialize(): pi does not sum exactly to one (sums to 0.5)\n"},
      {uniformUsage(1.0011),
       "WARNING: Veltrane::initialize(): pi does not sum exactly to one (sums to 1.0011)\n"},
      {rising,
       "WARNING: Veltrane::initialize(): pi does not sum exactly to one (sums to 1.891)\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const Estimate e = estimate({{0, 1}}, with(c.usage, kPiindelNotGiven));
    ASSERT_FALSE(e.outcome.failed) << e.outcome.output;
    EXPECT_EQ(e.outcome.output, c.output);
    // Rescaling multiplies by the reciprocal of the sum taken in index order.
    double given = 0;
    for (int k = 0; k < 61; ++k) given += c.usage[k];
    // An empty expected output marks usage that is kept as given. The reciprocal is formed first
    // because dividing each entry by the sum could differ in the last bit, and the comparison
    // below is exact.
    const double scale = c.output.empty() ? 1.0 : 1.0 / given;
    double sum = 0;
    for (int k = 0; k < 61; ++k) {
      EXPECT_EQ(e.pi[k], c.usage[k] * scale) << k;
      sum += e.pi[k];
    }
    EXPECT_EQ(e.after.usage, e.pi);
    // The bound must admit the usage that was kept with a sum of 1.0009.
    EXPECT_NEAR(sum, 1.0, 0.001);
  }
}

}  // namespace
