// The run driver end to end: command line, output-file checks, switches, thinning, niter.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"

namespace {

TEST(RunDriver, NoArgumentIsASyntaxError) {
  // The adjacent literals join only if VELTRANE_BINARY is itself a string literal; the single
  // quotes keep a path with spaces as one shell word.
  CommandResult r = runCommand("'" VELTRANE_BINARY "'");
  EXPECT_EQ(r.output,
            "ERROR: SYNTAX: veltrane CONTROL_FILE [-option value ...]\nveltrane --template "
            "ALIGNMENT > run.ini writes a control file; veltrane --help lists the options\n");
  EXPECT_EQ(r.status, 13);
}

// The scratch directory stays empty, so the name cannot exist. The status is the same 13 as for a
// syntax error, so the message is what tells the two failures apart.
TEST(RunDriver, MissingControlFileUsesTheReaderReport) {
  ScratchDir dir;
  CommandResult r = dir.run("nosuch.ini");
  EXPECT_EQ(r.output,
            "Run-time error in ControlWizard::File not found: nosuch.ini\nExiting to system...\n");
  EXPECT_EQ(r.status, 13);
}

struct FatalCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::string control;       // extra control lines
  std::string args;          // extra command-line arguments
  bool traceExists;          // trace.txt is present before the run
  std::string expectedTail;  // the last lines of the console output
};

// Cases print as their name in test listings.
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class RunDriverFatal : public ::testing::TestWithParam<FatalCase> {};

// Each case builds its own scratch directory and compares only the end of the output, so earlier
// set-up messages may change without touching the table.
TEST_P(RunDriverFatal, EndsWithTheMessageAndStatus13) {
  const FatalCase& c = GetParam();
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl(c.control));
  if (c.traceExists) dir.write("trace.txt", "old\n");
  // The control file is argument 1, so extra arguments count from 2: with "-niter abc" the value
  // is argument 3, the number the expected message quotes.
  CommandResult r = dir.run("run.ini " + c.args);
  // Must stop the test here: with a shorter output the unsigned subtraction below would wrap and
  // substr would throw instead of reporting the output.
  ASSERT_GE(r.output.size(), c.expectedTail.size()) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - c.expectedTail.size()), c.expectedTail) << r.output;
  EXPECT_EQ(r.status, 13);
}

// The two existing-file cases that name an overwrite or data file reach the same check by other
// routes: a bad boolean falls back to false, and an empty outfile leaves datafile as the only path
// to trace.txt. The write failures use /dev/full, a Linux device that opens normally but refuses
// every write, so the run gets past the opening check; it already exists, hence overwrite = true.
// A niter of -1 and one of -28091980 must end in different messages.
INSTANTIATE_TEST_SUITE_P(
    Table, RunDriverFatal,
    ::testing::Values(
        FatalCase{"TraceExists", "", "", true,
                  "ERROR: Veltrane::initialize(): trace.txt already exists: choose another name, "
                  "or set overwrite = true (or give -overwrite true) to "
                  "replace it\n"},
        FatalCase{
            "OverwriteNotABoolean", "overwrite = maybe\n", "", true,
            "WARNING: Veltrane::initialize(): overwrite must be TRUE or FALSE, not \"maybe\". "
            "Defaulting to false\nERROR: Veltrane::initialize(): trace.txt already exists: choose "
            "another name, or set overwrite = true (or give -overwrite true) to "
            "replace it\n"},
        FatalCase{"DataFileExists", "datafile = trace.txt\noutfile = \n", "", true,
                  "ERROR: Veltrane::initialize(): trace.txt already exists: choose another name, "
                  "or set overwrite = true (or give -overwrite true) to "
                  "replace it\n"},
        FatalCase{"TraceNotWritable", "outfile = no/such/dir/trace.txt\n", "", false,
                  "ERROR: Veltrane::initialize(): no/such/dir/trace.txt cannot open for writing\n"},
        FatalCase{"NoOutputAtAll", "outfile = \n", "", false,
                  "ERROR: Veltrane::initialize(): no outfile and no datafile\n"},
        FatalCase{"BinaryRefused", "binary = TRUE\n", "", false,
                  "ERROR: Veltrane::initialize(): cannot write in binary\n"},
        FatalCase{"NiterMissing", "", "-niter -28091980", false,
                  "ERROR: Veltrane::initialize(): niter is a required option\n"},
        FatalCase{"NiterNegative", "niter = -1\n", "", false,
                  "ERROR: Veltrane::initialize(): niter must be non-negative\n"},
        FatalCase{"NiterNotANumber", "", "-niter abc", false,
                  "ERROR: the value \"abc\" of -niter in argument 3 is not a whole number\n"},
        FatalCase{"TraceWriteFails", "outfile = /dev/full\noverwrite = true\n", "", false,
                  "ERROR: VeltraneBase::record(): write fail\n"},
        FatalCase{"DataWriteFails", "datafile = /dev/full\noverwrite = true\nniter = 3\n", "",
                  false, "ERROR: ostream& operator<<(ostream&, VeltraneBase&): write failure\n"},
        FatalCase{
            "LikelihoodModeUnknown", "likelihood = quick\n", "", false,
            "ERROR: Veltrane::initialize(): likelihood must be exact or fast, not \"quick\"\n"}),
    [](const ::testing::TestParamInfo<FatalCase>& p) { return std::string(p.param.name); });

TEST(RunDriver, OverwriteTrueReplacesAnExistingTrace) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl("overwrite = TRUE\nfields = 3\n"));
  dir.write("trace.txt", "old\n");
  CommandResult r = dir.run("run.ini");
  EXPECT_EQ(r.status, 0) << r.output;
  // Comparing the whole file shows that the old line is gone and was not appended to: what remains
  // is the header and the row of iteration 0.
  EXPECT_EQ(dir.read("trace.txt"), "iter\tmoveType\n0\t1\n");
}

struct WarningCase {
  const char* name;
  std::string control;
  // Without the "WARNING: " prefix and the closing newline, which the test adds.
  std::string warning;
  // Only false leads to a check, that trace.txt reads as empty; true adds none.
  bool traceWritten;
};

// Cases print as their name in test listings.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class RunDriverWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(RunDriverWarning, WarnsAndCompletes) {
  const WarningCase& c = GetParam();
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl(c.control));
  CommandResult r = dir.run("run.ini");
  EXPECT_EQ(r.status, 0) << r.output;
  // The warning may stand anywhere in the output, but the newline in the pattern means it must end
  // its line exactly as given.
  EXPECT_NE(r.output.find("WARNING: " + c.warning + "\n"), std::string::npos) << r.output;
  if (!c.traceWritten) {
    EXPECT_EQ(dir.read("trace.txt"), "");
  }
}

// FieldsWithoutTrace names a datafile because a run with neither output would stop with the fatal
// "no outfile and no datafile" instead of warning.
INSTANTIATE_TEST_SUITE_P(
    Table, RunDriverWarning,
    ::testing::Values(
        WarningCase{
            "BinaryNotABoolean", "binary = yes\n",
            "Veltrane::initialize(): binary should equal true or false, not \"yes\". Set to false",
            true},
        WarningCase{"ThinningMissing", "thinning = -28091980\ndatafile = data.txt\n",
                    "Veltrane::initialize: thinning interval not specified. There will be no text "
                    "output",
                    false},
        WarningCase{"FieldsWithoutTrace", "outfile = \ndatafile = data.txt\nfields = 1\n",
                    "Veltrane::initialize(): outfile not specified. There will be no text output",
                    true}),
    [](const ::testing::TestParamInfo<WarningCase>& p) { return std::string(p.param.name); });

TEST(RunDriver, AKilledRunKeepsEveryRowWrittenSoFar) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  // The huge niter keeps the run going until it is killed. Three fields plus the iter column give
  // the three tabs per row counted below.
  dir.write("run.ini", validControl("fields = 3, 4, 5\nniter = 100000000\n"));
  // The shell puts the run in the background and prints its process id with $!. Sending the run's
  // own messages to out.txt leaves that id as the first captured line.
  CommandResult started = runCommand(
      "cd '" + dir.path() + "' && ('" VELTRANE_BINARY "' run.ini > out.txt 2>&1 & echo $!)");
  const std::string pid = lines(started.output).at(0);
  // Polls until 50 lines are there, header included, and gives up after 300 sleeps of 0.1 s, about
  // 30 seconds.
  for (int wait = 0; wait < 300 && lines(dir.read("trace.txt")).size() < 50; ++wait) {
    runCommand("sleep 0.1");
  }
  // Signal 9 cannot be caught, so no handler or destructor gets to flush: the file holds just what
  // the run had already handed to the system.
  runCommand("kill -9 " + pid);
  const std::string trace = dir.read("trace.txt");
  std::vector<std::string> rows = lines(trace);
  // Also guards trace.back(), which is undefined on an empty string.
  ASSERT_GE(rows.size(), 50u);
  EXPECT_EQ(trace.back(), '\n');  // no row is cut short
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), '\t'), 3) << rows[i];
    // Row 0 is the header, so row i must carry iteration i - 1; a lost or repeated row would shift
    // the numbers.
    EXPECT_EQ(rows[i].substr(0, rows[i].find('\t')), std::to_string(i - 1));
  }
}

TEST(RunDriver, ThinningDecidesWhichRowsAreWritten) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl("fields = 3\nniter = 25\nthinning = 10\n"));
  CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> rows = lines(dir.read("trace.txt"));
  // Iterations 0, 10 and 20 are multiples of 10 up to 25, which makes three rows plus the header;
  // the last iteration gets no row of its own.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "iter\tmoveType");
  EXPECT_EQ(rows[1], "0\t1");
  // Only the iteration is compared from here on; the move type is fixed just for row 0.
  EXPECT_EQ(rows[2].substr(0, 3), "10\t");
  EXPECT_EQ(rows[3].substr(0, 3), "20\t");
}

TEST(RunDriver, ConsoleReportsProgressAndTheFinalLine) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  // With two iterations, 5 % is a tenth of one, so iteration 1 is already past it and reports 50
  // %.
  dir.write("run.ini", validControl("coutput = true\nniter = 2\nfields = 5\n"));
  CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  // Not a terminal: one plain line at the first 5 % of the run, then the final line.
  const std::size_t at = r.output.find("\nCompleted 1 of 2 iterations (50 %), ");
  ASSERT_NE(at, std::string::npos) << r.output;
  // The match starts with a newline, so the search for the closing one begins a character later.
  const std::size_t end = r.output.find('\n', at + 1);
  EXPECT_NE(r.output.find(" per second, about ", at), std::string::npos) << r.output;
  // Five characters before the newline plus the newline itself make the six of " left\n".
  EXPECT_EQ(r.output.substr(end - 5, 6), " left\n") << r.output;
  // The final line must follow directly, with no second progress line between; its carriage return
  // counts among the 20 characters.
  EXPECT_EQ(r.output.substr(end + 1, 20), "\rCompleted 2 of 2 in") << r.output;
  // A carriage return before the progress line would mean it was rewritten in place, as on a
  // terminal.
  EXPECT_EQ(r.output.find("\rCompleted 1 of 2"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - 9), " minutes\n");
}

TEST(RunDriver, QuietRunPrintsOnlyTheFinalLineAfterSetUp) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl("niter = 2\n"));
  CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> out = lines(r.output);
  // Needed before indexing from the end, since size() - 3 would wrap for fewer lines.
  ASSERT_GE(out.size(), 3u);
  // rfind with position 0 can match only at the start, so a result of 0 is a prefix test. Counting
  // from the end leaves earlier set-up lines free, while any progress line before the final one
  // would shift these positions and fail.
  EXPECT_EQ(out[out.size() - 3].rfind("Required memory size is approximately ", 0), 0u);
  EXPECT_EQ(out[out.size() - 2].rfind("\rMemory allocation took ", 0), 0u);
  EXPECT_EQ(out.back().rfind("\rCompleted 2 of 2 in ", 0), 0u) << out.back();
}

}  // namespace
