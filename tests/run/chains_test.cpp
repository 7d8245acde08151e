// Several independent chains in one run: each chain writes what it writes run alone with its
// seed, on any number of threads; a killed run resumes to the same bytes; the stop rule stops
// every chain at the same iteration for the same seed; bad values are refused.
#include "run/chains.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/run/background_run.h"
#include "tests/run/e2e_support.h"

namespace {

// Six sequences of 20 codons with an internal gap: 62 states, every move type in play.
const char* const kAlignment =
    ">s1\nACTAGACCCAACAACAATACAAGAAAAAGTATACATATAGGACCAGGGAGAGCATTTTAT\n"
    ">s2\nACTAGACCCAACAACAATACAAGAAAAGGTATACATATAGGACCAGGGAGAGCATTTTAT\n"
    ">s3\nACTAGACCCAACAAT---ACAAGAAAAAGTATACATATAGGACCAGGGAGAGCATTTTAT\n"
    ">s4\nACTAGACCCAGCAACAATACAAGAAAAAGTATACTTATAGGACCAGGGAGAGCATTTTAT\n"
    ">s5\nACCAGACCCAACAACAATACAAGAAAAAGTATACATATAGGACCAGGGAGAGCCTTTTAT\n"
    ">s6\nACTAGACCCAACAACAATACGAGAAAAAGTATACATATGGGACCAGGGAGAGCATTTTAT\n";

// Random orderings (drawn from each chain's own stream), tuning, the joint move; blocks of a
// mean length that the small alignment of four codons allows too.
std::string control(int niter, const std::string& extra) {
  return "FASTA = aln.fasta\nOMEGA_MODEL = variable\noblock = 2\nRHO_MODEL = variable\n"
         "rblock = 2\nmuPrior = inverse\nmuParam = 0.001, 10\nkappaPrior = inverse\n"
         "kappaParam = 0.1, 100\nomegaPrior = inverse\nomegaParam = 0.01, 100\n"
         "rhoPrior = exponential\nrhoParam = 1\nindelPrior = exponential\nindelParam = 1\n"
         "CHANGE_INDEL = 0.1\nCHANGE_ORDER = 0.05\nCHANGE_MU_OMEGA = 0.1\ntune = 400\n"
         "norders = 2\nseed = -77\nthinning = 2\noutfile = trace.txt\ndatafile = data.txt\n"
         "coutput = false\nniter = " +
         std::to_string(niter) + "\n" + extra;
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The alignment (the one above unless given) and the control file in `dir`.
void fill(const ScratchDir& dir, const std::string& controlText,
          const char* alignment = kAlignment) {
  dir.write("aln.fasta", alignment);
  dir.write("run.ini", controlText);
}

// The orderings a run drew, from its console, as the command line takes them: "0 2 5 ...".
std::string drawnOrderings(const std::string& console) {
  const std::string mark = "The following are used...\n";
  const std::size_t at = console.find(mark);
  EXPECT_NE(at, std::string::npos) << console;
  std::string list = console.substr(at + mark.size());
  list = list.substr(0, list.find('\n'));
  std::string words;
  for (char c : list) words += std::isdigit(static_cast<unsigned char>(c)) ? c : ' ';
  return words;
}

// Chain c's outputs in `dir` against those of the chain run alone in `alone`.
void expectChainOutputs(const ScratchDir& dir, const ScratchDir& alone, int c) {
  const std::string trace = "trace_chain" + std::to_string(c) + ".txt";
  const std::string data = "data_chain" + std::to_string(c) + ".txt";
  ASSERT_TRUE(dir.exists(trace)) << trace;
  EXPECT_TRUE(dir.read(trace) == alone.read(trace)) << trace << " differs";
  EXPECT_TRUE(withoutTimes(dir.read(data)) == withoutTimes(alone.read(data))) << data << " differs";
}

TEST(ChainNames, SeedsAndFileNames) {
  EXPECT_EQ(chainSeed(-77, 1), -77);
  EXPECT_EQ(chainSeed(-77, 3), -77 - 2 * 104729);
  EXPECT_EQ(chainSeed(0, 1), -1);  // the generator takes 0 as -1
  // Brought back into the generator's range.
  EXPECT_EQ(chainSeed(-2147483600, 2), static_cast<int>(-2147483600LL - 104729 + 2147483647));
  const struct {
    const char* name;
    int c;
    const char* expected;
  } cases[] = {
      {"trace.txt", 2, "trace_chain2.txt"}, {"out/run.data.txt", 1, "out/run.data_chain1.txt"},
      {"trace", 4, "trace_chain4"},         {"a.b/trace", 3, "a.b/trace_chain3"},
      {".hidden", 2, ".hidden_chain2"},     {"", 2, ""}};
  for (const auto& c : cases) EXPECT_EQ(chainFileName(c.name, c.c), c.expected) << c.name;
}

// Three chains side by side on 1, 2 and 8 threads (with heated chains in segments too): every
// chain's trace and data file are those of the chain run alone with its seed.
TEST(Chains, EachChainWritesWhatItWritesRunAlone) {
  const int niter = 500;
  const struct {
    const char* name;
    const char* extra;
  } settings[] = {{"plain", ""}, {"heated_segments", "heatedChains = 2\nswapEvery = 5\n"}};
  for (const auto& s : settings) {
    SCOPED_TRACE(s.name);
    ScratchDir alone;
    fill(alone, control(niter, s.extra));
    // Chain 1 draws the orderings; the others copy along them, as orders given.
    std::string orders;
    for (int c = 1; c <= 3; ++c) {
      const std::string n = std::to_string(c);
      const CommandResult r =
          alone.run("run.ini -seed " + std::to_string(chainSeed(-77, c)) + " -outfile trace_chain" +
                    n + ".txt -datafile data_chain" + n + ".txt -threads 2" + orders);
      ASSERT_EQ(r.status, 0) << r.output;
      if (c == 1) orders = " -orders " + drawnOrderings(r.output);
    }
    for (int threads : {1, 2, 8}) {
      SCOPED_TRACE(threads);
      ScratchDir dir;
      fill(dir, control(niter, s.extra));
      const CommandResult r = dir.run("run.ini -chains 3 -threads " + std::to_string(threads));
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("Running 3 independent chains"), std::string::npos) << r.output;
      for (int c = 1; c <= 3; ++c) expectChainOutputs(dir, alone, c);
      EXPECT_FALSE(dir.exists("trace.txt"));
    }
  }
}

// Killed a few times and resumed from the checkpoint that holds every chain: the outputs of
// the run left alone, the stop rule's decision included.
TEST(Chains, AKilledRunResumesToTheSameBytes) {
  const int niter = 12000;
  const std::string rule =
      "chains = 3\nthreads = 3\nstop = converged\ncheckEvery = 250\nmaxRhat = 1.1\n"
      "minESS = 50\nmaxSpread = 0.3\n";
  ScratchDir alone;
  fill(alone, control(niter, rule), smallAlignment());
  const CommandResult reference = alone.run("run.ini");
  ASSERT_EQ(reference.status, 0) << reference.output;

  ScratchDir dir;
  fill(dir, control(niter, rule + "checkpoint = run.ckp\ncheckpointEvery = 0.001\n"),
       smallAlignment());
  std::mt19937 draw(20261231);
  std::vector<std::string> args = {"run.ini"};
  int kills = 0;
  for (int round = 0; round < 3; ++round) {
    const std::size_t before = lines(dir.read("trace_chain3.txt")).size();
    const std::size_t target = before + 200 + draw() % 400;
    Background run(dir, args, "console" + std::to_string(round) + ".txt");
    while (run.running() &&
           (lines(dir.read("trace_chain3.txt")).size() < target || !dir.exists("run.ckp"))) {
      pause(5);
    }
    if (!run.running()) break;  // converged before this kill
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(), -1);
    ++kills;
    ASSERT_TRUE(dir.exists("run.ckp")) << "no checkpoint after round " << round;
    args = {"run.ini", "-resume", "run.ckp"};
  }
  EXPECT_GE(kills, 1);
  const CommandResult last = dir.run("run.ini -resume run.ckp");
  ASSERT_EQ(last.status, 0) << last.output;
  EXPECT_NE(last.output.find("Resuming 3 chains from checkpoint run.ckp after "), std::string::npos)
      << last.output;
  for (int c = 1; c <= 3; ++c) expectChainOutputs(dir, alone, c);
  EXPECT_FALSE(dir.exists("run.ckp"));
}

// The stop rule: the same seed stops at the same iteration on any number of threads; the trace
// ends there; the console and every data file say why and when.
TEST(Chains, TheStopRuleStopsEveryChainAtTheSameIteration) {
  const std::string rule =
      "chains = 4\nstop = converged\ncheckEvery = 250\nmaxRhat = 1.1\nminESS = 50\n"
      "maxSpread = 0.3\n";
  ScratchDir one;
  fill(one, control(100000, rule + "threads = 1\n"), smallAlignment());
  ScratchDir three;
  fill(three, control(100000, rule + "threads = 3\n"), smallAlignment());
  const CommandResult a = one.run("run.ini");
  const CommandResult b = three.run("run.ini");
  ASSERT_EQ(a.status, 0) << a.output;
  ASSERT_EQ(b.status, 0) << b.output;
  const std::string prefix = "Converged: stopped every chain after ";
  const std::size_t at = a.output.find(prefix);
  ASSERT_NE(at, std::string::npos) << a.output;
  const int stopped = std::stoi(a.output.substr(at + prefix.size()));
  EXPECT_EQ((stopped - 400) % 250, 0) << stopped;  // a check after the tuned iterations
  EXPECT_LT(stopped, 100000);
  EXPECT_NE(b.output.find(prefix + std::to_string(stopped) + " of 100000 iterations"),
            std::string::npos)
      << b.output;
  EXPECT_NE(a.output.find("Verdict: converged after " + std::to_string(stopped) + " iterations"),
            std::string::npos)
      << a.output;
  for (int c = 1; c <= 4; ++c) {
    const std::string trace = "trace_chain" + std::to_string(c) + ".txt";
    const std::string data = "data_chain" + std::to_string(c) + ".txt";
    EXPECT_TRUE(one.read(trace) == three.read(trace)) << trace;
    const std::vector<std::string> rows = lines(one.read(trace));
    EXPECT_EQ(rows.back().substr(0, rows.back().find('\t')), std::to_string(stopped));
    const std::string header = one.read(data);
    EXPECT_NE(header.find("\nniter = " + std::to_string(stopped) + "\n"), std::string::npos);
    EXPECT_NE(
        header.find("\nstop = converged after " + std::to_string(stopped) + " iterations\n*\n"),
        std::string::npos);
  }
  // The summary reads a stopped chain's data file.
  const CommandResult summary = runCommand(
      "cd '" + one.path() + "' && '" VELTRANE_SUMMARY_BINARY "' --burnin 100 data_chain1.txt 2>&1");
  EXPECT_EQ(summary.status, 0) << summary.output;
}

// The options are read before the run decides how many chains it has, from a regular file only.
TEST(Chains, AControlFileFromAPipeIsRefusedBeforeItIsRead) {
  // A pipe gives its text once and may never end: the control file must be a regular file,
  // whether the run has one chain or several.
  ScratchDir dir;
  fill(dir, control(50, "chains = 2\n"), smallAlignment());
  const CommandResult r =
      runCommand("cd '" + dir.path() +
                 "' && mkfifo pipe.ini && (cat run.ini > pipe.ini &) && '" VELTRANE_BINARY
                 "' pipe.ini 2>&1; "
                 "cat pipe.ini > /dev/null");
  EXPECT_NE(r.output.find("File pipe.ini is a pipe (FIFO), not a control file"), std::string::npos)
      << r.output;
  EXPECT_FALSE(dir.exists("trace_chain2.txt"));
}

// summary = PREFIX: a run of one chain, unchanged, then its summary and answer.
TEST(Chains, OneChainWithASummaryEndsWithItsAnswer) {
  ScratchDir plain;
  fill(plain, control(600, ""), smallAlignment());
  ScratchDir dir;
  fill(dir, control(600, "summary = one\n"), smallAlignment());
  ASSERT_EQ(plain.run("run.ini").status, 0);
  const CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(dir.read("trace.txt") == plain.read("trace.txt"));
  EXPECT_NE(r.output.find("Summary of the chain after a burn-in of 400 iterations:\n"),
            std::string::npos)
      << r.output;
  const std::vector<std::string> console = lines(r.output);
  ASSERT_GE(console.size(), 2u);
  EXPECT_EQ(console[console.size() - 2].rfind("Called (Bayes factor >= 10", 0), 0u);
  EXPECT_EQ(console.back().rfind("Not to trust yet: ", 0), 0u);
  EXPECT_TRUE(dir.exists("one_summary.json"));
  EXPECT_TRUE(dir.exists("one_report.html"));
}

TEST(Chains, BadValuesAreRefusedNamingTheOption) {
  const std::string origin = "ERROR: Veltrane::initialize(): ";
  const struct {
    const char* given;
    std::string message;
  } cases[] = {
      {"chains = 0", "chains must be a whole number of 1 or more, not \"0\""},
      {"chains = 2.5", "chains must be a whole number of 1 or more, not \"2.5\""},
      {"chains = four", "chains must be a whole number of 1 or more, not \"four\""},
      {"chains = 65", "chains must be at most 64"},
      {"chains = 2\nstop = soon", "stop must be niter or converged, not \"soon\""},
      {"stop = converged", "stop = converged compares chains: it needs chains of 2 or more"},
      {"chains = 2\ncheckEvery = 0", "checkEvery must be a whole number of 1 or more, not \"0\""},
      {"chains = 2\nburnin = -5", "burnin must be a whole number of 0 or more, not \"-5\""},
      {"chains = 2\nmaxRhat = 1", "maxRhat must be a finite number above 1, not \"1\""},
      {"chains = 2\nmaxRhat = inf", "maxRhat must be a finite number above 1, not \"inf\""},
      {"chains = 2\nminESS = nan", "minESS must be a finite number of 1 or more, not \"nan\""},
      {"chains = 2\nminESS = 0.5", "minESS must be a finite number of 1 or more, not \"0.5\""},
      {"chains = 2\nmaxSpread = 0", "maxSpread must be a number above 0 and at most 1, not \"0\""},
      {"chains = 2\nmaxSpread = 1.5",
       "maxSpread must be a number above 0 and at most 1, not \"1.5\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    ScratchDir dir;
    fill(dir, control(10, std::string(c.given) + "\n"));
    const CommandResult r = dir.run("run.ini");
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.output, origin + c.message + "\n");
    EXPECT_FALSE(dir.exists("trace_chain1.txt"));
  }
}

// The pooled diagnostics: chains that sample one distribution converge; a chain stuck
// elsewhere does not, and the estimate of the iterations still needed grows with the gap.
TEST(ConvergenceRule, AgreementOfChainsFromTheirSamples) {
  std::mt19937 draw(7);
  std::normal_distribution<double> normal;
  const auto chainsAt = [&](double shift, int n, double p) {
    std::vector<ChainSamples> chains(4);
    for (int m = 0; m < 4; ++m) {
      for (int i = 0; i < n; ++i) {
        std::array<double, kFollowed> v{};
        for (double& x : v) x = normal(draw) + (m == 3 ? shift : 0.0);
        v[4] = 1;  // a quantity that never moves is left out
        std::vector<char> above = {static_cast<char>(i % 2),
                                   static_cast<char>((m == 3 ? p : 0.5) * 10 > i % 10)};
        chains[m].add(v, above);
      }
    }
    return chains;
  };
  ChainPlan plan;
  const auto check = [&](const std::vector<ChainSamples>& chains) {
    std::vector<const ChainSamples*> all;
    for (const ChainSamples& s : chains) all.push_back(&s);
    return checkConvergence(all, plan, 1000 + static_cast<int>(chains[0].counted), 1000);
  };
  const ConvergenceCheck agree = check(chainsAt(0, 2000, 0.5));
  EXPECT_TRUE(agree.converged) << checkText(agree);
  EXPECT_EQ(agree.more, 0);
  EXPECT_LT(agree.worstRhat, 1.01);
  EXPECT_NE(agree.worstRhatQuantity, 4);

  const ConvergenceCheck apart = check(chainsAt(1.0, 2000, 0.5));
  EXPECT_FALSE(apart.converged);
  EXPECT_GT(apart.worstRhat, 1.1);
  EXPECT_GT(apart.more, 0);

  const ConvergenceCheck spread = check(chainsAt(0, 2000, 0.9));
  EXPECT_FALSE(spread.converged);
  EXPECT_EQ(spread.worstSpreadCodon, 1);
  EXPECT_NEAR(spread.worstSpread, 0.4, 1e-12);
}

// A chain's samples stay bounded: thinned by two when full, every kept sample a whole number
// of the doubled interval from the burn-in; the codon counts keep every sample. Their text
// comes back exactly.
TEST(ConvergenceRule, SamplesStayBoundedAndComeBackFromTheirText) {
  ChainSamples s;
  s.interval = 3;
  for (int i = 1; i <= 10000; ++i) {
    std::array<double, kFollowed> v{};
    v[0] = i;
    v[6] = -1.0 / i;
    s.add(v, {static_cast<char>(i % 3 == 0)});
  }
  EXPECT_LT(s.kept.size(), ChainSamples::kMaxSamples);
  EXPECT_EQ(s.factor, 4);
  for (std::size_t k = 0; k < s.kept.size(); ++k) {
    EXPECT_EQ(s.kept[k][0], 4.0 * (k + 1));
  }
  EXPECT_EQ(s.counted, 10000);
  EXPECT_EQ(s.above[0], 3333);
  std::vector<ChainSamples> back(1);
  ASSERT_TRUE(readSamplesText(samplesText({s}), back));
  EXPECT_EQ(back[0].factor, s.factor);
  EXPECT_EQ(back[0].interval, 3);
  ASSERT_EQ(back[0].kept.size(), s.kept.size());
  for (std::size_t k = 0; k < s.kept.size(); ++k) EXPECT_EQ(back[0].kept[k], s.kept[k]);
  EXPECT_EQ(back[0].above, s.above);
  std::vector<ChainSamples> two(2);
  EXPECT_FALSE(readSamplesText(samplesText({s}), two));
  EXPECT_FALSE(readSamplesText(samplesText({s}) + "7", back));
}

}  // namespace
