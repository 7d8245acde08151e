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

const char* const kFinished = "Finished reading in control file.\n\n";

// Hands `arguments` to the reader as the entry point would: the control file name first.
void readArguments(ArgumentWizard& wizard, const std::vector<std::string>& arguments) {
  std::vector<std::string> owned{"run.ini"};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(&a[0]);
  wizard.read_arguments(static_cast<int>(argv.size()), argv.data());
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  bool echo;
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

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        ArgumentCase{"OnlyControlFile", {}, false, "", ""},
        ArgumentCase{"OnlyControlFileEcho", {}, true, "", kFinished},
        ArgumentCase{"UpperCaseLabel", {"-NITER", "500"}, false, "niter=500", ""},
        ArgumentCase{"NegativeSingleValues", {"-muStart", "-0.5", "-niter", "-28091980"}, false,
                     "muStart=-0.5", ""},
        ArgumentCase{"NumericPrefixAndLeadingBlanks", {"-niter", "12abc", "-thinning", "  42"},
                     false, "niter=12; thinning=42", ""},
        ArgumentCase{"StringKeepsCaseAndQuotes", {"-outfile", "\"Run.TXT\""}, false,
                     "outfile=\"\"Run.TXT\"\"", ""},
        ArgumentCase{"StringMayBeginWithDash", {"-outfile", "-x", "-niter", "1"}, false,
                     "niter=1; outfile=\"-x\"", ""},
        ArgumentCase{"VectorEndsAtNextOption", {"-fields", "0", "1", "5", "-thinning", "10"},
                     false, "thinning=10; fields=[0,1,5]", ""},
        ArgumentCase{"VectorMayBeEmpty", {"-fields", "-thinning", "10"}, false,
                     "thinning=10; fields=[]", ""},
        ArgumentCase{"VectorElementsUseStreamPrefix", {"-omegaStart", "0.5", "2x", "abc"}, false,
                     "omegaStart=[0.5,2,0]", ""},
        ArgumentCase{"LoneDashIsAnEmptyUnknownLabel", {"-", "-niter", "3"}, true, "niter=3",
                     std::string("niter = 3\n") + kFinished},
        ArgumentCase{"UnknownLabelConsumesNothing", {"-nosuch", "-niter", "3"}, true, "niter=3",
                     std::string("Label \"nosuch\" not recognised.\nniter = 3\n") + kFinished},
        ArgumentCase{"EveryReportFormat",
                     {"-niter", "5", "-MuStart", "0.1234567", "-outfile", "A b", "-fields", "1",
                      "02"},
                     true, "niter=5; muStart=0.123457; outfile=\"A b\"; fields=[1,2]",
                     std::string("niter = 5\nmustart = 0.123457\noutfile = A b\nfields = 1 02 \n") +
                         kFinished}),
    caseName<ArgumentCase>);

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
  CaptureFatal guard;
  try {
    capturedOutput([&] { readArguments(wizard, c.arguments); });
    FAIL() << "no fatal report";
  } catch (const FatalReport& report) {
    EXPECT_EQ(std::string(report.what()), "ERROR: " + c.message + "\n");
    EXPECT_EQ(report.status, 13);
  }
}

const char* const kNoDash =
    "Syntax error in ArgumentWizard::read_label: option must be prefixed with a '-'";

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineFatal,
    ::testing::Values(
        FatalCase{"SingleValueMissing", {"-niter"},
                  "Syntax error in ArgumentWizard::function_get_single(): exceeded number of "
                  "arguments"},
        FatalCase{"StringValueMissing", {"-niter", "1", "-outfile"},
                  "Syntax error in ArgumentWizard::function_get_single(): exceeded number of "
                  "arguments"},
        FatalCase{"VectorValueMissing", {"-fields"},
                  "Syntax error in ArgumentWizard::function_get_vector(): exceeded number of "
                  "arguments"},
        FatalCase{"LabelWithoutDash", {"niter", "500"}, kNoDash},
        FatalCase{"EmptyArgumentAsLabel", {""}, kNoDash},
        FatalCase{"UnknownOptionValueReadAsLabel", {"-nosuchoption", "5"}, kNoDash},
        FatalCase{"TextVectorIsUnknownHere", {"-names", "a"}, kNoDash},
        FatalCase{"ExternalVector", {"-piExt", "pi.txt"},
                  "ArgumentWizard:: TP_EXT_VEC_DOUBLE not available"},
        FatalCase{"IntegerNotANumber", {"-niter", "abc"},
                  "Syntax error in ArgumentWizard::function_get_single(): value \"abc\" of option "
                  "-niter is not a number"},
        FatalCase{"LabelShownLowerCase", {"-NITER", "x1"},
                  "Syntax error in ArgumentWizard::function_get_single(): value \"x1\" of option "
                  "-niter is not a number"},
        FatalCase{"DoubleNotANumber", {"-muStart", "."},
                  "Syntax error in ArgumentWizard::function_get_single(): value \".\" of option "
                  "-mustart is not a number"},
        FatalCase{"EmptyValue", {"-thinning", ""},
                  "Syntax error in ArgumentWizard::function_get_single(): value \"\" of option "
                  "-thinning is not a number"}),
    caseName<FatalCase>);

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
