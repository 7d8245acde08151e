// Long runs end to end: a run killed and resumed from its checkpoints gives the outputs of the
// run left alone, interrupts leave complete outputs, checkpoints that do not belong are refused,
// write failures are fatal, progress to a pipe stays short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/content_hash.h"
#include "tests/run/background_run.h"
#include "tests/run/e2e_support.h"

#ifndef VELTRANE_SUMMARY_BINARY
#error "VELTRANE_SUMMARY_BINARY must name the summary tool"
#endif

namespace {

// Six sequences of 20 codons with an internal gap: 62 states, every move type in play.
const char* const kIndelAlignment =
    ">s1\nACTAGACCCAACAACAATACAAGAAAAAGTATACATATAGGACCAGGGAGAGCATTTTAT\n"
    ">s2\nACTAGACCCAACAACAATACAAGAAAAGGTATACATATAGGACCAGGGAGAGCATTTTAT\n"
    ">s3\nACTAGACCCAACAAT---ACAAGAAAAAGTATACATATAGGACCAGGGAGAGCATTTTAT\n"
    ">s4\nACTAGACCCAGCAACAATACAAGAAAAAGTATACTTATAGGACCAGGGAGAGCATTTTAT\n"
    ">s5\nACCAGACCCAACAACAATACAAGAAAAAGTATACATATAGGACCAGGGAGAGCCTTTTAT\n"
    ">s6\nACTAGACCCAACAACAATACGAGAAAAAGTATACATATGGGACCAGGGAGAGCATTTTAT\n";

// Both block models variable, indels, orderings that change: every piece of the state moves.
// `blocks` gives the block priors.
std::string longControl(int niter, const std::string& extra,
                        const std::string& blocks = "oblock = 5\nrblock = 4\n") {
  // `blocks` comes before the fixed lines and `extra` after them, so a key given again in `extra`
  // replaces the value here, as the learned priors do with omegaPrior. With thinning = 1 the trace
  // gains a row at each iteration, which lets the tests use its row count as a measure of
  // progress.
  return "FASTA = aln.fasta\nOMEGA_MODEL = variable\nRHO_MODEL = variable\n" + blocks +
         "muPrior = inverse\nmuParam = 0.001, 10\nkappaPrior = inverse\n"
         "kappaParam = 0.1, 100\nomegaPrior = inverse\nomegaParam = 0.01, 100\n"
         "rhoPrior = exponential\nrhoParam = 1\nindelPrior = exponential\nindelParam = 1\n"
         "CHANGE_INDEL = 0.1\nCHANGE_ORDER = 0.05\nnorders = 2\nseed = -77\nthinning = 1\n"
         "outfile = trace.txt\ndatafile = data.txt\ncoutput = false\nniter = " +
         std::to_string(niter) + "\n" + extra;
}

// Used between looks at a growing trace, so that the waiting test leaves the processor to the run
// it watches.
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Counts the header and the starting row too: with thinning = 1, a run of 10 iterations has 12
// rows.
std::size_t rowsOf(const ScratchDir& dir, const char* name) { return lines(dir.read(name)).size(); }

// The run's settings, and the kill points: the checkpoint holds the whole state, the tuning of
// the proposal windows and a joint move's scratch included, on any number of threads; with
// heated chains every chain's state, stream and windows, the temperatures and the swap stream.
// Each case is as long as four kills between checkpoints need; heated chains do K times the work
// of an iteration, so theirs is shorter.
struct KillCase {
  // Also the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  // Other keys are appended straight after this text, so each line in it must end with a newline.
  const char* settings;
  // The four kill points are fractions of this number: each round adds between niter / 20 and just
  // under 3 * niter / 20 rows. At 12000 that is 600 to 1799 a round, at most 7196 over four, which
  // leaves room for rows written between two polls.
  int niter;
  const char* blocks = "oblock = 5\nrblock = 4\n";
};

// gtest calls this when it prints the parameter; without it a failure would show the bytes of the
// struct.
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KillAndResume : public ::testing::TestWithParam<KillCase> {};

// One run goes through undisturbed; the same run with checkpoints is killed four times, each time
// resumed from the last checkpoint, and then left to finish. Equal files show that no part of the
// chain's state is lost or repeated at a kill.
TEST_P(KillAndResume, KilledAndResumedRunHasTheOutputsOfTheRunLeftAlone) {
  const int niter = GetParam().niter;
  const std::string settings = GetParam().settings;
  const std::string blocks = GetParam().blocks;
  // The reference has no checkpoint keys, so the comparison also shows that writing checkpoints
  // does not alter the chain.
  ScratchDir alone;
  alone.write("aln.fasta", kIndelAlignment);
  alone.write("run.ini", longControl(niter, settings, blocks));
  CommandResult reference = alone.run("run.ini");
  ASSERT_EQ(reference.status, 0) << reference.output;

  ScratchDir dir;
  dir.write("aln.fasta", kIndelAlignment);
  // The interval is in minutes: 0.001 is 60 ms, short enough for several checkpoints to fall
  // between two kills.
  dir.write(
      "run.ini",
      longControl(niter, settings + "checkpoint = run.ckp\ncheckpointEvery = 0.001\n", blocks));
  // A fixed seed gives the same row targets each time the test runs; where exactly a kill lands
  // still depends on timing.
  std::mt19937 draw(20261222);
  int kills = 0;
  // The first round starts afresh; from the second on the arguments name the checkpoint.
  std::vector<std::string> args = {"run.ini"};
  for (int round = 0; round < 4; ++round) {
    // Kill once the trace has a random number of rows more than the checkpoint kept.
    const std::size_t before = rowsOf(dir, "trace.txt");
    // `before` is counted before the process starts, and the target lies at least niter / 20 rows
    // above it, so the rows left by the killed run cannot satisfy the wait. With niter = 4000 the
    // target is 200 to 599 rows further on.
    const std::size_t target = before + niter / 20 + draw() % (niter / 10);
    Background run(dir, args, "console" + std::to_string(round) + ".txt");
    while (run.running() && rowsOf(dir, "trace.txt") < target) pause(5);
    // The wait also ends when the process does, so this tells a target reached from a run that
    // finished or failed by itself.
    ASSERT_TRUE(run.running()) << "the run ended before it could be killed in round " << round;
    run.signal(SIGKILL);
    // SIGKILL cannot be caught, so there is no exit status of the program's own; wait() reports
    // that as -1, unlike the 130 or 143 of an interrupt the program handles.
    EXPECT_EQ(run.wait(), -1);
    ++kills;
    // The next round resumes from this file, so going on without it would only fail later and less
    // clearly.
    ASSERT_TRUE(dir.exists("run.ckp")) << "no checkpoint after round " << round;
    args = {"run.ini", "-resume", "run.ckp"};
  }
  CommandResult last = dir.run("run.ini -resume run.ckp");
  ASSERT_EQ(last.status, 0) << last.output;
  // Without this check, a run that quietly started over from the seed would pass too, as it gives
  // the same outputs.
  EXPECT_NE(last.output.find("Resuming from checkpoint run.ckp after "), std::string::npos);
  EXPECT_GE(kills, 3);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files, thousands of rows each,
  // on a difference.
  EXPECT_TRUE(dir.read("trace.txt") == alone.read("trace.txt")) << "the traces differ";
  EXPECT_TRUE(withoutTimes(dir.read("data.txt")) == withoutTimes(alone.read("data.txt")))
      << "the data files differ";
  // The records are gathered in a file of their own while the run goes on; once the data file is
  // complete it has to be gone.
  EXPECT_FALSE(dir.exists("data.txt.records"));
}

// The heated cases run 4000 iterations, so their kills come 200 to 599 rows apart and the fourth
// target is at most about 2400 rows in.
INSTANTIATE_TEST_SUITE_P(
    Settings, KillAndResume,
    ::testing::Values(
        KillCase{"defaults", "", 12000},
        KillCase{"joint_tuned_threads", "CHANGE_MU_OMEGA = 0.2\ntune = 8000\nthreads = 2\n", 12000},
        KillCase{"split_windows_reaches",
                 "omegaSplitWindow = 2\nrhoSplitWindow = 3\nomegaExtendReach = 2.5\n"
                 "rhoExtendReach = 4\n",
                 12000},
        KillCase{"omega_sweeps_tuned", "omegaSweepEvery = 37\ntune = 3000\n", 12000},
        KillCase{"inner_blocks", "INSERTREMOVE_OBLOCK = 0.3\nINSERTREMOVE_RBLOCK = 0.3\n", 12000},
        KillCase{"inner_blocks_heated_segments",
                 "heatedChains = 3\nheat = 0.3\nswapEvery = 7\n"
                 "INSERTREMOVE_OBLOCK = 0.3\nINSERTREMOVE_RBLOCK = 0.3\nthreads = 3\n",
                 4000},
        KillCase{"heated_joint_tuned_threads",
                 "heatedChains = 4\nheat = 0.3\nswapEvery = 2\n"
                 "CHANGE_MU_OMEGA = 0.2\ntune = 2500\nthreads = 2\n",
                 4000},
        KillCase{"heated_segments_threads",
                 "heatedChains = 4\nheat = 0.3\nswapEvery = 7\ntune = 1500\n"
                 "threads = 4\n",
                 4000},
        // The learned priors' values are part of the state (omegaPrior given twice: the
        // later line holds).
        KillCase{"learned_priors", "omegaPrior = hierarchical\nomegaParam = -1, 1, 2, 1\n", 12000,
                 "oblockPrior = beta\noblockParam = 1, 3\nrblockPrior = beta\n"
                 "rblockParam = 2, 2\n"},
        KillCase{"learned_priors_heated_segments",
                 "omegaPrior = hierarchical\nomegaParam = -1, 1, 2, 1\nheatedChains = 3\n"
                 "heat = 0.3\nswapEvery = 7\nthreads = 3\n",
                 4000, "oblockPrior = beta\noblockParam = 1, 3\nrblock = 4\n"},
        // The mixture's five values are part of the state as well, with the joint move that
        // shifts its class means.
        KillCase{"mixture_prior_joint_move_heated",
                 "omegaPrior = mixture\nomegaParam = -1, 1, 2, 1, 1, 1, 2, 1, 1, 4\n"
                 "CHANGE_MU_OMEGA = 0.2\nheatedChains = 3\nheat = 0.3\nswapEvery = 7\n"
                 "threads = 3\n",
                 4000, "oblockPrior = beta\noblockParam = 1, 3\nrblock = 4\n"}),
    [](const ::testing::TestParamInfo<KillCase>& p) { return std::string(p.param.name); });

// One signal and what the program must make of it.
struct InterruptCase {
  const char* name;
  int signal;
  // By the shell's convention 128 plus the signal's number: SIGINT is 2 and gives 130, SIGTERM 15
  // gives 143, SIGHUP 1 gives 129.
  int status;
  // The name as the console's closing line spells it.
  const char* signalName;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class Interrupt : public ::testing::TestWithParam<InterruptCase> {};

// The console's last line says how many iterations were done; that number is then the yardstick
// for the trace's rows, the data file's niter and its records, so the three outputs must agree
// with each other wherever the signal happened to land.
TEST_P(Interrupt, LeavesCompleteOutputsForTheIterationsDone) {
  const InterruptCase& c = GetParam();
  ScratchDir dir;
  dir.write("aln.fasta", kIndelAlignment);
  // Far more iterations than the test has time for, so that the signal and not the end of the
  // chain stops the run.
  dir.write("run.ini", longControl(100000000, "fields = 3, 4, 5\n"));
  Background run(dir, {"run.ini"}, "console.txt");
  while (run.running() && rowsOf(dir, "trace.txt") < 300) pause(5);
  run.signal(c.signal);
  // An exit status, not -1: the program caught the signal and left by its own path after finishing
  // its files.
  ASSERT_EQ(run.wait(), c.status);

  const std::vector<std::string> console = lines(dir.read("console.txt"));
  ASSERT_FALSE(console.empty());
  const std::string last = console.back();
  // The closing line starts with a carriage return, to overwrite a progress line on a terminal,
  // and `lines` leaves it in the text.
  const std::string prefix = std::string("\rStopped by ") + c.signalName + " after ";
  // Searching backwards from position 0 can match only there, so this asks whether the line starts
  // with the prefix.
  ASSERT_EQ(last.rfind(prefix, 0), 0u) << last;
  // stoll stops at the first character that is no digit: from "1234 of 100000000 iterations" it
  // takes 1234.
  const long long done = std::stoll(last.substr(prefix.size()));
  EXPECT_NE(last.find(" of 100000000 iterations in "), std::string::npos) << last;

  // The trace: header, starting row and one row per iteration done.
  const std::vector<std::string> rows = lines(dir.read("trace.txt"));
  // Holds because thinning is 1: 1234 iterations give 1236 rows.
  ASSERT_EQ(static_cast<long long>(rows.size()), done + 2);
  // The first column is the iteration, so the last row must be that of the last iteration counted,
  // not one before or after it.
  EXPECT_EQ(rows.back().substr(0, rows.back().find('\t')), std::to_string(done));

  // The data file: niter says how many, and holds as many records.
  const std::string data = dir.read("data.txt");
  // The newlines on both sides tie the match to a whole line: without the last one, niter = 12
  // would also be found in niter = 123.
  EXPECT_NE(data.find("\nniter = " + std::to_string(done) + "\n"), std::string::npos);
  // This run has no checkpoint to go on from, so nothing needs the records once they are in the
  // data file; compare the interrupt with checkpoints below, which keeps them.
  EXPECT_FALSE(dir.exists("data.txt.records"));
  // The summary tool reads the file as a user's would be read, from the first record on with a
  // burn-in of 0, and must accept the shortened run. Its error output joins the text shown on
  // failure.
  CommandResult summary = runCommand("cd '" + dir.path() +
                                     "' && '" VELTRANE_SUMMARY_BINARY "' --burnin 0 data.txt 2>&1");
  EXPECT_EQ(summary.status, 0) << summary.output;
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         ::testing::Values(InterruptCase{"Sigint", SIGINT, 130, "SIGINT"},
                                           InterruptCase{"Sigterm", SIGTERM, 143, "SIGTERM"},
                                           // A closed terminal or an ended ssh session.
                                           InterruptCase{"Sighup", SIGHUP, 129, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<InterruptCase>& p) {
                           // The name serves as test suffix, so it too is limited to letters,
                           // digits and underscores.
                           return std::string(p.param.name);
                         });

// nohup starts a program with SIGHUP ignored, and that setting survives exec. A program that put
// its own handler in place regardless would stop at the hang-up, so the test asks for further rows
// after it.
TEST(LongRun, UnderNohupAHangUpLeavesTheRunGoing) {
  ScratchDir dir;
  dir.write("aln.fasta", kIndelAlignment);
  dir.write("run.ini", longControl(100000000, "fields = 3\n"));
  // The 0 stands where other tests give a file-size limit; the last argument asks for the start
  // under nohup.
  Background run(dir, {"run.ini"}, "console.txt", 0, true);
  while (run.running() && rowsOf(dir, "trace.txt") < 100) pause(5);
  run.signal(SIGHUP);
  // Counted after the signal is sent, so the 200 rows awaited next show a run that keeps
  // iterating, not one that is writing out its last rows.
  const std::size_t rows = rowsOf(dir, "trace.txt");
  while (run.running() && rowsOf(dir, "trace.txt") < rows + 200) pause(5);
  // The wait above also ends if the process does; this rules that out.
  EXPECT_TRUE(run.running());
  // Ignoring the hang-up must not extend to the other signals: SIGTERM still ends the run in the
  // orderly way.
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 143);
}

// Two runs on the same outputs: the second is refused, naming the first, before it cuts a file;
// the lock dies with the first run, so a run after a kill -9 (fresh or resumed) is not blocked.
TEST(LongRun, ASecondRunOnTheSameOutputsIsRefusedUntilTheFirstEnds) {
  // While the first run is alive three others are tried on its outputs; then it is killed, a
  // resumed run takes its place, and after that a fresh one.
  ScratchDir dir;
  dir.write("aln.fasta", kIndelAlignment);
  // With overwrite = true the mere existence of the outputs is no ground for refusal, so a refusal
  // must come from the lock.
  dir.write("run.ini", longControl(100000000,
                                   "fields = 3\noverwrite = true\n"
                                   "checkpoint = run.ckp\ncheckpointEvery = 0.001\n"));
  // Waits for the checkpoint as well as the rows, because one of the refused commands resumes from
  // it.
  Background first(dir, {"run.ini"}, "console.txt");
  while (first.running() && (rowsOf(dir, "trace.txt") < 100 || !dir.exists("run.ckp"))) pause(5);
  // The second command has a trace name of its own but still shares the data file, so the lock has
  // to cover each output and not just the trace.
  for (const char* args :
       {"run.ini -niter 10", "run.ini -outfile other.txt -niter 10", "run.ini -resume run.ckp"}) {
    SCOPED_TRACE(args);
    const CommandResult second = dir.run(args);
    EXPECT_EQ(second.status, 13) << second.output;
    // The message names the output that clashes first: the trace when both are shared, the data
    // file when `-outfile other.txt` gives a free trace. It also gives the holder's process number
    // and command line, so the user can find it.
    const std::string expected =
        std::string("ERROR: Veltrane::run(): ") +
        (std::string(args).find("other") == std::string::npos
             ? "outfile trace.txt"
             : "datafile data.txt (its records data.txt.records)") +
        " is being written by another run (process " + std::to_string(first.pid()) + ": " +
        VELTRANE_BINARY + " run.ini): wait for it to end, or give this run other output names\n";
    // The sizes are unsigned: with an output shorter than the message the subtraction below would
    // wrap round, and substr would throw instead of the test reporting the output.
    ASSERT_GE(second.output.size(), expected.size()) << second.output;
    // Compares the end of the output, since the set-up may print before the refusal.
    EXPECT_EQ(second.output.substr(second.output.size() - expected.size()), expected);
    // The trace name was free, yet a refused run must not leave an empty file under it.
    EXPECT_FALSE(dir.exists("other.txt"));
  }
  // Another 100 rows show that the first run still writes to its own trace, which the refused runs
  // have neither cut nor replaced.
  const std::size_t rows = rowsOf(dir, "trace.txt");
  while (first.running() && rowsOf(dir, "trace.txt") < rows + 100) pause(5);
  EXPECT_TRUE(first.running()) << "the refused runs ended the first";
  // A killed process has no chance to release anything itself, so a lock that lasted beyond its
  // process would block the two runs below.
  first.signal(SIGKILL);
  // Waits for the process to be gone before the next run asks for the same outputs.
  first.wait();
  {
    // The resumed run first cuts the trace back to the checkpoint, then has to get 100 rows past
    // where the killed one stopped.
    const std::size_t killedAt = rowsOf(dir, "trace.txt");
    Background resumed(dir, {"run.ini", "-resume", "run.ckp"}, "resumed.txt");
    while (resumed.running() && rowsOf(dir, "trace.txt") < killedAt + 100) pause(5);
    resumed.signal(SIGTERM);
    EXPECT_EQ(resumed.wait(), 143) << dir.read("resumed.txt");
  }
  const CommandResult fresh = dir.run("run.ini -niter 10");
  EXPECT_EQ(fresh.status, 0) << fresh.output;
  // The header, the starting row and 10 iterations: the long trace of the earlier runs was
  // replaced, not extended.
  EXPECT_EQ(rowsOf(dir, "trace.txt"), 12u);
}

// The first signal asks the run to stop after the iteration in hand and to complete its files; a
// second one before that point must end it without either.
TEST(LongRun, ASecondSignalEndsTheRunAtOnce) {
  ScratchDir dir;
  dir.write("aln.fasta", kIndelAlignment);
  dir.write("run.ini", longControl(100000000, "fields = 3\n"));
  Background run(dir, {"run.ini"}, "console.txt");
  while (run.running() && rowsOf(dir, "trace.txt") < 100) pause(5);
  // Both signals wait while the process is stopped and arrive together when it goes on, before
  // it can finish the iteration in progress.
  run.signal(SIGSTOP);
  // Two different signals, because pending signals of one kind are not queued: a second SIGINT
  // sent to the stopped process would merge with the first and the program would see one.
  run.signal(SIGINT);
  run.signal(SIGTERM);
  run.signal(SIGCONT);
  const int status = run.wait();
  // The order in which two pending signals are delivered is not for the test to rely on, so the
  // status of either will do.
  EXPECT_TRUE(status == 130 || status == 143) << status;
  // This line belongs to the orderly stop, which the second signal cuts short.
  EXPECT_EQ(dir.read("console.txt").find("Stopped by "), std::string::npos);
  EXPECT_FALSE(dir.exists("data.txt.part"));
}

// The run is stopped early, at about 300 of 3000 iterations, and the resumed one must end with the
// files of a run that was never stopped.
TEST(LongRun, InterruptWithCheckpointsCanBeResumed) {
  const int niter = 3000;
  ScratchDir alone;
  alone.write("aln.fasta", kIndelAlignment);
  alone.write("run.ini", longControl(niter, ""));
  ASSERT_EQ(alone.run("run.ini").status, 0);

  ScratchDir dir;
  dir.write("aln.fasta", kIndelAlignment);
  // The interval is 1000 minutes, so no timed checkpoint falls due during the test: the state at
  // the signal has to be saved by the interrupt itself.
  dir.write("run.ini", longControl(niter, "checkpoint = run.ckp\ncheckpointEvery = 1000\n"));
  Background run(dir, {"run.ini"}, "console.txt");
  while (run.running() && rowsOf(dir, "trace.txt") < 300) pause(5);
  run.signal(SIGINT);
  ASSERT_EQ(run.wait(), 130);
  EXPECT_NE(dir.read("console.txt").find("; continue with -resume run.ckp\n"), std::string::npos);
  // Kept, unlike after an interrupt without checkpoints: the resumed run adds to these records and
  // builds the data file from them.
  EXPECT_TRUE(dir.exists("data.txt.records"));
  // Options that only say how the run is checkpointed may differ.
  CommandResult resumed = dir.run(
      "run.ini -resume run.ckp -overwrite true -checkpointEvery 5 "
      "-checkpoint other.ckp");
  ASSERT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_TRUE(dir.read("trace.txt") == alone.read("trace.txt"));
  EXPECT_TRUE(withoutTimes(dir.read("data.txt")) == withoutTimes(alone.read("data.txt")));
}

// Outputs changed after the checkpoint (a byte order mark pasted in, a value cut) are refused
// on resumption: going on would finish a data file the summary cannot read.
TEST(LongRun, AResumptionRefusesOutputsChangedSinceTheCheckpoint) {
  // The long checkpoint interval means that the checkpoint comes from the interrupt and the
  // outputs match it, so the edits below are the one difference.
  ScratchDir dir;
  dir.write("aln.fasta", kIndelAlignment);
  dir.write("run.ini", longControl(100000000, "checkpoint = run.ckp\ncheckpointEvery = 1000\n"));
  Background run(dir, {"run.ini"}, "console.txt");
  while (run.running() && rowsOf(dir, "trace.txt") < 300) pause(5);
  run.signal(SIGINT);
  ASSERT_EQ(run.wait(), 130);
  const std::string trace = dir.read("trace.txt");
  const std::string records = dir.read("data.txt.records");
  // Both edits insert bytes without shortening the file, so a test of the length alone would let
  // them through. The messages are given up to "(at byte ", as the position depends on where the
  // run stopped.
  const struct {
    const char* file;
    std::string text;
    std::string what;
  } cases[] = {
      {"data.txt.records", records.substr(0, 100) + "\xEF\xBB\xBF" + records.substr(100),
       "the records data.txt.records no longer hold what the run wrote (at byte "},
      {"trace.txt", trace.substr(0, trace.size() / 2) + "x" + trace.substr(trace.size() / 2),
       "the trace trace.txt no longer holds what the run wrote (at byte "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Both outputs are put back first, so that each case has one changed file and the error can be
    // pinned to it.
    dir.write("trace.txt", trace);
    dir.write("data.txt.records", records);
    dir.write(c.file, c.text);
    const CommandResult r = dir.run("run.ini -resume run.ckp -overwrite true");
    EXPECT_EQ(r.status, 13) << r.output;
    EXPECT_NE(r.output.find("ERROR: Veltrane::resume(): " + c.what), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("): changed after checkpoint run.ckp was written, the run cannot go "
                            "on from it\n"),
              std::string::npos)
        << r.output;
    // A resumption cuts its outputs to the checkpoint's length; a refusal must come before that.
    EXPECT_EQ(dir.read(c.file), c.text) << "a refused resumption changed the file";
  }
}

// A checkpoint as a program that wrote no checksums of the outputs wrote it: the line of the
// checksums taken out of each chain's part, the sizes and checksums of the parts made to match.
std::string withoutOutputChecksums(const std::string& checkpoint) {
  // Puts back the closing line of a checkpoint or of one chain's part: the hash of all the text
  // before it, as 16 hexadecimal digits with leading zeros. Anything that edits a body must pass
  // through here, or the damage check would refuse the file before the case under test is reached.
  const auto sealed = [](std::string body) {
    char sum[24];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(contentHash(body)));
    return body + "checksum " + sum + "\n";
  };
  // Searches from the end because the closing line is the last one; what comes back still ends
  // with the newline before it, ready for `sealed`.
  const auto unsealed = [](const std::string& text) {
    return text.substr(0, text.rfind("checksum "));
  };
  // Takes one chain's text, closing line included, and returns it without its outputChecksums line
  // and with a matching checksum.
  const auto oneChain = [&](const std::string& text) {
    std::string body = unsealed(text);
    const std::size_t at = body.find("\noutputChecksums ");
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value; hence the
    // test for npos before the erasure.
    EXPECT_NE(at, std::string::npos) << "no checksums of the outputs in the checkpoint";
    // Removes the line with its own newline and keeps the one before it: in "a\noutputChecksums
    // 7\nb" `at` is 1 and the next newline is at 19, so 18 characters from position 2 go and
    // "a\nb" remains.
    if (at != std::string::npos) body.erase(at + 1, body.find('\n', at + 1) - at);
    return sealed(body);
  };
  const std::string chainsMagic = "veltrane chains checkpoint format 1\n";
  // Without this header the text is that of a single chain and is treated as one part.
  if (checkpoint.rfind(chainsMagic, 0) != 0) return oneChain(checkpoint);
  // "chains N", then "chain BYTES" and that many bytes for each, "driver BYTES" and the rest.
  const std::string body = unsealed(checkpoint);
  // The header ends in a newline, so the search runs to the end of the "chains N" line and `at`
  // becomes the start of the first part.
  std::size_t at = body.find('\n', chainsMagic.size()) + 1;
  std::string out = body.substr(0, at);
  // Stops at the "driver" line, the first that does not begin with "chain ".
  while (body.compare(at, 6, "chain ") == 0) {
    const std::size_t end = body.find('\n', at);
    // 6 is the length of "chain ": for "chain 120\n" at position 0, `end` is 9 and the three
    // characters from 6 give 120; the next part then starts at 9 + 1 + 120 = 130.
    const std::size_t bytes = std::stoul(body.substr(at + 6, end - at - 6));
    const std::string part = oneChain(body.substr(end + 1, bytes));
    // The part is shorter by the line taken out, so its size is written anew; with the old one a
    // reader would run on into the next part.
    out += "chain " + std::to_string(part.size()) + "\n" + part;
    at = end + 1 + bytes;
  }
  // The outer checksum covers the parts with their new sizes and checksums, so it has to be
  // computed last.
  return sealed(out + body.substr(at));
}

// `text` with the digit at or after its middle changed into another: a number still, only not
// the one the run wrote.
std::string withANumberChanged(const std::string& text) {
  // In "12.47" the middle is the point, so the search moves on to the 4 and gives "12.77". The
  // length stays the same, which leaves the content as the only sign of the change. Text with no
  // digit from its middle on comes back unchanged.
  std::size_t at = text.size() / 2;
  while (at < text.size() && !std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  std::string changed = text;
  // Two replacements, so that a 7 changes as well.
  if (at < text.size()) changed[at] = text[at] == '7' ? '3' : '7';
  return changed;
}

// The checkpoint holds checksums of the trace and records it refers to: a number of either
// changed into another, which reads as well as the one the run wrote, is refused on resumption,
// naming the file, with every file of every chain left as it was (rows written after the
// checkpoint included); outputs left alone resume to the bytes of the run left alone, and so do
// they from a checkpoint written before checkpoints held the checksums. One chain, heated
// chains, several chains.
TEST(LongRun, AResumptionRefusesOutputsWhoseChecksumsDiffer) {
  // Each kind of run is interrupted once and its files are kept; the five edits then each start
  // from those same files, and the resumption either goes on to the reference's outputs or is
  // refused.
  const struct {
    const char* name;
    const char* settings;
    int niter;
    // Index 0 here and in `datafiles` belongs to the same chain. With several chains that is chain
    // 2, so a refusal must spare the files of chain 1 although those are in order.
    std::vector<std::string> traces;  // the edited one first
    std::vector<std::string> datafiles;
  } runs[] = {{"one_chain", "", 6000, {"trace.txt"}, {"data.txt"}},
              {"heated_chains",
               "heatedChains = 2\nheat = 0.3\nswapEvery = 3\n",
               3000,
               {"trace.txt"},
               {"data.txt"}},
              {"several_chains",
               "chains = 2\nthreads = 2\n",
               4000,
               {"trace_chain2.txt", "trace_chain1.txt"},
               {"data_chain2.txt", "data_chain1.txt"}}};
  enum class Edit { kNone, kOldCheckpoint, kRecords, kTrace, kBoth };
  // With both files changed the trace is the one named, which fixes the order of the checks.
  const struct {
    const char* name;
    Edit edit;
    const char* refusal;  // "" for a resumption that goes on
  } edits[] = {{"untouched", Edit::kNone, ""},
               {"checkpoint_without_checksums", Edit::kOldCheckpoint, ""},
               {"records_number_changed", Edit::kRecords, "records"},
               {"trace_number_changed", Edit::kTrace, "trace"},
               {"both_changed", Edit::kBoth, "trace"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    ScratchDir alone;
    alone.write("aln.fasta", kIndelAlignment);
    alone.write("run.ini", longControl(run.niter, run.settings));
    const CommandResult reference = alone.run("run.ini");
    ASSERT_EQ(reference.status, 0) << reference.output;

    ScratchDir dir;
    dir.write("aln.fasta", kIndelAlignment);
    dir.write("run.ini",
              longControl(run.niter, std::string(run.settings) +
                                         "checkpoint = run.ckp\ncheckpointEvery = 1000\n"));
    {
      // In a block of its own, so that the process object is gone before the files are edited and
      // resumed.
      Background interrupted(dir, {"run.ini"}, "console.txt");
      while (interrupted.running() && rowsOf(dir, run.traces[0].c_str()) < 300) pause(5);
      ASSERT_TRUE(interrupted.running()) << "the run ended before it could be interrupted";
      interrupted.signal(SIGINT);
      ASSERT_EQ(interrupted.wait(), 130);
    }
    // Rows written after the checkpoint, which a resumption cuts off.
    for (const std::string& trace : run.traces) {
      // The added bytes make the trace longer than the checkpoint says. That must not count as a
      // change, since a killed run leaves such rows too; the checksum therefore has to cover just
      // the part the checkpoint refers to.
      dir.write(trace, dir.read(trace) + dir.read(trace).substr(0, 40));
    }
    // The files a resumption could alter. The checkpoint goes first, which `left[0]` below relies
    // on.
    std::vector<std::string> files = {"run.ckp"};
    for (const std::string& trace : run.traces) files.push_back(trace);
    for (const std::string& data : run.datafiles) {
      files.push_back(data);
      files.push_back(data + ".records");
    }
    std::vector<std::string> left;
    for (const std::string& f : files) left.push_back(dir.read(f));
    // The records of the chain whose trace is edited.
    const std::string records = run.datafiles[0] + ".records";

    for (const auto& e : edits) {
      SCOPED_TRACE(e.name);
      // The checkpoint and outputs are all put back, because a resumption that went on has
      // finished the files and removed the records.
      for (std::size_t f = 0; f < files.size(); ++f) dir.write(files[f], left[f]);
      if (e.edit == Edit::kOldCheckpoint) {
        dir.write("run.ckp", withoutOutputChecksums(left[0]));
      }
      if (e.edit == Edit::kRecords || e.edit == Edit::kBoth) {
        dir.write(records, withANumberChanged(dir.read(records)));
      }
      if (e.edit == Edit::kTrace || e.edit == Edit::kBoth) {
        // The changed digit lies about the middle of the trace, well inside the part under the
        // checksum: the 40 bytes added at the end are few against some 300 rows.
        dir.write(run.traces[0], withANumberChanged(dir.read(run.traces[0])));
      }
      // Taken after the edits, as this is the state that a refusal has to leave.
      std::vector<std::string> before;
      for (const std::string& f : files) before.push_back(dir.read(f));
      const CommandResult r = dir.run("run.ini -resume run.ckp -overwrite true");
      if (*e.refusal == '\0') {
        ASSERT_EQ(r.status, 0) << r.output;
        for (const std::string& trace : run.traces) {
          EXPECT_TRUE(dir.read(trace) == alone.read(trace)) << trace << " differs";
        }
        for (const std::string& data : run.datafiles) {
          EXPECT_TRUE(withoutTimes(dir.read(data)) == withoutTimes(alone.read(data)))
              << data << " differs";
          EXPECT_FALSE(dir.exists(data + ".records"));
        }
        // The rest of the loop is for refusals.
        continue;
      }
      EXPECT_EQ(r.status, 13) << r.output;
      // The verb follows the noun: the trace "holds", the records "hold".
      const std::string named = std::string(e.refusal) == "trace"
                                    ? "the trace " + run.traces[0] + " no longer holds"
                                    : "the records " + records + " no longer hold";
      // The message is matched in two pieces, because the number of bytes between them depends on
      // where the run stopped.
      EXPECT_NE(r.output.find("ERROR: Veltrane::resume(): " + named +
                              " what the run wrote (the checksum of "),
                std::string::npos)
          << r.output;
      EXPECT_NE(r.output.find(" bytes is not the one in the checkpoint): changed after checkpoint "
                              "run.ckp was written, the run cannot go on from it\n"),
                std::string::npos)
          << r.output;
      for (std::size_t f = 0; f < files.size(); ++f) {
        EXPECT_TRUE(dir.read(files[f]) == before[f]) << "a refused resumption changed " << files[f];
      }
    }
  }
}

// The fast likelihood on threads: the restored state's arrays are recomputed in linear space,
// and a run killed on two threads and resumed on three has the outputs of one thread's run.
TEST(LongRun, FastModeKilledOnThreadsAndResumedHasTheOutputsOfTheRunLeftAlone) {
  // The reference leaves the thread count alone; the other run has two threads until the kill and
  // three after it. The outputs can agree only if the results do not depend on how the work is
  // shared out.
  const int niter = 20000;
  const std::string fast = "likelihood = fast\n";
  ScratchDir alone;
  alone.write("aln.fasta", kIndelAlignment);
  alone.write("run.ini", longControl(niter, fast));
  CommandResult reference = alone.run("run.ini");
  ASSERT_EQ(reference.status, 0) << reference.output;
  // Makes sure that the fast mode is really on; in the log-space mode the comparison below would
  // say nothing about it.
  EXPECT_NE(reference.output.find("Likelihood: fast (linear space with rescaling)\n"),
            std::string::npos);

  ScratchDir dir;
  dir.write("aln.fasta", kIndelAlignment);
  dir.write(
      "run.ini",
      longControl(niter, fast + "checkpoint = run.ckp\ncheckpointEvery = 0.001\nthreads = 2\n"));
  {
    Background run(dir, {"run.ini"}, "console0.txt");
    while (run.running() && (rowsOf(dir, "trace.txt") < 2000 || !dir.exists("run.ckp"))) pause(5);
    ASSERT_TRUE(run.running()) << "the run ended before it could be killed";
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(), -1);
  }
  // The thread count may change on resumption, unlike the seed or niter, for which the checkpoint
  // is refused.
  CommandResult last = dir.run("run.ini -resume run.ckp -threads 3");
  ASSERT_EQ(last.status, 0) << last.output;
  EXPECT_NE(last.output.find("Resuming from checkpoint run.ckp after "), std::string::npos);
  EXPECT_TRUE(dir.read("trace.txt") == alone.read("trace.txt")) << "the traces differ";
  EXPECT_TRUE(withoutTimes(dir.read("data.txt")) == withoutTimes(alone.read("data.txt")))
      << "the data files differ";
}

// A folder holding a run killed after it wrote checkpoints, ready to be resumed.
class Refusal : public ::testing::Test {
 protected:
  // An interval of 0 gives a checkpoint after each iteration, so one exists by the time of the
  // kill and lies close to the end of the trace. The three copies are read after wait(), when
  // nothing writes to the files any more.
  void SetUp() override {
    dir.write("aln.fasta", kIndelAlignment);
    dir.write("run.ini", longControl(100000000,
                                     "checkpoint = run.ckp\ncheckpointEvery = 0\n"
                                     "fields = 3\n"));
    Background run(dir, {"run.ini"}, "console.txt");
    while (run.running() && rowsOf(dir, "trace.txt") < 200) pause(5);
    run.signal(SIGKILL);
    run.wait();
    checkpoint = dir.read("run.ckp");
    trace = dir.read("trace.txt");
    records = dir.read("data.txt.records");
    // A fatal failure in SetUp makes gtest skip the test's body, which would otherwise cut and
    // edit an empty string.
    ASSERT_FALSE(checkpoint.empty());
  }
  // Resuming fails with status 13 and `message`, and no file changes.
  void expectRefused(const std::string& args, const std::string& message) {
    CommandResult r = dir.run(args);
    EXPECT_EQ(r.status, 13) << r.output;
    EXPECT_NE(r.output.find("ERROR: " + message + "\n"), std::string::npos) << r.output;
    EXPECT_TRUE(dir.read("trace.txt") == trace);
    EXPECT_TRUE(dir.read("data.txt.records") == records);
  }
  ScratchDir dir;
  // The files as the kill left them: the standard for "nothing changed" and the source from which
  // a test restores what it damaged.
  std::string checkpoint;
  std::string trace;
  std::string records;
};

// Damage to the checkpoint comes first, then an intact checkpoint with the wrong settings,
// alignment or outputs. Each block puts back what it changed, or the next would be refused for the
// wrong reason.
TEST_F(Refusal, DamagedOrForeignCheckpointsAreRefusedAndNothingIsOverwritten) {
  const std::string origin = "Veltrane::resume(): checkpoint run.ckp ";
  const std::string checksum =
      origin + "is damaged or truncated: its checksum does not match its content";
  struct Damage {
    const char* name;
    std::string text;
    std::string message;
  };
  std::string flipped = checkpoint;
  // Changes the lowest bit of one byte and keeps the length, so just the checksum can tell.
  flipped[flipped.size() / 2] ^= 1;
  std::string otherFormat = checkpoint;
  // The first " 2\n" is the end of the format line. The checksum is not renewed, so the message
  // expected below also shows that the format is judged before the checksum: a file of another
  // format is not called damaged.
  otherFormat.replace(otherFormat.find(" 2\n"), 3, " 9\n");
  std::string heatedFormat = checkpoint;
  heatedFormat.replace(heatedFormat.find(" 2\n"), 3, " 3\n");
  const std::vector<Damage> damages = {
      {"truncated", checkpoint.substr(0, checkpoint.size() / 2), checksum},
      {"one bit flipped", flipped, checksum},
      {"empty", "", "Veltrane::resume(): run.ckp is no checkpoint"},
      {"another format", otherFormat, origin + "has format 9; this program reads formats 2 and 3"},
      {"the format of heated chains", heatedFormat,
       origin + "has format 3, which is that of heated chains; this run has 1 chain"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    dir.write("run.ckp", d.text);
    expectRefused("run.ini -resume run.ckp", d.message);
  }
  dir.write("run.ckp", checkpoint);
  {
    SCOPED_TRACE("other settings");
    // Options on the command line count as settings of the run just as those in the control file
    // do, and the message names the one that differs.
    expectRefused("run.ini -resume run.ckp -seed -78",
                  origin +
                      "belongs to a run with other settings (seed differs): the control file and "
                      "options "
                      "must be those of the run that wrote it");
    expectRefused("run.ini -resume run.ckp -niter 5000",
                  origin +
                      "belongs to a run with other settings (niter differs): the control file and "
                      "options "
                      "must be those of the run that wrote it");
  }
  {
    SCOPED_TRACE("another alignment");
    std::string other = kIndelAlignment;
    // Turns the first base of s1 from A to G: still a valid alignment of the same size, so the
    // content has to be compared and not the dimensions alone.
    other[other.find("ACTAGA")] = 'G';
    dir.write("aln.fasta", other);
    expectRefused("run.ini -resume run.ckp",
                  origin + "belongs to a run on another alignment (or another version of it)");
    dir.write("aln.fasta", kIndelAlignment);
  }
  {
    SCOPED_TRACE("outputs shorter than the checkpoint says");
    // The checkpoint was written close to the end of the trace, so half of it is less than the
    // checkpoint counts on. expectRefused would compare with the whole trace, hence the separate
    // checks here.
    const std::string cut = trace.substr(0, trace.size() / 2);
    dir.write("trace.txt", cut);
    CommandResult r = dir.run("run.ini -resume run.ckp");
    EXPECT_EQ(r.status, 13) << r.output;
    EXPECT_NE(r.output.find("ERROR: Veltrane::resume(): the trace trace.txt is missing or shorter "
                            "than checkpoint run.ckp expects\n"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(dir.read("trace.txt") == cut);
    dir.write("trace.txt", trace);
    // The trace is whole again here, so the missing records are the one reason left to refuse.
    std::remove(dir.file("data.txt.records").c_str());
    r = dir.run("run.ini -resume run.ckp");
    EXPECT_EQ(r.status, 13) << r.output;
    EXPECT_NE(r.output.find("ERROR: Veltrane::resume(): the records data.txt.records are missing "
                            "or shorter than checkpoint run.ckp expects\n"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(dir.read("trace.txt") == trace);
    dir.write("data.txt.records", records);
  }
  {
    SCOPED_TRACE("missing checkpoint");
    expectRefused("run.ini -resume none.ckp",
                  "Veltrane::resume(): cannot open checkpoint none.ckp");
  }
}

// The checkpoint is first written without hindrance; the resumed run then has a file-size limit of
// half its length, so that its next checkpoint fails partway.
TEST(LongRun, ACheckpointThatCannotBeWrittenEndsTheRunAndKeepsThePreviousOne) {
  ScratchDir dir;
  dir.write("aln.fasta", kIndelAlignment);
  // A trace that stays two rows long, a checkpoint after every iteration, and a short console
  // (codon usage and orderings given).
  std::string pi = "pi = ";
  // 61 equal shares of 1/61, one for each sense codon of the standard code, which sum to 1.
  for (int k = 0; k < 61; ++k) pi += (k ? ", " : "") + std::string("0.01639344262295082");
  // The limit below applies to each file the process writes, so the trace and console must stay
  // under it for the checkpoint to be the first to fail. The empty datafile and the large thinning
  // replace the values longControl gives earlier.
  dir.write("run.ini", longControl(100000000,
                                   "checkpoint = run.ckp\ncheckpointEvery = 0\n"
                                   "fields = 3\nthinning = 100000000\ndatafile = \n" +
                                       pi +
                                       "\npiindel = 0.1\n"
                                       "orders = 0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0\n"));
  {
    Background run(dir, {"run.ini"}, "console.txt");
    // A fixed wait, because this trace does not grow and so gives no rows to count.
    pause(400);
    ASSERT_TRUE(run.running()) << dir.read("console.txt");
  }
  const std::string previous = dir.read("run.ckp");
  // A checkpoint of a few bytes would make the limit so low that another file could hit it first.
  ASSERT_GT(previous.size(), 1000u);
  // Beyond the file-size limit a write fails as it does on a full disk.
  Background resumed(dir, {"run.ini", "-resume", "run.ckp"}, "resumed.txt",
                     static_cast<long long>(previous.size() / 2));
  // At the limit the system sends SIGXFSZ, which ends a process by default. Status 13, with the
  // system's text "File too large", shows that the write failed with an error the program reported
  // instead.
  EXPECT_EQ(resumed.wait(), 13);
  EXPECT_NE(dir.read("resumed.txt")
                .find("\nERROR: Veltrane::checkpoint(): cannot write checkpoint run.ckp (File too "
                      "large)\n"),
            std::string::npos)
      << dir.read("resumed.txt");
  // The failure must cost no more than the new checkpoint: the one before it is still whole, and
  // no partial file stays beside it.
  EXPECT_TRUE(dir.read("run.ckp") == previous);
  EXPECT_FALSE(dir.exists("run.ckp.part"));
}

// Each case is refused before the chain starts, since a path found to be unusable at the first
// checkpoint would by then have cost the time up to it.
TEST(LongRun, CheckpointPathsThatCannotBeUsedAreRefusedAtStartUp) {
  struct PathCase {
    const char* name;
    std::string options;
    std::string message;
  };
  const std::vector<PathCase> cases = {
      {"device", "checkpoint = /dev/full\n",
       "Veltrane::initialize(): checkpoint /dev/full must be a regular file"},
      {"no such folder", "checkpoint = no/such/dir/run.ckp\n",
       "Veltrane::initialize(): checkpoint no/such/dir/run.ckp cannot be written"},
      {"negative interval", "checkpoint = run.ckp\ncheckpointEvery = -1\n",
       "Veltrane::initialize(): checkpointEvery must be a finite number of minutes, 0 or more"},
      {"device output", "checkpoint = run.ckp\ndatafile = /dev/null\noverwrite = true\n",
       "Veltrane::initialize(): checkpoints need outputs that are regular files; /dev/null is "
       "not one"},
      {"another run's checkpoint", "checkpoint = old.ckp\n",
       "Veltrane::initialize(): old.ckp already exists: choose another name, or set overwrite = "
       "true (or give -overwrite true) to "
       "replace it"},
      {"the trace", "checkpoint = trace.txt\n",
       "Veltrane::initialize(): outfile trace.txt and checkpoint trace.txt are the same file: "
       "choose two names"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("aln.fasta", smallAlignment());
    dir.write("run.ini", validControl("niter = 10\n" + c.options));
    // Present in each case though one alone names it, so its content can be checked at the end of
    // all of them.
    dir.write("old.ckp", "another run's\n");
    CommandResult r = dir.run("run.ini");
    EXPECT_EQ(r.status, 13) << r.output;
    EXPECT_NE(r.output.find("ERROR: " + c.message + "\n"), std::string::npos) << r.output;
    EXPECT_EQ(dir.read("old.ckp"), "another run's\n");
  }
}

// On a terminal the progress line is redrawn after a carriage return; in a pipe or log file those
// redraws would pile up, so whole lines at long intervals take their place.
TEST(LongRun, ProgressToAPipeIsAFewPlainLines) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl("niter = 20000\ncoutput = true\nfields = 3\n"));
  CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  int progress = 0;
  for (const std::string& line : lines(r.output)) {
    // The closing line starts with a carriage return and so is not counted here; it is checked by
    // itself below.
    if (line.rfind("Completed ", 0) != 0) continue;
    ++progress;
    EXPECT_NE(line.find(" iterations ("), std::string::npos) << line;
    EXPECT_NE(line.find(" per second, about "), std::string::npos) << line;
  }
  EXPECT_GE(progress, 1);
  EXPECT_LE(progress, 21);
  // The redrawn form, which belongs to a terminal.
  EXPECT_EQ(r.output.find("\rCompleted 1 of"), std::string::npos);
  EXPECT_EQ(lines(r.output).back().rfind("\rCompleted 20000 of 20000 in ", 0), 0u);
}

TEST(LongRun, DataFileWriteFailuresAreFatal) {
  {
    SCOPED_TRACE("a full device, no iterations");
    ScratchDir dir;
    dir.write("aln.fasta", smallAlignment());
    // Writes to /dev/full fail with "no space left". With output buffered the error may surface as
    // late as the flush, so the stream has to be checked after that.
    dir.write("run.ini", validControl("outfile = \ndatafile = /dev/full\noverwrite = true\n"));
    CommandResult r = dir.run("run.ini");
    EXPECT_EQ(r.status, 13) << r.output;
    EXPECT_NE(r.output.find("ERROR: ostream& operator<<(ostream&, VeltraneBase&): write failure\n"),
              std::string::npos)
        << r.output;
  }
  {
    SCOPED_TRACE("the disk fills during the final write");
    ScratchDir dir;
    dir.write("aln.fasta", smallAlignment());
    dir.write("run.ini", validControl("niter = 2000\noutfile = \ndatafile = data.txt\n"));
    // A first run without a limit measures how long the finished file is.
    ASSERT_EQ(dir.run("run.ini").status, 0);
    const std::string complete = dir.read("data.txt");
    // The name must be free again, both for the second run to start and for the last checks to see
    // what that run leaves.
    std::remove(dir.file("data.txt").c_str());
    // The records fit below the limit; the finished file, header and records, does not.
    Background run(dir, {"run.ini"}, "console.txt", static_cast<long long>(complete.size()) - 200);
    EXPECT_EQ(run.wait(), 13);
    EXPECT_NE(dir.read("console.txt")
                  .find("ERROR: ostream& operator<<(ostream&, VeltraneBase&): write failure\n"),
              std::string::npos)
        << dir.read("console.txt");
    // The finished file must take the data file's name only when it is complete.
    EXPECT_TRUE(dir.read("data.txt").empty()) << "a cut file took the data file's place";
    EXPECT_FALSE(dir.exists("data.txt.part"));
  }
}

TEST(LongRun, AClockSeedIsPrintedSoThatTheRunCanBeRepeated) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  // With this value the program draws a seed itself, as the message checked below says.
  dir.write("run.ini", validControl("seed = -28091980\nniter = 20\ndatafile = data.txt\n"));
  CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string prefix = "\nSetting seed for random number generator to ";
  const std::size_t at = r.output.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.output;
  // The text from the end of the prefix to the next blank, kept as text so that it goes back into
  // a control file exactly as printed.
  const std::string seed = r.output.substr(
      at + prefix.size(), r.output.find(' ', at + prefix.size()) - at - prefix.size());
  // 23 is the length of the expected remark, its leading blank included.
  EXPECT_EQ(r.output.substr(at + prefix.size() + seed.size(), 23), " (drawn from the clock)");
  // The data file records the seed drawn, not the value in the control file, so a run can be
  // repeated from its output alone.
  EXPECT_NE(dir.read("data.txt").find("\nseed = " + seed + "\n"), std::string::npos);

  // The printed seed repeats the run.
  ScratchDir again;
  again.write("aln.fasta", smallAlignment());
  again.write("run.ini", validControl("seed = " + seed + "\nniter = 20\ndatafile = data.txt\n"));
  ASSERT_EQ(again.run("run.ini").status, 0);
  // The trace is compared because the data file also holds timings, which differ between runs.
  EXPECT_EQ(again.read("trace.txt"), dir.read("trace.txt"));
}

}  // namespace
