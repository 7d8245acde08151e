// The control-file reader: labels, single values, strings, vectors, external vectors, reports.
#include "config/control_wizard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/config/option_fixture.h"
#include "tests/support/fatal_capture.h"

namespace {

// Feeds control-file text to the reader and checks the stored options, the printed reports and the
// fatal messages. Most cases are rows of tables that go through readText, which reads from a
// string; the tests that need real paths write into a ScratchDir and call read_file. Fatal reports
// arrive as FatalReport exceptions while a CaptureFatal is alive. They come in two forms: bad
// numeric values begin with "ERROR: ", while file and registration failures begin with "Run-time
// error in ControlWizard::".
const char* const kFinished = "Finished reading in control file.\n\n";

struct ReadResult {
  std::string stored;
  std::string output;
};

// Each call builds its own reader, but the options belong to the caller, who can look at single
// fields afterwards or read several texts into the same object. The description is taken after the
// read, since the reader fills `options` only while it runs.
ReadResult readText(const std::string& text, bool echo, TestOptions& options) {
  ControlWizard wizard;
  options.registerWith(wizard);
  wizard.set_echo(echo);
  std::istringstream in(text);
  ReadResult result;
  result.output = capturedOutput([&] { wizard.read_stream(in); });
  result.stored = options.describe();
  return result;
}

struct ControlCase {
  // Serves as the test name through caseName: unique within one instantiation, letters, digits and
  // underscores only.
  const char* name;
  std::string text;
  bool echo;
  std::string stored;  // TestOptions::describe() after reading
  std::string output;  // everything printed, the closing report included
  friend void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }
};

class ControlFile : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlFile, StoresValuesAndPrintsReports) {
  const ControlCase& c = GetParam();
  CaptureFatal guard;  // a stray fatal report fails the case instead of ending the binary
  TestOptions options;
  const ReadResult result = readText(c.text, c.echo, options);
  EXPECT_EQ(result.stored, c.stored);
  EXPECT_EQ(result.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, ControlFile,
    ::testing::Values(
        ControlCase{"EmptyFileSilent", "", false, "", ""},
        ControlCase{"EmptyFileEcho", "", true, "", kFinished},
        ControlCase{"UpperCaseLabel", "NITER = 500\n", false, "niter=500", ""},
        ControlCase{"BlanksInsideLabelVanish", "  n iter=  7\n", false, "niter=7", ""},
        ControlCase{"TabsAreBlanks", "niter\t=\t500\t\n\tthinning\t= 2\n", true,
                    "niter=500; thinning=2",
                    std::string("niter = 500\nthinning = 2\n") + kFinished},
        ControlCase{"ByteOrderMarkSkipped", "\xef\xbb\xbfniter = 3\n", false, "niter=3", ""},
        ControlCase{"UnknownLabelEcho", "nosuch = 5\nniter = 1\n", true, "niter=1",
                    std::string("WARNING: unknown label nosuch on line 1 of the control file "
                                "ignored\nniter = 1\n") +
                        kFinished},
        // The closest label within two edits (one for short labels), a swap counting as one.
        ControlCase{"UnknownLabelsSuggestTheClosest",
                    "# misspelt\nthining = 10\r\nNITR = 3\rmuStrat = 1\nfeilds = 1\nnit = 2\n"
                    "xyz = 1\n",
                    false, "",
                    "WARNING: unknown label thining on line 2 of the control file ignored; did "
                    "you mean thinning?\n"
                    "WARNING: unknown label NITR on line 3 of the control file ignored; did you "
                    "mean niter?\n"
                    "WARNING: unknown label muStrat on line 4 of the control file ignored; did "
                    "you mean muStart?\n"
                    "WARNING: unknown label feilds on line 5 of the control file ignored; did "
                    "you mean fields?\n"
                    "WARNING: unknown label nit on line 6 of the control file ignored\n"
                    "WARNING: unknown label xyz on line 7 of the control file ignored\n"},
        ControlCase{
            "IncompleteLinePrintedWithoutEcho", "niter 500\nthinning = 2\n", false, "thinning=2",
            "WARNING: line 1 of the control file has no '=' and is ignored: \"niter500\"\n"},
        ControlCase{"IncompleteLineKeepsCommaAndQuote", "a,\"b\n", false, "",
                    "WARNING: line 1 of the control file has no '=' and is ignored: \"a,\"b\"\n"},
        ControlCase{
            "NoEqualsAtEndOfFile", "\nniter 500", false, "",
            "WARNING: line 2 of the control file has no '=' and is ignored: \"niter500\"\n"},
        ControlCase{"BlankLinesSilent", "\n   \n\n", false, "", ""},
        ControlCase{"CommentLine", "# niter = 5\nthinning = 3\n", false, "thinning=3", ""},
        ControlCase{"CommentAfterLabelText", "niter # = 5\nthinning = 3\n", false, "thinning=3",
                    ""},
        ControlCase{"EmptyLabelSkippedSilently", "= 5\nniter = 2\n", true, "niter=2",
                    std::string("niter = 2\n") + kFinished},
        ControlCase{"LastValueWins", "niter = 1\nfields = 1,2,3\nniter = 2\nfields = 4\n", false,
                    "niter=2; fields=[4]", ""},
        ControlCase{"ByteFFIsBlank", "ni\xffter = 4\xff\nfields = 1\xff,2\n", false,
                    "niter=4; fields=[1,2]", ""}),
    caseName<ControlCase>);

// For a number the '#' starts a comment even without a blank before it, so 2.5e1#x is read as
// 2.5e1 and stored as 25. Blanks and tabs on both sides are dropped, and a plus sign is accepted.
// The integer limits are the two ends of a 32-bit int, and both must still be stored.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ControlFile,
    ::testing::Values(ControlCase{"TrailingCommentIgnored", "niter = 5 # five\nmuStart = 2.5e1#x\n",
                                  false, "niter=5; muStart=25", ""},
                      ControlCase{"BlanksAroundNumber", "niter =\t 12 \t\nmuStart = +0.5  \n",
                                  false, "niter=12; muStart=0.5", ""},
                      ControlCase{"IntegerLimits", "niter = 2147483647\nthinning = -2147483648\n",
                                  false, "niter=2147483647; thinning=-2147483648", ""},
                      ControlCase{"ValueAtEndOfFile", "niter = 42", false, "niter=42", ""},
                      ControlCase{"NegativeValues", "niter = -3\nmuStart = -0.25\n", false,
                                  "niter=-3; muStart=-0.25", ""}),
    caseName<ControlCase>);

// Unlike a number, a string runs to the end of its line and keeps '#' and trailing blanks; only
// the blanks before it are dropped. An opening quote keeps leading blanks, and whatever follows
// the closing quote is discarded. A quote in the middle ends the value, so run"x" tail gives run.
// With an empty value the reader must stay on its line: otherwise outfile would swallow "niter =
// 3".
INSTANTIATE_TEST_SUITE_P(
    Strings, ControlFile,
    ::testing::Values(
        ControlCase{"HashAndTrailingBlanksKept", "outfile =   run.txt # trace  \n", false,
                    "outfile=\"run.txt # trace  \"", ""},
        ControlCase{"QuotedNameWithBlank", "outfile = \"my run.txt\" more text\nniter = 3\n", false,
                    "niter=3; outfile=\"my run.txt\"", ""},
        ControlCase{"QuoteWithoutClosingEndsAtLineEnd", "outfile = \" a b\nniter = 3\n", false,
                    "niter=3; outfile=\" a b\"", ""},
        ControlCase{"QuoteInsideEndsValue", "outfile = run\"x\" tail\nniter = 3\n", false,
                    "niter=3; outfile=\"run\"", ""},
        ControlCase{"EmptyValueOnLastLine", "outfile =", false, "outfile=\"\"", ""},
        ControlCase{"EmptyValueThenNextLine", "outfile =   \nniter = 3\n", false,
                    "niter=3; outfile=\"\"", ""},
        ControlCase{"NothingAddedAtEndOfFile", "outfile = run.txt", false, "outfile=\"run.txt\"",
                    ""},
        ControlCase{"CaseKept", "OUTFILE = Run.TXT\n", false, "outfile=\"Run.TXT\"", ""}),
    caseName<ControlCase>);

// Commas alone separate elements. Texts lose their inner blanks too, so "b c" becomes "bc", and a
// trailing comma adds one empty text. In a numeric list that same empty element is fatal, as the
// number table below shows.
INSTANTIATE_TEST_SUITE_P(
    Vectors, ControlFile,
    ::testing::Values(
        ControlCase{"IntegersWithBlanks", "fields = 0, 1, 5\n", false, "fields=[0,1,5]", ""},
        ControlCase{"NegativeElementsAndTabs", "fields =\t-1,\t0 , 5\n", false, "fields=[-1,0,5]",
                    ""},
        ControlCase{"TextsDropBlanks", "names = a, b c,\n", false, "names=[\"a\",\"bc\",\"\"]", ""},
        ControlCase{"CommentEndsTheList", "omegaStart = 0.5, 2 # two, three\nniter = 1\n", false,
                    "niter=1; omegaStart=[0.5,2]", ""},
        ControlCase{"VectorAtEndOfFile", "fields = 4,5", false, "fields=[4,5]", ""}),
    caseName<ControlCase>);

// Echoed labels are in lower case whatever the file or the registration uses. Vectors are echoed
// by their element count only, while strings are printed in full, here with the trailing blank of
// "a b ". Reals show six significant digits, so 0.1234567 appears as 0.123457.
INSTANTIATE_TEST_SUITE_P(
    Reports, ControlFile,
    ::testing::Values(
        ControlCase{"EveryFormat",
                    "NITER = 5\nmuStart = 0.25\noutfile = a b \nfields = 1,2\nnames = x\n", true,
                    "niter=5; muStart=0.25; outfile=\"a b \"; fields=[1,2]; names=[\"x\"]",
                    std::string("niter = 5\nmustart = 0.25\noutfile = a b \n"
                                "fields read in 2 elements\nnames read in 1 elements\n") +
                        kFinished},
        ControlCase{"DoubleUsesPercentG", "muStart = 0.1234567\n", true, "muStart=0.123457",
                    std::string("mustart = 0.123457\n") + kFinished}),
    caseName<ControlCase>);

// The same lines are read once with each line end, and both the values and the printed text must
// agree. A '\r' left behind would show in outfile, whose value runs to the end of the line. The
// lines also mix a comment, an empty line and one without '=', so a wrong line count would change
// the warning.
TEST(ControlFileLineEnds, CarriageReturnLineFeedReadsLikeLineFeed) {
  const std::string lines[] = {
      "niter = 7",  "# comment", "outfile = run.txt", "names = \"q\" x", "fields = 1, 2",
      "thinning 9", "",          "muStart=0.5"};
  std::string lf;
  std::string crlf;
  for (const std::string& line : lines) {
    lf += line + "\n";
    crlf += line + "\r\n";
  }
  TestOptions fromLf;
  TestOptions fromCrlf;
  const ReadResult a = readText(lf, true, fromLf);
  const ReadResult b = readText(crlf, true, fromCrlf);
  // In a list the quotes are ordinary characters: "q" x loses its blank and stays one element,
  // quotes included.
  EXPECT_EQ(a.stored,
            "niter=7; muStart=0.5; outfile=\"run.txt\"; fields=[1,2]; names=[\"\"q\"x\"]");
  EXPECT_EQ(b.stored, a.stored);
  EXPECT_EQ(b.output, a.output);
  // Comparing the two outputs proves only that they are equal; this pins the number itself.
  // "thinning 9" is the sixth line, counting the comment, and is shown without its blank.
  EXPECT_NE(a.output.find("WARNING: line 6 of the control file has no '=' and is ignored: "
                          "\"thinning9\"\n"),
            std::string::npos);
}

// All four readings go into the same options, so each check must come before the next reading
// overwrites muStart.
TEST(ControlFileSpecialTokens, InfinityAndTheTwoNans) {
  std::uint64_t bits;
  TestOptions options;

  readText("muStart = 1.#INF\n", false, options);
  EXPECT_TRUE(std::isinf(options.muStart) && options.muStart > 0);

  readText("muStart = -1.#IND\n", false, options);
  // Only the kind of value is checked here, not its sign or its exact bits.
  EXPECT_TRUE(std::isnan(options.muStart));

  readText("muStart = -1.#INF   # a comment may follow\n", false, options);
  // An ASSERT, so that the bit comparison below is skipped if the value is no NaN at all.
  ASSERT_TRUE(std::isnan(options.muStart));
  // A NaN compares unequal even to itself, so the stored value can be pinned only through its
  // bits. memcpy reads them without breaking the aliasing rules. The expected pattern has all
  // exponent bits set and a fraction of 1, which makes it a NaN and not an infinity.
  std::memcpy(&bits, &options.muStart, sizeof bits);
  EXPECT_EQ(bits, 0x7FF0000000000001ULL);

  readText("muStart = 1.#INFX\n", false, options);  // not the whole token: plain atof
  EXPECT_EQ(options.muStart, 1.0);
}

// Three spellings, Niter, NITER and nIter, name one label. The second registration takes over its
// destination, so `first` keeps its 0 and is not written at all.
TEST(ControlFileRegistration, LabelsAreCaseInsensitiveAndTheLastRegistrationWins) {
  int first = 0;
  int second = 0;
  ControlWizard wizard;
  wizard.set_echo(false);
  wizard.add_label("Niter", TP_INT, &first);
  wizard.add_label("NITER", TP_INT, &second);
  std::istringstream in("nIter = 9\n");
  wizard.read_stream(in);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 9);
}

// A double is offered for an integer label. add_label reports this at once, so no text has to be
// read, and the type appears in the message as the number of its constant.
TEST(ControlFileRegistration, DestinationOfTheWrongTypeIsFatal) {
  CaptureFatal guard;
  double value = 0;
  ControlWizard wizard;
  try {
    capturedOutput([&] { wizard.add_label("niter", TP_INT, &value); });
    FAIL() << "no fatal report";
  } catch (const FatalReport& report) {
    EXPECT_EQ(std::string(report.what()),
              "Run-time error in ControlWizard::add_label(): destination of label \"niter\" does "
              "not match type 1\nExiting to system...\n");
    EXPECT_EQ(report.status, 13);
  }
}

// An empty name makes dir.file give the path of the scratch directory itself. On Linux a directory
// can be opened for reading and then yields no data, so without its own check it could pass for an
// empty control file.
TEST(ControlFileFromDisk, ADirectoryIsNoControlFile) {
  ScratchDir dir;
  TestOptions options;
  ControlWizard wizard;
  options.registerWith(wizard);
  CaptureFatal guard;
  try {
    capturedOutput([&] { wizard.read_file(dir.file("")); });
    FAIL() << "no fatal report";
  } catch (const FatalReport& report) {
    EXPECT_EQ(std::string(report.what()), "Run-time error in ControlWizard::File " + dir.file("") +
                                              " is a directory, not a control file\nExiting to "
                                              "system...\n");
  }
}

// The path contains a blank and must therefore be quoted in the control file; the word after the
// closing quote is dropped. Only the first line of the external file is used, which is why the
// 9,9,9 does not appear. set_echo is not called, so the test also pins that a new reader echoes.
// The external file is read while its line is handled, so its report comes before that of niter.
TEST(ControlFileFromDisk, ReadsTheFileAndItsExternalVector) {
  ScratchDir dir;
  const std::string external = dir.write("pi values.txt", "1.5, 2, 0, 3\n9,9,9\n");
  const std::string control =
      dir.write("run.ini", "piExt = \"" + external + "\" note\nniter = 4\n");
  TestOptions options;
  ControlWizard wizard;
  options.registerWith(wizard);
  const std::string output = capturedOutput([&] { wizard.read_file(control); });
  EXPECT_EQ(options.describe(), "niter=4; piExt=[1.5,2,0,3]");
  EXPECT_EQ(output, "Opening external file = " + external +
                        "\n\tpiext read in 4 elements\nniter = 4\n" + kFinished);
}

struct FatalCase {
  const char* name;
  std::string control;  // empty: the control file itself is missing
  // The text between the common prefix and the closing "Exiting to system..." line, both of which
  // the test adds.
  std::string message;
  friend void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }
};

class ControlFileFatal : public ::testing::TestWithParam<FatalCase> {};

// An empty `control` selects a path that is not written, so read_file finds nothing there. The
// path differs from run to run and cannot stand in the table, hence the completion of messages
// that end in ": ". The size test comes first because size() - 2 would wrap around for a shorter
// message and substr would throw.
TEST_P(ControlFileFatal, UsesTheReaderReport) {
  const FatalCase& c = GetParam();
  ScratchDir dir;
  const std::string path =
      c.control.empty() ? dir.file("missing.ini") : dir.write("run.ini", c.control);
  TestOptions options;
  ControlWizard wizard;
  options.registerWith(wizard);
  wizard.set_echo(false);
  CaptureFatal guard;
  try {
    capturedOutput([&] { wizard.read_file(path); });
    FAIL() << "no fatal report";
  } catch (const FatalReport& report) {
    // A message ending in ": " is completed by the path of the file.
    const std::string message =
        c.message.size() > 1 && c.message.substr(c.message.size() - 2) == ": " ? c.message + path
                                                                               : c.message;
    EXPECT_EQ(std::string(report.what()),
              "Run-time error in ControlWizard::" + message + "\nExiting to system...\n");
    EXPECT_EQ(report.status, 13);
  }
}

// An empty external name is not treated as "no vector": it fails with the same message as a name
// that cannot be found. no_such_file.txt is a relative path, so no file of that name may lie in
// the working directory of the tests.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlFileFatal,
    ::testing::Values(FatalCase{"MissingControlFile", "", "File not found: "},
                      FatalCase{"MissingExternalFile", "niter = 1\npiExt = no_such_file.txt\n",
                                "function_get_external_vector_double():External file not found"},
                      FatalCase{"ExternalNameIsEmpty", "piExt =\n",
                                "function_get_external_vector_double():External file not found"}),
    caseName<FatalCase>);

// A numeric value that is not wholly a number of its type ends the run, naming the option and
// its line and showing the text read.
struct NumberCase {
  const char* name;
  std::string text;
  std::string message;  // after "ERROR: "
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
};

class ControlFileNumberFatal : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ControlFileNumberFatal, NamesTheOptionAndShowsTheText) {
  const NumberCase& c = GetParam();
  CaptureFatal guard;
  TestOptions options;
  try {
    readText(c.text, false, options);
    FAIL() << "no fatal report";
  } catch (const FatalReport& report) {
    EXPECT_EQ(std::string(report.what()), "ERROR: " + c.message + "\n");
    EXPECT_EQ(report.status, 13);
  }
}

// A std::string and not a char pointer, so that literals can be joined to it with + on both sides.
const std::string kLine2 = " on line 2 of the control file is ";

// The text is shown as written, without the blanks around it, but the label as registered: NITER =
// 100,000 is reported as niter. Exponents are refused for integers although reals accept them.
// 2147483648 is one above the largest int, so it is out of range rather than no number. List
// elements count from 1: "3," has an empty element 2, while "0 1 2" has no comma and is a single
// bad element 1. In the last case "\r\n" must count as one line end, or the line reported would be
// 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlFileNumberFatal,
    ::testing::Values(
        NumberCase{"Exponent", "\nniter = 1e5\n",
                   "the value \"1e5\" of niter" + kLine2 + "not a whole number"},
        NumberCase{"ThousandsSeparator", "\nNITER = 100,000  \n",
                   "the value \"100,000\" of niter" + kLine2 + "not a whole number"},
        NumberCase{"Word", "\nniter = twenty\n",
                   "the value \"twenty\" of niter" + kLine2 + "not a whole number"},
        NumberCase{"BlankInside", "\nniter = 1 000\n",
                   "the value \"1 000\" of niter" + kLine2 + "not a whole number"},
        NumberCase{"Empty", "\nthinning =\n",
                   "the value \"\" of thinning" + kLine2 + "not a whole number"},
        NumberCase{"DecimalForInteger", "\nniter = 2.5\n",
                   "the value \"2.5\" of niter" + kLine2 + "not a whole number"},
        NumberCase{"IntegerTooLarge", "\nniter = 2147483648\n",
                   "the value \"2147483648\" of niter" + kLine2 +
                       "out of range (whole numbers from -2147483648 to 2147483647)"},
        NumberCase{"RealWithLetters", "\nmuStart = 2.5x\n",
                   "the value \"2.5x\" of muStart" + kLine2 + "not a number"},
        NumberCase{"RealTooLarge", "\nmuStart = 1e999\n",
                   "the value \"1e999\" of muStart" + kLine2 +
                       "out of range (beyond the largest real number)"},
        NumberCase{"ListElementWord", "\nfields = 1, two\n",
                   "the value \"two\" of fields (element 2)" + kLine2 + "not a whole number"},
        NumberCase{"ListEmptyElement", "\nomegaStart = 0.1,0.2,,0.4\n",
                   "the value \"\" of omegaStart (element 3)" + kLine2 + "not a number"},
        NumberCase{"ListTrailingComma", "\nfields = 3,\n",
                   "the value \"\" of fields (element 2)" + kLine2 + "not a whole number"},
        NumberCase{"ListWithoutCommas", "\nfields = 0 1 2\n",
                   "the value \"0 1 2\" of fields (element 1)" + kLine2 + "not a whole number"},
        NumberCase{"LineCountedAfterCarriageReturns", "\r\nmuStart = abc\r\n",
                   "the value \"abc\" of muStart" + kLine2 + "not a number"}),
    caseName<NumberCase>);

}  // namespace
