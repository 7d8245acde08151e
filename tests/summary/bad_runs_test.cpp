// veltrane-summary on runs it cannot summarise faithfully: values no chain can hold, sizes that
// overflow or do not fit in memory, outputs that cannot be written (status 1 and a message);
// and a trace cut in its last row (read up to the row before, with a warning).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/summary/run_files.h"
#include "tests/support/run_binary.h"

namespace {

// Each test builds a data file or trace as text from the toy chain, spoils one thing in it, writes
// it to a temporary file and runs the summary binary through the shell, then compares exit status
// and output with fixed strings. The small builders below return whole file texts, so the table of
// bad runs can pair each text with its message; separate tests cover cases that need a second
// file, a special file or a resource limit. The messages are compared literally, so rewording one
// in the tool means changing it here too. Output prefixes must be cleared before a run, because
// the temporary paths have fixed names and can hold tables from an earlier one.
const std::string kSummary = VT_SUMMARY_BIN;
// The suffixes that freshPrefix deletes and the table test looks for; an output with another
// suffix is neither cleared nor checked.
const char* const kTables[] = {"_sites.tsv", "_intervals.tsv", "_scalars.tsv", "_moves.tsv"};
const double kNan = std::numeric_limits<double>::quiet_NaN();
// 3.40282e+38 is the largest float in six digits. The cases append this to a value that is finite
// as a double, to tell it from the messages about inf and nan.
const char* const kRunOff =
    ", beyond the largest value a summary keeps (3.40282e+38): the chain has run off (a value "
    "drifting under an improper prior?)";

std::string freshPrefix(const std::string& name) {
  const std::string prefix = tempPath(name);
  // The result of remove is ignored, since on a first run there is nothing to delete.
  for (const char* t : kTables) std::remove((prefix + t).c_str());
  return prefix;
}

// The index counts from 0 in the flat list of starting values. The messages in the table show the
// places used: 2 is the likelihood, 6 mu, 7 kappa, 11 the omega of codon 1 and 14 a rho.
std::string withStart(int index, double value) {
  DataFileFixture d = toyChain();
  d.start[index] = value;
  return dataFileText(d);
}

// L is a string so that a case can write a number no int holds. Just the header line changes:
// blocks and frequencies stay those of 6 codons, which is what makes the header disagree with the
// rest.
std::string withHeaderL(const std::string& L) {
  std::string text = dataFileText(toyChain());
  // The 7 is the length of the searched text with both line ends. If the fixture stops writing
  // this line, find gives npos and replace throws, so the test fails instead of running on an
  // unspoiled file.
  text.replace(text.find("\nL = 6\n"), 7, "\nL = " + L + "\n");
  return text;
}

std::string traceWith(int row, bool omega, int index, double value) {
  std::vector<TraceRow> rows = toyChainStates();
  (omega ? rows[row].omega : rows[row].rho)[index] = value;
  return traceText(rows);
}

std::string traceWithMu(int row, double mu) {
  std::vector<TraceRow> rows = toyChainStates();
  rows[row].mu = mu;
  return traceText(rows);
}

std::string withRecordLikelihood(int record, double likelihood) {
  DataFileFixture d = toyChain();
  // Column 4 of a record is its log-likelihood. Record 1 is the one the tool reports as iteration
  // 2.
  d.records[record][4] = likelihood;
  return dataFileText(d);
}

std::string withPi(int codon, double value) {
  DataFileFixture d = toyChain();
  d.pi[codon] = value;
  return dataFileText(d);
}

std::string withModels(const std::string& omegaModel, const std::string& rhoModel) {
  std::string text = dataFileText(toyChain());
  // The 42 covers both lines with their line ends (22 + 20), so the two must stay adjacent and in
  // this order in the fixture's header.
  text.replace(text.find("omegaModel = variable\nrhoModel = variable\n"), 42,
               "omegaModel = " + omegaModel + "\nrhoModel = " + rhoModel + "\n");
  return text;
}

struct BadRun {
  // Also used as the test's name and in its file names, so it must be unique and hold just letters
  // and digits, as GoogleTest requires of parameter names.
  const char* name;
  std::string text;
  std::string message;  // after "veltrane-summary: error: " + the path + ": "
};

// GoogleTest finds this by argument-dependent lookup and prints the name in reports instead of the
// object's bytes.
void PrintTo(const BadRun& c, std::ostream* os) { *os << c.name; }

class BadRunIsRefused : public ::testing::TestWithParam<BadRun> {};

TEST_P(BadRunIsRefused, WithStatusOneAMessageAndNoTables) {
  const BadRun& c = GetParam();
  const std::string path = writeFile(std::string("badrun_") + c.name, c.text);
  const std::string prefix = freshPrefix(std::string("badrun_") + c.name);
  // Standard error joins standard output, so the exact comparison below also fails if the tool
  // prints part of a report before it refuses the run.
  const CommandResult r = runCommand(kSummary + " --prefix " + prefix + " " + path + " 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "veltrane-summary: error: " + path + ": " + c.message + "\n");
  // A table here can come from this run alone, because freshPrefix removed older ones.
  for (const char* t : kTables) EXPECT_FALSE(fileExists(prefix + t)) << t;
}

// The sizes sit on both sides of the int limit: 2147483648 does not fit in 32 bits, 2147483647
// does, and both must give the same message. Likewise 1e308 and 1e39 are finite doubles that pass
// the test for finite values, yet exceed the float range, so they must reach the other message.
INSTANTIATE_TEST_SUITE_P(
    Table, BadRunIsRefused,
    ::testing::Values(
        BadRun{"StartLikelihoodNan", withStart(2, kNan),
               "the starting likelihood is nan (it must be a finite number)"},
        BadRun{"StartMuNan", withStart(6, kNan),
               "the starting mu is nan (it must be a finite number of 0 or more)"},
        BadRun{"StartKappaInfinite", withStart(7, std::numeric_limits<double>::infinity()),
               "the starting kappa is inf (it must be a finite number of 0 or more)"},
        BadRun{"StartOmegaNegative", withStart(11, -0.5),
               "the starting omega is -0.5 (it must be a finite number of 0 or more)"},
        BadRun{"StartRhoNan", withStart(14, kNan),
               "the starting rho is nan (it must be a finite number of 0 or more)"},
        BadRun{"HeaderLBeyondTheIntRange", withHeaderL("2147483648"),
               "the data file header holds impossible sizes (n = 4, L = 2147483648, niter = 10, "
               "maxCodon = 61)"},
        BadRun{"HeaderLAtTheIntLimit", withHeaderL("2147483647"),
               "the data file header holds impossible sizes (n = 4, L = 2147483647, niter = 10, "
               "maxCodon = 61)"},
        BadRun{"HeaderLSmallerThanTheBlocks", withHeaderL("3"),
               "the starting omega blocks do not partition the 3 codons"},
        BadRun{"HeaderLDisagreesWithAnIndependentModel", withModels("independent", "variable"),
               "the starting state has 2 omega blocks, but the independent omega model over the "
               "L = 6 codons of the header has 6"},
        BadRun{"ConstantModelWithTwoBlocks", withModels("constant", "constant"),
               "the starting state has 2 omega blocks, but the constant omega model over the "
               "L = 6 codons of the header has 1"},
        BadRun{
            "TraceOmegaNegative", traceWith(3, true, 0, -0.5),
            "line 5: omega of codon 1 is -0.5 (omega and rho must be finite numbers of 0 or more)"},
        BadRun{"TraceRhoNan", traceWith(2, false, 4, kNan),
               "line 4: rho of interval 5 is nan (omega and rho must be finite numbers of 0 or "
               "more)"},
        BadRun{"TraceMuInfinite", traceWithMu(2, std::numeric_limits<double>::infinity()),
               "line 4: mu is inf (the values of a state must be finite numbers)"},
        BadRun{"AcceptedRecordWithAnInfiniteLikelihood",
               withRecordLikelihood(1, std::numeric_limits<double>::infinity()),
               "iteration 2: accepted SPLIT_OBLOCK with the log-likelihood inf (the state of a "
               "chain has a finite log-likelihood)"},
        BadRun{"HeaderPiInfinite", withPi(3, std::numeric_limits<double>::infinity()),
               "pi in the data file header holds inf (codon frequencies are numbers from 0 to 1)"},
        BadRun{"HeaderPiAboveOne", withPi(0, 1.5),
               "pi in the data file header holds 1.5 (codon frequencies are numbers from 0 to 1)"},
        // Per-site values are kept as float: one beyond its range would show as inf.
        BadRun{"TraceOmegaBeyondTheLargestKept", traceWith(3, true, 0, 1e308),
               "line 5: omega of codon 1 is 1e+308" + std::string(kRunOff)},
        BadRun{"StartOmegaBeyondTheLargestKept", withStart(11, 1e39),
               "iteration 1: omega of codon 1 is 1e+39" + std::string(kRunOff)}),
    [](const ::testing::TestParamInfo<BadRun>& p) { return std::string(p.param.name); });

// A data file is checked against the alignment its header names when that lies beside it: a
// header L beyond the codons of its run is refused, the alignment of the run is accepted.
TEST(BadRuns, AHeaderThatDoesNotFitItsAlignmentIsRefused) {
  const std::string name = "named.fasta";
  const std::string alignment = tempPath(name);
  // The first case is the control: 6 codons and L = 6 agree. Then the header claims too many
  // codons (9 against 6), and last the alignment is too short (5 codons, 15 letters a sequence,
  // against 6).
  for (const auto& [codons, L, refused] :
       {std::tuple<int, std::string, bool>{6, "6", false}, {6, "9", true}, {5, "6", true}}) {
    std::string sequences;
    // Four sequences match the n = 4 of the toy header, so L is all that can disagree.
    for (int s = 0; s < 4; ++s)
      sequences += ">s" + std::to_string(s) + "\n" + std::string(3 * codons, 'A') + "\n";
    // The temporary stream closes at the end of this statement, so the alignment is complete on
    // disk before the tool runs.
    std::ofstream(alignment, std::ios::binary) << sequences;
    DataFileFixture d = toyChain();
    d.fasta = name;
    std::string text = dataFileText(d);
    text.replace(text.find("\nL = 6\n"), 7, "\nL = " + L + "\n");
    const std::string path = writeFile("badrun_named_alignment", text);
    const CommandResult r = runCommand(
        kSummary + " --prefix " + freshPrefix("badrun_named_alignment") + " " + path + " 2>&1");
    if (!refused) {
      EXPECT_EQ(r.status, 0) << r.output;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "veltrane-summary: error: " + path + ": its header gives n = 4 and L = " +
                            L + ", but the alignment it names, " + name +
                            ", holds 4 sequences of " + std::to_string(codons) +
                            " codons: the header does not belong to that alignment\n");
  }
  std::remove(alignment.c_str());
}

// Finite values give finite means, deviations and intervals, however large.
TEST(BadRuns, HugeFiniteScalarsAreSummarisedFinite) {
  std::vector<TraceRow> rows = toyChainStates();
  // Even rows hold 1.7e308 and odd ones 1.5e308. Two of them already add up to more than a double
  // holds (about 1.798e308), so a mean taken from a plain sum would be inf.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].mu = (i % 2 ? 1.5e308 : 1.7e308);
  const std::string path = writeFile("badrun_huge_mu.trace", traceText(rows));
  const std::string prefix = freshPrefix("badrun_huge_mu");
  const CommandResult r = runCommand(kSummary + " --burnin 0 --prefix " + prefix + " " + path);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("inf"), std::string::npos) << r.output;
  const std::string scalars = readFile(prefix + "_scalars.tsv");
  EXPECT_EQ(scalars.find("inf"), std::string::npos) << scalars;
  EXPECT_EQ(scalars.find("nan"), std::string::npos) << scalars;
  // With burn-in 0 all 11 rows count: (6 * 1.7 + 5 * 1.5) / 11 = 1.60909, times 1e308. The leading
  // line end ties the match to the row of mu, with the mean as its first value.
  EXPECT_NE(scalars.find("\nmu\t1.60909e+308\t"), std::string::npos) << scalars;
}

// Reading /dev/zero never ends, and opening a FIFO that has no writer blocks, so a tool that tried
// either would hang this test rather than fail it.
TEST(BadRuns, SpecialFilesAreRefusedBeforeTheyAreRead) {
  const std::string fifo = tempPath("badrun_fifo");
  // mkfifo fails when the path exists, so a FIFO left by an interrupted run has to go first.
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& [path, kind] :
       {std::pair<std::string, std::string>{"/dev/zero", "a device"}, {fifo, "a pipe (FIFO)"}}) {
    const CommandResult r = runCommand(kSummary + " " + path + " 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "veltrane-summary: error: " + path + ": is " + kind +
                            "; give a trace or data file of the sampler (a regular file)\n");
  }
  std::remove(fifo.c_str());
}

TEST(BadRuns, ATraceCutInItsLastRowIsReadUpToTheRowBefore) {
  const std::string whole = traceText(toyChainStates());
  // The last row loses its line end and part of its values, as a killed run leaves it.
  const std::string cut = whole.substr(0, whole.size() - 9);
  const std::string path = writeFile("badrun_cut.trace", cut);
  const std::string prefix = freshPrefix("badrun_cut");
  const CommandResult r =
      runCommand(kSummary + " --burnin 0 --prefix " + prefix + " " + path + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  // rfind with position 0 matches at the very start or not at all, so the warning must come before
  // the report.
  EXPECT_EQ(r.output.rfind("veltrane-summary: warning: " + path +
                               ": the last row (line 12) is cut; reading the rows before it\n",
                           0),
            0u)
      << r.output;
  EXPECT_NE(r.output.find("(trace, 9 iterations): burn-in 0, thin 1 (default), 10 states kept"),
            std::string::npos)
      << r.output;
  // Only the whole rows count: the same tables as the trace without its last row.
  std::vector<TraceRow> rows = toyChainStates();
  // The control is a trace that never had the last row; equal tables show that no value of the cut
  // row was used.
  rows.pop_back();
  const std::string shorter = writeFile("badrun_cut_whole.trace", traceText(rows));
  const std::string wholePrefix = freshPrefix("badrun_cut_whole");
  const CommandResult w =
      runCommand(kSummary + " --burnin 0 --prefix " + wholePrefix + " " + shorter + " 2>&1");
  ASSERT_EQ(w.status, 0) << w.output;
  EXPECT_EQ(readFile(prefix + "_sites.tsv"), readFile(wholePrefix + "_sites.tsv"));
  EXPECT_EQ(readFile(prefix + "_scalars.tsv"), readFile(wholePrefix + "_scalars.tsv"));
}

TEST(BadRuns, StatesThatCannotFitInMemoryAreRefusedBeforeReading) {
  // With niter = 2000000000 the default burn-in of 10 % leaves iterations 200000000 to 2000000000,
  // which is 1800000001 states at --thin 1. A float omega and a float rho for each of 100000000
  // codons take about 800 MB a state, hence the 1.44e12 MB in the message.
  std::string text = withHeaderL("100000000");
  text.replace(text.find("\nniter = 10\n"), 12, "\nniter = 2000000000\n");
  const std::string path = writeFile("badrun_huge", text);
  const CommandResult r = runCommand(kSummary + " --thin 1 --prefix " + freshPrefix("badrun_huge") +
                                     " " + path + " 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("veltrane-summary: error: keeping 1800000001 states of 100000000 codons "
                           "needs about 1440000137600 MB, more than the ",
                           0),
            0u)
      << r.output;
  // The memory size between the two checked parts differs from machine to machine, so the start
  // and the end of the message are compared separately.
  const std::string tail =
      " MB of memory of this machine: keep fewer states with a larger --thin or --burnin\n";
  // Stops the test on a short output, where the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GT(r.output.size(), tail.size());
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
}

#if !defined(__SANITIZE_ADDRESS__)
// An allocation that fails (here under a 300 MB address-space limit) ends the tool with a
// message, not an abort. (The address sanitizer reserves more address space than the limit.)
TEST(BadRuns, AnAllocationThatFailsEndsWithAMessage) {
  DataFileFixture d;
  // One state of 60000000 codons needs about 480 MB for its float omega and rho values, more than
  // the limit allows.
  d.L = 60000000;
  d.start = {1, 1, -100, 0, 1, 1, 0.5, 2, 0, 0, 0.5, 0, 0.1};
  const std::string path = writeFile("badrun_alloc", dataFileText(d));
  // The limit is in units of 1024 bytes and holds for the shell of this command and the tool it
  // starts, not for the test program.
  const CommandResult r = runCommand("ulimit -v 300000 && " + kSummary + " --prefix " +
                                     freshPrefix("badrun_alloc") + " " + path + " 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "veltrane-summary: error: out of memory (keep fewer states with a larger --thin or "
            "--burnin, or summarise fewer chains)\n");
}
#endif

TEST(BadRuns, OutputsThatCannotBeWrittenGiveStatusOne) {
  const std::string data = writeFile("badrun_out.dat", dataFileText(toyChain()));
  const CommandResult tables =
      runCommand(kSummary + " --prefix /nonexistent/dir/x " + data + " 2>&1");
  EXPECT_EQ(tables.status, 1);
  // The message names the sites table, so that is the output whose failure must be reported first.
  EXPECT_EQ(tables.output, "veltrane-summary: error: cannot write /nonexistent/dir/x_sites.tsv\n");
  // Standard error to the pipe, the report to a full device.
  const CommandResult report = runCommand(kSummary + " --prefix " + freshPrefix("badrun_out") +
                                          " " + data + " 2>&1 >/dev/full");
  // The redirections apply from left to right: standard error takes over the pipe before standard
  // output moves to /dev/full. Writes there fail for lack of space, and with buffered output that
  // may show only at the flush, so the tool must check the stream after flushing to return 1.
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(report.output, "veltrane-summary: error: cannot write the report to standard output\n");
}

}  // namespace
