// The command-line option reader: labels, single values, vectors, reports and fatal errors.
#include "config/argument_wizard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/control_wizard.h"
#include "tests/config/option_fixture.h"
#include "tests/support/fatal_capture.h"

namespace {

// Hands made-up command lines to the option reader and checks what it stores, what it prints and
// how it stops. Successful cases compare the described options and the captured output. Fatal
// cases catch the FatalReport that is thrown while a CaptureFatal is alive and compare its text
// and, for command lines, its status. Destinations are registered with the reader before it reads,
// because it writes the values straight into them. Two single tests cover a command line read
// after a control file and a destination refused at registration.
const char* const kFinished = "Finished reading in control file.\n\n";

// Hands `arguments` to the reader as the entry point would: the control file name first.
void readArguments(ArgumentWizard& wizard, const std::vector<std::string>& arguments) {
  // The control file name fills argv[0] and messages count arguments from 1, so the first entry of
  // `arguments` is argument 2. With {"-niter", "abc"} the text abc is reported in argument 3.
  std::vector<std::string> owned{"run.ini"};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `owned`, so the list must be complete before they are
  // taken and must outlive the call. For an empty argument &a[0] points at the terminating null,
  // so the reader gets an empty text and not a null pointer.
  for (std::string& a : owned) argv.push_back(&a[0]);
  wizard.read_arguments(static_cast<int>(argv.size()), argv.data());
}

struct ArgumentCase {
  // Becomes part of the test name through caseName, so it must be unique in its table and hold
  // only letters, digits and underscores.
  const char* name;
  std::vector<std::string> arguments;
  bool echo;
  // Options that were not set are left out, while one set to nothing shows as fields=[] or
  // outfile="". The order is fixed: -fields given before -thinning still lists thinning first.
  std::string stored;  // TestOptions::describe() after reading
  std::string output;
  friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLine : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CommandLine, StoresValuesAndPrintsReports) {
  const ArgumentCase& c = GetParam();
  CaptureFatal guard;  // a stray fatal report fails the case instead of ending the binary
  TestOptions options;
  ArgumentWizard wizard;
  options.registerWith(wizard);
  wizard.set_echo(c.echo);
  const std::string output = capturedOutput([&] { readArguments(wizard, c.arguments); });
  EXPECT_EQ(options.describe(), c.stored);
  EXPECT_EQ(output, c.output);
}

// A single option takes the next argument even if it begins with a dash, so -muStart -0.5 and
// -outfile -x store their values. A list stops at the next dash: in -fields -1 0 5 the -1 counts
// as an unknown option that takes 0 and 5 with it, leaving fields=[]. After '=' the list is split
// at commas, so -fields=-1,0,5 stores all three. Only the first '=' separates label and value,
// which gives a=b.txt for -outfile=a=b.txt. Warnings appear with echo off too.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        ArgumentCase{"OnlyControlFile", {}, false, "", ""},
        ArgumentCase{"OnlyControlFileEcho", {}, true, "", kFinished},
        ArgumentCase{"UpperCaseLabel", {"-NITER", "500"}, false, "niter=500", ""},
        ArgumentCase{"NegativeSingleValues",
                     {"-muStart", "-0.5", "-niter", "-28091980"},
                     false,
                     "muStart=-0.5",
                     ""},
        ArgumentCase{"BlanksAroundNumbers",
                     {"-niter", " 12\t", "-thinning", "  42"},
                     false,
                     "niter=12; thinning=42",
                     ""},
        ArgumentCase{"LabelEqualsValue",
                     {"-niter=30", "-MUSTART=0.5", "-outfile=a=b.txt"},
                     false,
                     "niter=30; muStart=0.5; outfile=\"a=b.txt\"",
                     ""},
        ArgumentCase{"ListAfterEqualsTakesNegatives",
                     {"-fields=-1,0,5", "-omegaStart=-0.5"},
                     false,
                     "fields=[-1,0,5]; omegaStart=[-0.5]",
                     ""},
        ArgumentCase{"EmptyTextAfterEquals",
                     {"-outfile=", "-niter", "1"},
                     false,
                     "niter=1; outfile=\"\"",
                     ""},
        ArgumentCase{"StringKeepsCaseAndQuotes",
                     {"-outfile", "\"Run.TXT\""},
                     false,
                     "outfile=\"\"Run.TXT\"\"",
                     ""},
        ArgumentCase{"StringMayBeginWithDash",
                     {"-outfile", "-x", "-niter", "1"},
                     false,
                     "niter=1; outfile=\"-x\"",
                     ""},
        ArgumentCase{"VectorEndsAtNextOption",
                     {"-fields", "0", "1", "5", "-thinning", "10"},
                     false,
                     "thinning=10; fields=[0,1,5]",
                     ""},
        ArgumentCase{"VectorMayBeEmpty",
                     {"-fields", "-thinning", "10"},
                     false,
                     "thinning=10; fields=[]",
                     ""},
        ArgumentCase{"LoneDashIsAnEmptyUnknownLabel",
                     {"-", "-niter", "3"},
                     true,
                     "niter=3",
                     std::string("WARNING: unknown option - in argument 2 ignored\nniter = 3\n") +
                         kFinished},
        ArgumentCase{"UnknownLabelWithoutValue",
                     {"-nosuch", "-niter", "3"},
                     true,
                     "niter=3",
                     std::string("WARNING: unknown option -nosuch in argument 2 ignored\n"
                                 "niter = 3\n") +
                         kFinished},
        // An unknown option takes the arguments up to the next option with it.
        ArgumentCase{"UnknownLabelsTakeTheirValues",
                     {"-nitr", "30", "-thining=10", "-NITER", "5", "-omegastrat", "1", "2", "-x",
                      "-thinning", "2"},
                     false,
                     "niter=5; thinning=2",
                     "WARNING: unknown option -nitr in argument 2 ignored with its value 30; did "
                     "you mean -niter?\n"
                     "WARNING: unknown option -thining in argument 4 ignored with its value 10; "
                     "did you mean -thinning?\n"
                     "WARNING: unknown option -omegastrat in argument 7 ignored with its values 1 "
                     "2; did you mean -omegaStart?\n"
                     "WARNING: unknown option -x in argument 10 ignored\n"},
        ArgumentCase{"NegativeListValueWithoutEquals",
                     {"-fields", "-1", "0", "5"},
                     false,
                     "fields=[]",
                     "WARNING: unknown option -1 in argument 3 ignored with its values 0 5; a "
                     "negative value in a list goes after '=', as in -fields=-1,0,5\n"},
        ArgumentCase{
            "EveryReportFormat",
            {"-niter", "5", "-MuStart", "0.1234567", "-outfile", "A b", "-fields", "1", "02"},
            true,
            "niter=5; muStart=0.123457; outfile=\"A b\"; fields=[1,2]",
            std::string("niter = 5\nmustart = 0.123457\noutfile = A b\nfields = 1 02 \n") +
                kFinished}),
    caseName<ArgumentCase>);

// Both readers write to the same options, so the one that reads last wins and niter goes from 100
// to 500. thinning keeps 10 because the command line does not name it, and fields becomes [3], not
// [1,2,3]: a new list replaces the old one.
TEST(CommandLineAfterControlFile, CommandLineValueReplacesTheFileValue) {
  TestOptions options;
  ControlWizard control;
  ArgumentWizard arguments;
  options.registerWith(control);
  options.registerWith(arguments);
  control.set_echo(false);
  arguments.set_echo(false);
  std::istringstream file("niter = 100\nthinning = 10\nfields = 1,2\n");
  control.read_stream(file);
  readArguments(arguments, {"-niter", "500", "-fields", "3"});
  EXPECT_EQ(options.describe(), "niter=500; thinning=10; fields=[3]");
}

// A command line that must end the run. The unnamed namespace keeps this struct apart from the one
// of the same name, with other fields, in control_wizard_test.cpp.
struct FatalCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string message;  // after "ERROR: "
  friend void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLineFatal : public ::testing::TestWithParam<FatalCase> {};

TEST_P(CommandLineFatal, StopsWithTheMessage) {
  const FatalCase& c = GetParam();
  TestOptions options;
  ArgumentWizard wizard;
  options.registerWith(wizard);
  wizard.set_echo(false);
  // Must be alive before the read starts, or the fatal report would end the test program instead
  // of reaching the catch below.
  CaptureFatal guard;
  try {
    capturedOutput([&] { readArguments(wizard, c.arguments); });
    FAIL() << "no fatal report";
  } catch (const FatalReport& report) {
    EXPECT_EQ(std::string(report.what()), "ERROR: " + c.message + "\n");
    EXPECT_EQ(report.status, 13);
  }
}

// The cases that use it append the offending text and its argument number. As a plain pointer it
// needs a std::string on the other side of the +.
const char* const kNoDash =
    "Syntax error in ArgumentWizard::read_label: option must be prefixed with a '-'";

// A list option at the very end of the line is fatal, though one followed by another option is
// just empty. In -niter 30 40 the 30 is consumed, so 40 is read as a label and fails for want of a
// dash. A value joined by '=' shares the argument number of its label: -thinning=1e3 is reported
// in argument 2. List elements are counted from 1, so in -fields=1,,3 the empty text is element 2.
// Text and external vectors are refused here, although the control file accepts them.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineFatal,
    ::testing::Values(
        FatalCase{"SingleValueMissing",
                  {"-niter"},
                  "Syntax error in ArgumentWizard::function_get_single(): exceeded number of "
                  "arguments"},
        FatalCase{"StringValueMissing",
                  {"-niter", "1", "-outfile"},
                  "Syntax error in ArgumentWizard::function_get_single(): exceeded number of "
                  "arguments"},
        FatalCase{"VectorValueMissing",
                  {"-fields"},
                  "Syntax error in ArgumentWizard::function_get_vector(): exceeded number of "
                  "arguments"},
        FatalCase{"LabelWithoutDash",
                  {"niter", "500"},
                  kNoDash + std::string(" (\"niter\" in argument 2)")},
        FatalCase{"EmptyArgumentAsLabel", {""}, kNoDash + std::string(" (\"\" in argument 2)")},
        FatalCase{"SecondValueOfASingleOption",
                  {"-niter", "30", "40"},
                  kNoDash + std::string(" (\"40\" in argument 4)")},
        FatalCase{"TextVector", {"-names", "a"}, "ArgumentWizard:: TP_VEC_STRING not available"},
        FatalCase{"ExternalVector",
                  {"-piExt", "pi.txt"},
                  "ArgumentWizard:: TP_EXT_VEC_DOUBLE not available"},
        FatalCase{"IntegerNotANumber",
                  {"-niter", "abc"},
                  "the value \"abc\" of -niter in argument 3 is not a whole number"},
        FatalCase{"NumericPrefix",
                  {"-niter", "12abc"},
                  "the value \"12abc\" of -niter in argument 3 is not a whole number"},
        FatalCase{"IntegerWithExponent",
                  {"-thinning=1e3"},
                  "the value \"1e3\" of -thinning in argument 2 is not a whole number"},
        FatalCase{"CommentIsNotAllowedHere",
                  {"-niter", "5 # five"},
                  "the value \"5 # five\" of -niter in argument 3 is not a whole number"},
        FatalCase{"LabelShownAsRegistered",
                  {"-NITER", "x1"},
                  "the value \"x1\" of -niter in argument 3 is not a whole number"},
        FatalCase{"IntegerOutOfRange",
                  {"-niter", "-99999999999"},
                  "the value \"-99999999999\" of -niter in argument 3 is out of range (whole "
                  "numbers from -2147483648 to 2147483647)"},
        FatalCase{"DoubleNotANumber",
                  {"-mustart", "."},
                  "the value \".\" of -muStart in argument 3 is not a number"},
        FatalCase{"DoubleOutOfRange",
                  {"-muStart", "-1e400"},
                  "the value \"-1e400\" of -muStart in argument 3 is out of range (beyond the "
                  "largest real number)"},
        FatalCase{"EmptyValue",
                  {"-thinning", ""},
                  "the value \"\" of -thinning in argument 3 is not a whole number"},
        FatalCase{"ListElement",
                  {"-niter", "1", "-omegaStart", "0.5", "2x"},
                  "the value \"2x\" of -omegaStart (element 2) in argument 6 is not a number"},
        FatalCase{"ListElementAfterEquals",
                  {"-fields=1,,3"},
                  "the value \"\" of -fields (element 2) in argument 2 is not a whole number"}),
    caseName<FatalCase>);

// The pointer leads to a vector of int while the label is declared as a vector of double. The
// mismatch is reported by add_label itself, before anything is read, and the message shows the
// numeric value of the type constant, so renumbering those constants changes the expected text.
TEST(CommandLineRegistration, DestinationOfTheWrongTypeIsFatal) {
  CaptureFatal guard;
  std::vector<int> values;
  ArgumentWizard wizard;
  try {
    capturedOutput([&] { wizard.add_label("OmegaStart", TP_VEC_DOUBLE, &values); });
    FAIL() << "no fatal report";
  } catch (const FatalReport& report) {
    EXPECT_EQ(std::string(report.what()),
              "ERROR: ArgumentWizard::add_label(): destination of label \"OmegaStart\" does not "
              "match type 5\n");
  }
}

}  // namespace
