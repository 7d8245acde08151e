// The two likelihood modes of the real program's set-up: on the alignments of the golden runs,
// the example and further real alignments (with indels, several orderings, constant, variable
// and independent models), for states reached by the sampler and for random recombination
// rates, the linear-space model agrees with the log-space one at every assembly site; after a
// long run of local updates the running value of a fast chain agrees with a log-space
// computation from scratch.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "likelihood/copying_hmm.h"
#include "likelihood/hmm_wiring.h"
#include "run/veltrane.h"
#include "tests/run/e2e_support.h"

#ifndef VT_SOURCE_DIR
#error "VT_SOURCE_DIR must name the source tree"
#endif

namespace {

constexpr double kTolerance = 1e-9;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The control text with its FASTA made absolute (relative to `base`), its outputs sent to
// `dir` and the console switched off; `extra` lines are appended.
std::string relocated(const std::string& control, const std::string& base, const ScratchDir& dir,
                      const std::string& extra) {
  std::string out, fasta;
  bool thinning = false;
  for (const std::string& line : lines(control)) {
    const std::string key = line.substr(0, line.find(' '));
    if (key == "thinning") thinning = true;
    if (key == "FASTA") {
      fasta = line.substr(line.find('=') + 2);
      continue;
    }
    if (key == "outfile" || key == "datafile" || key == "overwrite" || key == "coutput") continue;
    out += line + "\n";
  }
  return out + "FASTA = " + (fasta[0] == '/' ? fasta : base + "/" + fasta) +
         "\noutfile = " + dir.file("trace.txt") + "\noverwrite = true\ncoutput = false\n" +
         // A trace as the only output needs a thinning interval.
         (thinning ? "" : "thinning = 1000\n") + extra;
}

// A main object set up from a control text, and a second copying model on the same inputs.
struct TwoModels {
  ScratchDir dir;
  Random random;
  Veltrane v;
  CopyingHmm other;

  TwoModels(const std::string& control, const std::string& base, const std::string& extra,
            LikelihoodMode otherMode) {
    const std::string path = dir.file("control.ini");
    std::ofstream(path) << relocated(control, base, dir, extra);
    std::string argument0 = path;
    char* argv[] = {&argument0[0], nullptr};
    ::testing::internal::CaptureStdout();
    v.initialize(1, argv, path.c_str(), &random);
    ::testing::internal::GetCapturedStdout();
    HmmAlignment alignment = hmmAlignmentOf(v.alignment.n, v.alignment.L, v.alignment.haplotype,
                                            v.alignment.indelSite.element, v.alignment.pi.element,
                                            v.alignment.sqrtPi.element);
    alignment.mode = otherMode;
    wireHmm(other, alignment, hmmChainOf(v.chain));
  }

  void fullPasses() {
    for (CopyingHmm* h : {&v.hmm, &other}) {
      h->forward(0, v.alignment.L - 1);
      h->backward(0, v.alignment.L - 1);
    }
  }
};

struct RealCase {
  const char* name;
  std::string control;  // path of a control file, or the control text itself
  std::string base;     // folder the FASTA name is relative to
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

const std::string kSource = VT_SOURCE_DIR;

std::string sharedControl(const std::string& fasta, const std::string& models, int norders) {
  return "FASTA = " + fasta + "\n" + models +
         "muPrior = inverse\nmuParam = 0.001, 10\nkappaPrior = inverse\nkappaParam = 0.1, 100\n"
         "omegaPrior = inverse\nomegaParam = 0.01, 100\nrhoPrior = inverse\nrhoParam = 0.001, 100\n"
         "indelPrior = exponential\nindelParam = 1\nCHANGE_ORDER = 0.05\nniter = 0\nseed = -31\n"
         "norders = " +
         std::to_string(norders) + "\n";
}

std::vector<RealCase> realCases() {
  std::vector<RealCase> cases;
  for (const char* golden : {"variable_both", "constant_independent", "indel_moves", "orderings",
                             "niter_zero_lysin", "datafile_only"}) {
    const std::string folder = kSource + "/tests/golden/" + golden;
    cases.push_back({golden, readText(folder + "/control.ini"), kSource + "/tests/golden"});
  }
  cases.push_back({"example", readText(kSource + "/examples/hiv_env_v3.ini"), kSource});
  cases.push_back({"flu, constant omega, variable rho",
                   sharedControl("bench/flu_h3n2_ha1_40.fasta",
                                 "OMEGA_MODEL = constant\nRHO_MODEL = variable\nrblock = 30\n", 2),
                   kSource});
  cases.push_back({"lysin with indels, independent omega",
                   sharedControl("tests/golden/data/abalone_lysin.fasta",
                                 "OMEGA_MODEL = independent\nRHO_MODEL = constant\n", 3),
                   kSource});
  cases.push_back(
      {"transmission with indels, variable, 4 orderings",
       sharedControl("tests/run/data/hiv_env_transmission.fasta",
                     "OMEGA_MODEL = variable\noblock = 10\nRHO_MODEL = independent\n", 4),
       kSource});
  return cases;
}

class LikelihoodModes : public ::testing::TestWithParam<RealCase> {};

// Every assembly site, each ordering's value too.
void expectAgreeEverywhere(TwoModels& s) {
  for (int site = -1; site <= s.v.alignment.L; ++site) {
    const double exact = s.v.hmm.logLikelihood(site);
    const std::vector<double> exactOrders(s.v.hmm.orderLik().element,
                                          s.v.hmm.orderLik().element + s.v.settings.norders);
    const double fast = s.other.logLikelihood(site);
    ASSERT_NEAR(fast, exact, kTolerance) << "site " << site;
    for (int i = 0; i < s.v.settings.norders; ++i) {
      ASSERT_NEAR(s.other.orderLik()[i], exactOrders[i], kTolerance)
          << "site " << site << ", ordering " << i;
    }
  }
}

// States reached by the sampler of `s.v`, and random rates on them: the two models agree.
void expectAgreeForRandomStates(TwoModels& s) {
  Random rates;
  rates.reseed(-404);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // States the chain reaches: a few moves of the real sampler.
    for (int it = 0; it < 15 * round; ++it) s.v.propose_move();
    s.fullPasses();
    expectAgreeEverywhere(s);
    // Recombination rates from 1e-6 to 50 on every block.
    std::vector<double> kept;
    for (int m = 0; m + 1 < s.v.alignment.L; ++m) {
      RhoBlock& b = *s.v.chain.rhoBlockOf[m];
      if (b.start != m) continue;
      kept.push_back(b.rho);
      b.rho = std::exp(std::log(1e-6) + rates.uniform() * std::log(5e7));
    }
    s.fullPasses();
    expectAgreeEverywhere(s);
    for (int m = 0, r = 0; m + 1 < s.v.alignment.L; ++m) {
      if (s.v.chain.rhoBlockOf[m]->start == m) s.v.chain.rhoBlockOf[m]->rho = kept[r++];
    }
    s.fullPasses();
  }
}

TEST_P(LikelihoodModes, FastAgreesWithExactAtEverySiteForRandomStates) {
  const RealCase& c = GetParam();
  TwoModels s(c.control, c.base, "", LikelihoodMode::Fast);
  expectAgreeForRandomStates(s);
}

// The program's own model in the fast mode on three threads (its passes, assemblies, model
// builds and mu rescales on the pool) against the log-space model on one.
TEST_P(LikelihoodModes, FastOnThreadsAgreesWithExactAtEverySiteForRandomStates) {
  const RealCase& c = GetParam();
  TwoModels s(c.control, c.base, "likelihood = fast\nthreads = 3\n", LikelihoodMode::Exact);
  expectAgreeForRandomStates(s);
}

INSTANTIATE_TEST_SUITE_P(RealAlignments, LikelihoodModes, ::testing::ValuesIn(realCases()),
                         [](const ::testing::TestParamInfo<RealCase>& p) {
                           std::string name = p.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// 100 000 iterations of block moves only, each refreshing the arrays on one side of its
// change; the running value is checked against a log-space computation from scratch along
// the way and at the end.
TEST(LikelihoodModesLongRun, LocalUpdatesDoNotDrift) {
  const std::string control =
      "FASTA = data/hiv_v3_6x24.fasta\nOMEGA_MODEL = variable\noblock = 4\nRHO_MODEL = variable\n"
      "rblock = 4\nmuPrior = fixed\nmuParam = 0.2\nkappaPrior = fixed\nkappaParam = 2\n"
      "omegaPrior = gamma\nomegaParam = 2, 0.5\nrhoPrior = inverse\nrhoParam = 0.001, 10\n"
      "CHANGE_OBLOCK = 0.05\nEXTEND_OBLOCK = 0.05\nSPLITMERGE_OBLOCK = 0.05\nCHANGE_RBLOCK = 0.3\n"
      "EXTEND_RBLOCK = 0.25\nSPLITMERGE_RBLOCK = 0.3\nCHANGE_MU = 0\nCHANGE_KAPPA = 0\n"
      "CHANGE_INDEL = 0\nnorders = 2\nniter = 0\nseed = -99\n";
  TwoModels s(control, kSource + "/tests/golden", "likelihood = fast\n", LikelihoodMode::Exact);
  ASSERT_TRUE(s.v.settings.fastLikelihood);
  long accepted = 0;
  for (int it = 1; it <= 100000; ++it) {
    s.v.propose_move();
    accepted += s.v.currentRecord().accepted ? 1 : 0;
    if (it % 25000 != 0) continue;
    s.other.forward(0, s.v.alignment.L - 1);
    s.other.backward(0, s.v.alignment.L - 1);
    ASSERT_NEAR(s.v.chain.currentLikelihood, s.other.logLikelihood(s.v.alignment.L / 2), kTolerance)
        << "after " << it << " iterations";
  }
  EXPECT_GT(accepted, 10000);  // the chain moved
}

}  // namespace

namespace {

// The data file without its two timing lines, which differ from run to run.
std::string withoutTimings(const std::string& text) {
  std::string out;
  for (const std::string& line : lines(text)) {
    if (line.rfind("memTime = ", 0) == 0 || line.rfind("compTime = ", 0) == 0) continue;
    out += line + "\n";
  }
  return out;
}

std::string runAndRead(const std::string& extra, const std::string& file, CommandResult* result) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl("niter = 300\ndatafile = data.txt\n" + extra));
  *result = dir.run("run.ini");
  return dir.read(file);
}

// A fast run says so on the console, before the memory line, and in a key line after the
// others in its data file; `likelihood = exact` (in any case) gives the files of a run without
// the option.
TEST(LikelihoodModesProgram, TheModeIsReportedOnlyWhenFast) {
  CommandResult plain, exact, fast, again;
  const std::string plainData = runAndRead("", "data.txt", &plain);
  const std::string exactData = runAndRead("likelihood = EXACT\n", "data.txt", &exact);
  const std::string fastData = runAndRead("likelihood = fast\n", "data.txt", &fast);
  const std::string fastAgain = runAndRead("likelihood = Fast\n", "data.txt", &again);
  for (const CommandResult* r : {&plain, &exact, &fast, &again})
    ASSERT_EQ(r->status, 0) << r->output;

  EXPECT_EQ(plain.output.find("Likelihood: "), std::string::npos);
  const auto setUp = [](const CommandResult& r) {
    return r.output.substr(0, r.output.find("\rMemory"));
  };
  EXPECT_EQ(setUp(exact), setUp(plain));
  EXPECT_NE(fast.output.find("Likelihood: fast (linear space with rescaling)\n"
                             "Required memory size is approximately "),
            std::string::npos)
      << fast.output;

  EXPECT_EQ(withoutTimings(exactData), withoutTimings(plainData));
  EXPECT_EQ(plainData.find("likelihood = "), std::string::npos);
  const std::vector<std::string> header = lines(fastData.substr(0, fastData.find("*\n")));
  ASSERT_GE(header.size(), 2u);
  EXPECT_EQ(header[header.size() - 2].rfind("compTime = ", 0), 0u);
  EXPECT_EQ(header.back(), "likelihood = fast");
  // Reproducible from the seed; the header differs from an exact run's by the one line.
  EXPECT_EQ(withoutTimings(fastAgain), withoutTimings(fastData));
  std::string fastWithoutLine = withoutTimings(fastData);
  fastWithoutLine.erase(fastWithoutLine.find("likelihood = fast\n"), 18);
  EXPECT_EQ(fastWithoutLine.substr(0, fastWithoutLine.find("*\n")),
            withoutTimings(plainData).substr(0, withoutTimings(plainData).find("*\n")));
}

}  // namespace

namespace {

// The values after the data file's '*' line, split at tabs.
std::vector<double> records(const std::string& data) {
  std::vector<double> values;
  std::stringstream rest(data.substr(data.find("*\n") + 2));
  std::string cell;
  // strtod: an unevaluated record holds the lowest double, whose 16 digits round beyond it.
  while (std::getline(rest, cell, '\t')) values.push_back(std::strtod(cell.c_str(), nullptr));
  return values;
}

// The checking mode, which recomputes both arrays at every iteration and assembles at a fixed
// site, runs the same fast chain as the local refreshes: the same moves and decisions, the same
// likelihoods to rounding.
TEST(LikelihoodModesProgram, FastRecomputingModeRunsTheChainOfLocalRefreshes) {
  const std::string control = readText(kSource + "/tests/golden/variable_both/control.ini");
  std::vector<double> runs[2];
  for (int r = 0; r < 2; ++r) {
    ScratchDir dir;
    const std::string extra = std::string("likelihood = fast\nniter = 400\ndatafile = ") +
                              dir.file("data.txt") + "\n" +
                              (r == 1 ? "efficient = false\nevaluate = 7\n" : "");
    dir.write("run.ini", relocated(control, kSource + "/tests/golden", dir, extra));
    const CommandResult result = dir.run("run.ini");
    ASSERT_EQ(result.status, 0) << result.output;
    runs[r] = records(dir.read("data.txt"));
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  const size_t startLength = runs[0].size() - 6 * 400;
  for (size_t x = 0; x < runs[0].size(); ++x) {
    const bool inRecords = x >= startLength;
    const size_t field = inRecords ? (x - startLength) % 6 : 0;
    // Fields 4 and 5 of a record and field 2 of the starting state are likelihoods or ratios.
    const bool likelihood = inRecords ? (field == 4 || field == 5) : x == 2;
    if (likelihood && std::isfinite(runs[0][x])) {
      ASSERT_NEAR(runs[1][x], runs[0][x], kTolerance) << "value " << x;
    } else {
      ASSERT_EQ(runs[1][x], runs[0][x]) << "value " << x;
    }
  }
}

}  // namespace
