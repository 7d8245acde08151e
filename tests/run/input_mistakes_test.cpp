// Ordinary mistakes in the control file, on the command line, in the alignment and in the
// output names, each run through the real program: the exact message and the exit status, and
// no output file left behind by a run that fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/version.h"
#include "tests/run/e2e_support.h"

namespace {

// Begins the messages raised while the program sets itself up. A failing case is compared to the
// last character, so this prefix is part of what is checked, and a change to it in the program
// breaks the cases built on it.
const std::string kOrigin = "Veltrane::initialize(): ";
// validControl() holds 20 lines: the first extra line is line 21.
const std::string kLine21 = " on line 21 of run.ini ";
// The list as the program prints it, in the same order. UnknownPrior and MissingPriorName both end
// with it, so adding, renaming or reordering a prior in the program means changing this text too.
const std::string kKnownPriors =
    "fixed, uniform, improper_uniform, exponential, gamma, exponential_ratio, inverse, "
    "improper_inverse, log_normal";
// Closes the refusals of a directory, a pipe and a device given as the alignment. The checkpoint
// refusals end differently, without the FASTA format, and spell out their own text.
const std::string kRegular = "; it must be a regular file in FASTA format";

// Chooses two things at once in the test body: the exit status asked for (13 or 0) and whether the
// expected text must end the output or may stand anywhere in it.
enum class Ends { WithError, Normally };

// One row of the tables below, filled by position. To set a late member the earlier ones have to
// be written out as well, which is why ControlFileIsADevice passes a null prepare just to reach
// the control file's name. New members belong at the end with a default, or the existing rows
// shift.
struct Mistake {
  const char* name;
  std::string control;  // lines after validControl's
  std::string args;     // after the control file
  std::string alignment = smallAlignment();
  // Because a failing run is matched at its end, a case may give just the tail of a message, as
  // MoreMemoryThanTheMachineHas does. Left empty it matches whatever was printed, and then the
  // text is not tested at all.
  std::string expected = "";  // failing run: the end of the output; normal end: a line of it
  Ends ends = Ends::WithError;
  // Runs after the alignment and run.ini are in the directory, so it can link to them or write
  // beside them. DataFileIsALinkToTheAlignment relies on that for its symbolic link to aln.fasta.
  std::function<void(const ScratchDir&)> prepare = nullptr;  // more files before the run
  std::string controlFile = "run.ini";                       // the control file given
};

// googletest finds this function by the argument's type, so it has to stay in the namespace of
// Mistake. Without it a failure would print the parameter as raw bytes instead of the case's name.
void PrintTo(const Mistake& m, std::ostream* os) { *os << m.name; }

// Holds no state of its own. The suites below all feed the one test body that follows, so a change
// there affects the control file, prior, command line, alignment and output cases together.
class InputMistake : public ::testing::TestWithParam<Mistake> {};

// Each case gets a directory of its own, filled in a fixed order: alignment, control file, then
// whatever the case prepares. The arguments follow the control file's name in one command string
// which a shell interprets, so cases can use quotes and substitutions such as $(basename $PWD) in
// them.
TEST_P(InputMistake, SaysWhatIsWrongAndWhere) {
  const Mistake& m = GetParam();
  ScratchDir dir;
  dir.write("aln.fasta", m.alignment);
  // Written even when the case names another control file, such as pipe or /dev/zero. A case that
  // adds no lines gets the valid control by itself, so its mistake lies elsewhere.
  dir.write("run.ini", validControl(m.control));
  if (m.prepare) m.prepare(dir);
  const CommandResult r = dir.run(m.controlFile + " " + m.args);
  if (m.ends == Ends::WithError) {
    EXPECT_EQ(r.status, 13) << r.output;
    // This has to stop the test rather than just record a failure: with output shorter than the
    // expected text the unsigned subtraction below would wrap to a huge position and substr would
    // throw.
    ASSERT_GE(r.output.size(), m.expected.size()) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - m.expected.size()), m.expected) << r.output;
    // These two names are looked for after every failing case, whatever outputs it set, so the
    // prepare step of a failing case must not create trace.txt or data.txt itself.
    EXPECT_FALSE(dir.exists("trace.txt")) << "a failed run left its trace behind";
    EXPECT_FALSE(dir.exists("data.txt")) << "a failed run left its data file behind";
  } else {
    EXPECT_EQ(r.status, 0) << r.output;
    // Searched for anywhere, since a run that ends normally goes on printing after a warning. The
    // text may also stop in the middle of a line: "Completed 5 of 5 in " leaves out the part that
    // follows on that line.
    EXPECT_NE(r.output.find(m.expected), std::string::npos) << r.output;
  }
}

// The line break at the end matters. For a failing run it means the error is the last thing
// printed, with nothing after it.
std::string E(const std::string& message) { return "ERROR: " + message + "\n"; }
// Here the line break pins where the warning stops. UnknownLabelWithoutNearOne expects "ignored"
// and then the end of the line, so it fails if the program adds a "did you mean" suggestion for
// colour.
std::string W(const std::string& message) { return "WARNING: " + message + "\n"; }

// One record of 12 nucleotides, that is 4 codons, with nothing to compare it with. SingleSequence
// uses it to get the warning that the likelihood is flat, and the run still ends normally.
const char* const kOneSequence = ">only\nATGAAACCCGGG\n";
// An array and not a pointer, so that sizeof knows the length past the embedded zero byte; the
// case passes sizeof minus 1 to drop the terminator. In sequence b the bytes ATG are codon 1 and
// A, zero, G are codon 2, which gives "sequence 2 position 2" and the escaped 'A\x00G'.
const char kWithNul[] = ">a\nATGAAACCCGGG\n>b\nATGA\0GCCCGGA\n>c\nATGAAACCTGGG\n";

// A value that cannot be read as its type is reported with its line. One that reads but does not
// fit is reported during set-up by label and value, without a line. Lists split at commas, so
// "0.01 10" is a single element and is refused as element 1. An empty muParam counts as one empty
// element, while an empty kappaPrior counts as not given. Text values keep the rest of their line,
// trailing blanks and comments included, so "variable " is not accepted as variable.
INSTANTIATE_TEST_SUITE_P(
    ControlFile, InputMistake,
    ::testing::Values(
        Mistake{"MisspeltLabel", "thining = 10\n", "", smallAlignment(),
                W("unknown label thining" + kLine21 + "ignored; did you mean thinning?"),
                Ends::Normally},
        Mistake{"MisspeltMoveLabel", "CHANGE_INDLE = 0\n", "", smallAlignment(),
                W("unknown label CHANGE_INDLE" + kLine21 + "ignored; did you mean CHANGE_INDEL?"),
                Ends::Normally},
        Mistake{"UnknownLabelWithoutNearOne", "colour = blue\n", "", smallAlignment(),
                W("unknown label colour" + kLine21 + "ignored"), Ends::Normally},
        Mistake{"LineWithoutEquals", "niter 5\n", "", smallAlignment(),
                W("line 21 of run.ini has no '=' and is ignored: \"niter5\""), Ends::Normally},
        Mistake{"IntegerWithExponent", "niter = 1e5\n", "", smallAlignment(),
                E("the value \"1e5\" of niter" + kLine21 + "is not a whole number")},
        Mistake{"IntegerWithThousandsSeparator", "niter = 100,000\n", "", smallAlignment(),
                E("the value \"100,000\" of niter" + kLine21 + "is not a whole number")},
        Mistake{"IntegerAsWord", "niter = twenty\n", "", smallAlignment(),
                E("the value \"twenty\" of niter" + kLine21 + "is not a whole number")},
        Mistake{"IntegerOutOfRange", "seed = -99999999999\n", "", smallAlignment(),
                E("the value \"-99999999999\" of seed" + kLine21 +
                  "is out of range (whole numbers from -2147483648 to 2147483647)")},
        Mistake{"RealWithUnit", "oblock = 2 codons\n", "", smallAlignment(),
                E("the value \"2 codons\" of oblock" + kLine21 + "is not a number")},
        Mistake{"ListWithoutCommas", "muParam = 0.01 10\n", "", smallAlignment(),
                E("the value \"0.01 10\" of muParam (element 1)" + kLine21 + "is not a number")},
        Mistake{"ModelWithTrailingComment", "OMEGA_MODEL = variable # blocks\n", "",
                smallAlignment(),
                E(kOrigin + "OMEGA_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT, not "
                            "\"variable # blocks\"")},
        Mistake{"ModelWithTrailingBlank", "RHO_MODEL = variable \n", "", smallAlignment(),
                E(kOrigin +
                  "RHO_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT, not \"variable \"")},
        Mistake{"UnknownPrior", "rhoPrior = Normal\n", "", smallAlignment(),
                E(kOrigin +
                  "rhoPrior = \"Normal\" is not a known prior distribution (the prior on "
                  "rho); the known priors are " +
                  kKnownPriors)},
        Mistake{"MissingPriorName", "kappaPrior =\n", "", smallAlignment(),
                E(kOrigin +
                  "the prior on kappa is missing: kappaParam is given but kappaPrior is "
                  "not (known priors: " +
                  kKnownPriors + ")")},
        Mistake{"EmptyList", "muParam =\n", "", smallAlignment(),
                E("the value \"\" of muParam (element 1)" + kLine21 + "is not a number")},
        Mistake{
            "CommentAfterTheAlignmentName", "FASTA = aln.fasta   # my gene\n", "", smallAlignment(),
            E(kOrigin + "the alignment \"aln.fasta   # my gene\" does not exist, but \"aln.fasta\" "
                        "does: after a text value the rest of the line is part of it, so put "
                        "comments on lines of their own and remove blanks at the end")},
        Mistake{
            "CommentAfterAnOutputName", "outfile = trace.txt # the trace\n", "", smallAlignment(),
            W(kOrigin + "outfile \"trace.txt # the trace\" ends with blanks or a comment, which "
                        "are part of the name: put comments on lines of their own"),
            Ends::Normally},
        Mistake{"PositiveSeed", "seed = 5\n", "", smallAlignment(),
                E(kOrigin + "seed must be a negative whole number (or 0), not 5: give seed = -5, "
                            "or leave seed out to take one from the clock")},
        Mistake{"SwitchNotTrueOrFalse", "coutput = yes\n", "", smallAlignment(),
                W(kOrigin + "coutput must be true or false, not \"yes\". Setting to true"),
                Ends::Normally},
        Mistake{"InverseLowerBoundZero", "muParam = 0, 10\n", "", smallAlignment(),
                E(kOrigin + "mu inverse 1st (lower bound) parameter must be positive, not 0")},
        Mistake{"InverseLowerBoundNegative", "rhoParam = -1, 10\n", "", smallAlignment(),
                E(kOrigin + "rho inverse 1st (lower bound) parameter must be positive, not -1")},
        // The orderings alone need 432 GB: refused before they are drawn.
        Mistake{"MoreMemoryThanTheMachineHas", "norders = 1000000000\n", "",
                smallAlignment(),
                ": use fewer orderings (norders) or fewer heated chains, the fast likelihood, or "
                "a machine with more memory\n"},
        Mistake{"ControlFileIsADevice", "", "", smallAlignment(),
                "Run-time error in ControlWizard::File /dev/zero is a device, not a control "
                "file\nExiting to system...\n",
                Ends::WithError, nullptr, "/dev/zero"},
        Mistake{"ControlFileIsAPipe", "", "", smallAlignment(),
                "Run-time error in ControlWizard::File pipe is a pipe (FIFO), not a control "
                "file\nExiting to system...\n",
                Ends::WithError, [](const ScratchDir& d) { mkfifo(d.file("pipe").c_str(), 0600); },
                "pipe"},
        Mistake{"ControlFileTooLong", "", "", smallAlignment(),
                "Run-time error in ControlWizard::File big.ini is longer than 64 MB, not a "
                "control file\nExiting to system...\n",
                Ends::WithError,
                [](const ScratchDir& d) {
                  // The file has to exist first, because truncate changes the length of a file but
                  // does not create one.
                  d.write("big.ini", "");  // 65 MB of nothing, no disk used
                  // 65 shifted left by 20 is 68157440 bytes, one MB above the limit of 64 MB
                  // (67108864) named in the message. If the call failed the file would stay empty
                  // and the run would end for some other reason, so the failure is recorded here,
                  // where it arises.
                  if (truncate(d.file("big.ini").c_str(), 65LL << 20) != 0) ADD_FAILURE();
                },
                "big.ini"},
        Mistake{"ResumeFromADevice", "", "-resume /dev/zero", smallAlignment(),
                E("Veltrane::resume(): checkpoint /dev/zero is a device; it must be a regular "
                  "file")},
        Mistake{"ResumeFromAPipe", "", "-resume pipe", smallAlignment(),
                E("Veltrane::resume(): checkpoint pipe is a pipe (FIFO); it must be a regular "
                  "file"),
                Ends::WithError,
                [](const ScratchDir& d) { mkfifo(d.file("pipe").c_str(), 0600); }}),
    [](const ::testing::TestParamInfo<Mistake>& p) { return std::string(p.param.name); });

// The learned priors: the beta prior of the block-start probability and the hierarchical and
// mixture value priors. The valid control gives oblock = 2, so a correct beta prior is refused for
// it.
INSTANTIATE_TEST_SUITE_P(
    LearnedPriors, InputMistake,
    ::testing::Values(
        Mistake{"BetaShapeZero", "oblockPrior = beta\noblockParam = 0, 1\n", "", smallAlignment(),
                E(kOrigin + "oblockParam = 0, 1: both parameters of the beta prior must be "
                            "positive")},
        Mistake{"BetaShapeNegative", "rblockPrior = BETA\nrblockParam = 1, -2\n", "",
                smallAlignment(),
                E(kOrigin + "rblockParam = 1, -2: both parameters of the beta prior must be "
                            "positive")},
        Mistake{"BetaWithOneParameter", "oblockPrior = beta\noblockParam = 1\n", "",
                smallAlignment(),
                E(kOrigin + "oblockPrior = beta needs oblockParam = a, b (two numbers, the beta "
                            "prior on the block-start probability), not 1 number")},
        Mistake{"BetaNotFinite", "oblockPrior = beta\noblockParam = 1, nan\n", "", smallAlignment(),
                E(kOrigin + "oblockParam[2] must be a finite number (read nan)")},
        Mistake{"BetaParametersWithoutPrior", "rblockParam = 1, 2\n", "", smallAlignment(),
                E(kOrigin + "rblockParam is given but rblockPrior is not (give rblockPrior = "
                            "beta)")},
        Mistake{"UnknownBlockPrior", "oblockPrior = gamma\noblockParam = 1, 2\n", "",
                smallAlignment(),
                E(kOrigin + "oblockPrior = \"gamma\" is not a known block prior; the known "
                            "block prior is beta")},
        Mistake{"BetaTogetherWithFixedMeanLength", "oblockPrior = beta\noblockParam = 1, 2\n", "",
                smallAlignment(),
                E(kOrigin + "oblock fixes the mean block length that oblockPrior = beta learns: "
                            "give one of them")},
        Mistake{"BetaOnIndependentModel",
                "oblockPrior = beta\noblockParam = 1, 2\nOMEGA_MODEL = independent\n", "",
                smallAlignment(),
                E(kOrigin + "oblockPrior = beta learns the block lengths of the variable model "
                            "only (OMEGA_MODEL = variable)")},
        Mistake{"HierarchicalVarianceZero", "omegaPrior = hierarchical\nomegaParam = 0, 0, 1, 1\n",
                "", smallAlignment(),
                E(kOrigin + "omegaParam = 0, 0, 1, 1: v0, a0 and b0 of the hierarchical prior "
                            "must be positive")},
        Mistake{"HierarchicalScaleNegative", "rhoPrior = Hierarchical\nrhoParam = 0, 1, 2, -1\n",
                "", smallAlignment(),
                E(kOrigin + "rhoParam = 0, 1, 2, -1: v0, a0 and b0 of the hierarchical prior "
                            "must be positive")},
        Mistake{"HierarchicalWithThreeParameters", "rhoPrior = hierarchical\nrhoParam = 0, 1, 2\n",
                "", smallAlignment(),
                E(kOrigin + "rhoPrior = hierarchical needs rhoParam = m0, v0, a0, b0 (four "
                            "numbers: the normal prior of m and the inverse-gamma prior of s^2), "
                            "not 3 numbers")},
        Mistake{"HierarchicalNotFinite", "omegaPrior = hierarchical\nomegaParam = 0, 1, inf, 1\n",
                "", smallAlignment(),
                E(kOrigin + "omegaParam[3] must be a finite number (read inf)")},
        Mistake{"HierarchicalWithTaperedJointMove",
                "omegaPrior = hierarchical\nomegaParam = -1, 1, 2, 1\n"
                "CHANGE_MU_OMEGA_TAPERED = 0.1\n",
                "", smallAlignment(),
                E(kOrigin + "CHANGE_MU_OMEGA_TAPERED needs an omega prior with two positive "
                            "bounds (inverse, or uniform with a positive left bound)")},
        Mistake{"HierarchicalRuns", "omegaPrior = hierarchical\nomegaParam = -1, 1, 2, 1\n",
                "-niter 5", smallAlignment(), "Completed 5 of 5 in ", Ends::Normally},
        Mistake{"MixtureWithNineParameters",
                "omegaPrior = mixture\nomegaParam = -1, 1, 2, 1, 1, 1, 2, 1, 1\n", "",
                smallAlignment(),
                E(kOrigin + "omegaPrior = mixture needs omegaParam = m0, v0, a0, b0 of the class "
                            "below 1, the same of the class above 1, and aw, bw of the weight of "
                            "the class above 1 (ten numbers), not 9 numbers")},
        Mistake{"MixtureWeightShapeZero",
                "omegaPrior = Mixture\nomegaParam = -1, 1, 2, 1, 1, 1, 2, 1, 0, 4\n", "",
                smallAlignment(),
                E(kOrigin + "omegaParam = -1, 1, 2, 1, 1, 1, 2, 1, 0, 4: v0, a0 and b0 of each "
                            "class and aw, bw of the mixture prior must be positive")},
        Mistake{"MixtureShapeNegative",
                "omegaPrior = mixture\nomegaParam = -1, 1, 2, 1, 1, 1, -2, 1, 1, 4\n", "",
                smallAlignment(),
                E(kOrigin + "omegaParam = -1, 1, 2, 1, 1, 1, -2, 1, 1, 4: v0, a0 and b0 of each "
                            "class and aw, bw of the mixture prior must be positive")},
        Mistake{"MixtureMeanOnTheWrongSide",
                "omegaPrior = mixture\nomegaParam = 0, 1, 2, 1, 1, 1, 2, 1, 1, 4\n", "",
                smallAlignment(),
                E(kOrigin + "omegaParam = 0, 1, 2, 1, 1, 1, 2, 1, 1, 4: the class means of the "
                            "mixture prior need m0 < 0 below 1 and m0 > 0 above 1")},
        Mistake{"MixtureNotFinite",
                "omegaPrior = mixture\nomegaParam = -1, 1, 2, 1, 1, nan, 2, 1, 1, 4\n", "",
                smallAlignment(), E(kOrigin + "omegaParam[6] must be a finite number (read nan)")},
        Mistake{"MixtureWithTaperedJointMove",
                "omegaPrior = mixture\nomegaParam = -1, 1, 2, 1, 1, 1, 2, 1, 1, 4\n"
                "CHANGE_MU_OMEGA_TAPERED = 0.1\n",
                "", smallAlignment(),
                E(kOrigin + "CHANGE_MU_OMEGA_TAPERED needs an omega prior with two positive "
                            "bounds (inverse, or uniform with a positive left bound)")},
        Mistake{"MixtureForRho", "rhoPrior = mixture\nrhoParam = -1, 1, 2, 1, 1, 1, 2, 1, 1, 4\n",
                "", smallAlignment(),
                E(kOrigin + "rhoPrior = mixture: the two-component prior is for omega only "
                            "(omegaPrior = mixture)")},
        Mistake{"MixtureRuns", "omegaPrior = mixture\nomegaParam = -1, 1, 2, 1, 1, 1, 2, 1, 1, 4\n",
                "-niter 5", smallAlignment(), "Completed 5 of 5 in ", Ends::Normally}),
    [](const ::testing::TestParamInfo<Mistake>& p) { return std::string(p.param.name); });

// Arguments are counted with the control file as number 1. So in "-niter 1e5" the value is
// argument 3, but in "-niter=1e5" it shares argument 2 with its option. An unknown option takes
// the next word with it: if -nitr did not swallow 30, that word would be refused like the 4 in
// ValueWithoutOption. Case names need to be unique within a suite only, so IntegerWithExponent can
// also stand in the control file's table.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, InputMistake,
    ::testing::Values(
        Mistake{
            "MisspeltOptionTakesItsValue", "", "-nitr 30 -thinning 1", smallAlignment(),
            W("unknown option -nitr in argument 2 ignored with its value 30; did you mean -niter?"),
            Ends::Normally},
        Mistake{"OptionWithEquals", "", "-niter=2", smallAlignment(), "Completed 2 of 2 in ",
                Ends::Normally},
        Mistake{"IntegerWithExponent", "", "-niter 1e5", smallAlignment(),
                E("the value \"1e5\" of -niter in argument 3 is not a whole number")},
        Mistake{"IntegerWithExponentAfterEquals", "", "-niter=1e5", smallAlignment(),
                E("the value \"1e5\" of -niter in argument 2 is not a whole number")},
        Mistake{"ValueWithoutOption", "", "-niter 3 4", smallAlignment(),
                E("Syntax error in ArgumentWizard::read_label: option must be prefixed with a '-' "
                  "(\"4\" in argument 4)")}),
    [](const ::testing::TestParamInfo<Mistake>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Alignment, InputMistake,
    ::testing::Values(
        Mistake{
            "StopCodon", "", "", ">a\nATGAAACCCGGG\n>b\nATGTAGCCCGGA\n>c\nATGAAACCTGGG\n",
            E("Veltrane::removeStopCodons(): found stop codon TAG/UAG in sequence 2 (b) at codon "
              "2 of 4")},
        Mistake{"TerminalStopCodon", "", "",
                ">a\nATGAAACCCGGG\n>b\nATGAAGCCCGGA\n>c x\nATGAAACCTTGA\n",
                E("Veltrane::removeStopCodons(): found stop codon TGA/UGA in sequence 3 (c x) at "
                  "codon 4 of 4\nit is the last codon: a terminal stop codon must be removed")},
        Mistake{
            "OutOfFrame", "", "", ">a\nTAAATGTGAATG\n>b\nATGAAGCCCGGA\n>c\nATGAAACCTGGG\n",
            E("Veltrane::removeStopCodons(): found stop codon TAA/UAA in sequence 1 (a) at codon "
              "1 of 4\nsequence 1 (a) has 2 stop codons: is the alignment in frame from its "
              "first nucleotide?")},
        Mistake{"LengthNotAMultipleOfThree", "", "",
                ">a\nATGAAACCCGGGAC\n>b\nATGAAGCCCGGAAC\n>c\nATGAAACCTGGGAC\n",
                W("Veltrane::dnaToCodons(): each sequence has 14 nucleotides, not a multiple of 3: "
                  "the last 2 nucleotides are ignored"),
                Ends::Normally},
        Mistake{"NulByteShownEscaped", "", "", std::string(kWithNul, sizeof kWithNul - 1),
                E("Veltrane::dnaToCodons(): 'A\\x00G' found in sequence 2 position 2\nis not "
                  "understood.")},
        Mistake{"SingleSequence", "orders = 0\n", "", kOneSequence,
                W(kOrigin + "the alignment holds one sequence: the likelihood is flat, so the run "
                            "samples the prior"),
                Ends::Normally},
        Mistake{"ByteOrderMarkBeforeTheFirstRecord", "", "",
                "\xEF\xBB\xBF" + std::string(smallAlignment()), "Completed 0 of 0 in ",
                Ends::Normally},
        Mistake{"Empty", "", "", "",
                E(kOrigin + "the alignment aln.fasta is empty: it must hold "
                            "sequences in FASTA format")},
        Mistake{
            "NoRecord", "", "", "ATGAAACCCGGG\nATGAAGCCCGGA\n",
            E(kOrigin + "the alignment aln.fasta holds no FASTA record (no line begins with '>')")},
        Mistake{
            "Gzip", "", "", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8) + "\x03>\n",
            E(kOrigin + "the alignment aln.fasta looks like a gzip-compressed file: decompress it "
                        "(gunzip) and give the FASTA file")},
        Mistake{"NexusWithoutMatrix", "", "", "#NEXUS\nbegin data;\n",
                E("Veltrane::readAlignment(): the alignment aln.fasta (NEXUS), line 2: the data "
                  "block begun here holds no MATRIX")},
        Mistake{"PartialGapCodon", "", "", ">a\nATGAAACCCGGG\n>b\nATG-ATCCCGGA\n>c\nATGAAACCTGGG\n",
                E(kOrigin +
                  "indels detected, so the indel rate needs a prior: set indelPrior and "
                  "indelParam (for example indelPrior = exponential, indelParam = 1); if the gaps "
                  "only pad the ends of sequences, terminalGaps = missing reads them as unknown "
                  "codons")},
        Mistake{"ProteinAlignment", "", "",
                ">a\nMKVLIEQPLLAV\n>b\nMKVLIEQPLLAV\n>c\nMKVLIEQPLIAV\n",
                E("Veltrane::readAlignment(): the alignment aln.fasta looks like a protein "
                  "alignment ('L', an amino acid and no nucleotide, at character 4 of sequence 1 "
                  "(a, line 1)): the program reads protein-coding DNA, so give the nucleotide "
                  "sequences, aligned by codon")},
        Mistake{"DuplicateName", "", "", ">a\nATGAAACCCGGG\n>b\nATGAAGCCCGGA\n\n>a\nATGAAACCTGGG\n",
                E("Veltrane::readAlignment(): the alignment aln.fasta holds two sequences named "
                  "\"a\" (sequences 1 and 3, on lines 1 and 6): give each sequence a name of its "
                  "own, or remove the copy")},
        Mistake{"IdenticalSequencesWarned", "", "",
                ">a\nATGAAACCCGGG\n>b\nATGAAGCCCGGA\n>c\nATGAAACCCGGG\n",
                W("Veltrane::readAlignment(): sequences 1 (a, line 1) and 3 (c, line 5) of "
                  "aln.fasta are identical: allowed (identical haplotypes), but check that one is "
                  "not a copy by mistake"),
                Ends::Normally},
        Mistake{"Directory", "FASTA = sub\n", "", smallAlignment(),
                E(kOrigin + "the alignment sub is a directory" + kRegular), Ends::WithError,
                [](const ScratchDir& d) { mkdir(d.file("sub").c_str(), 0700); }},
        Mistake{"Fifo", "FASTA = pipe\n", "", smallAlignment(),
                E(kOrigin + "the alignment pipe is a pipe (FIFO)" + kRegular), Ends::WithError,
                [](const ScratchDir& d) { mkfifo(d.file("pipe").c_str(), 0600); }},
        Mistake{"Device", "FASTA = /dev/zero\n", "", smallAlignment(),
                E(kOrigin + "the alignment /dev/zero is a device" + kRegular)}),
    [](const ::testing::TestParamInfo<Mistake>& p) { return std::string(p.param.name); });

// Outputs are compared with inputs as files, not as names: a longer path and a symbolic link to
// aln.fasta are both recognised, and overwrite = true does not lift the refusal. Names the program
// derives count too. A datafile X also claims X.records and X.part, and a checkpoint X claims
// X.part, so checkpoint aln collides with an alignment called aln.part. TraceIsTheAlignment leaves
// overwrite unset and still expects the same-file message, so that check is reported ahead of
// "already exists".
INSTANTIATE_TEST_SUITE_P(
    Outputs, InputMistake,
    ::testing::Values(
        Mistake{
            "TraceIsTheAlignment", "outfile = aln.fasta\n", "", smallAlignment(),
            E(kOrigin + "outfile aln.fasta is the same file as the alignment (FASTA = aln.fasta): "
                        "choose another name")},
        Mistake{"TraceIsTheAlignmentWrittenOtherwise", "overwrite = true\n",
                "-outfile ../$(basename $PWD)/./aln.fasta", smallAlignment(),
                "is the same file as the alignment (FASTA = aln.fasta): choose another name\n"},
        Mistake{"DataFileIsTheControlFile", "datafile = run.ini\noverwrite = true\n", "",
                smallAlignment(),
                E(kOrigin + "datafile run.ini is the same file as the control file run.ini: choose "
                            "another name")},
        Mistake{
            "DataFileIsALinkToTheAlignment", "datafile = link.txt\noverwrite = true\n", "",
            smallAlignment(),
            E(kOrigin + "datafile link.txt is the same file as the alignment (FASTA = aln.fasta): "
                        "choose another name"),
            Ends::WithError,
            [](const ScratchDir& d) { symlink("aln.fasta", d.file("link.txt").c_str()); }},
        Mistake{"TraceAlreadyExists", "outfile = old.txt\n", "", smallAlignment(),
                E(kOrigin + "old.txt already exists: choose another name, or set overwrite = "
                            "true (or give -overwrite true) to replace it"),
                Ends::WithError, [](const ScratchDir& d) { d.write("old.txt", "old\n"); }},
        Mistake{
            "BothOutputsOneFile", "datafile = ./trace.txt\n", "", smallAlignment(),
            E(kOrigin + "outfile trace.txt and datafile ./trace.txt are the same file: choose two "
                        "names")},
        Mistake{"CheckpointIsTheControlFile", "checkpoint = run.ini\noverwrite = true\n", "",
                smallAlignment(),
                E(kOrigin + "checkpoint run.ini is the same file as the control file run.ini: "
                            "choose another name")},
        Mistake{"CheckpointTemporaryIsTheAlignment", "checkpoint = aln\noverwrite = true\n",
                "-FASTA aln.part", smallAlignment(),
                E(kOrigin + "the temporary file aln.part of checkpoint aln is the same file as the "
                            "alignment (FASTA = aln.part): choose another name"),
                Ends::WithError,
                [](const ScratchDir& d) { d.write("aln.part", smallAlignment()); }},
        Mistake{"TraceIsTheDataFileRecords", "datafile = data.txt\noutfile = data.txt.records\n",
                "", smallAlignment(),
                E(kOrigin + "outfile data.txt.records and the records data.txt.records of "
                            "datafile data.txt are the same file: choose two names")},
        Mistake{"TraceIsTheDataFileTemporary", "datafile = data.txt\noutfile = data.txt.part\n", "",
                smallAlignment(),
                E(kOrigin + "outfile data.txt.part and the temporary file data.txt.part of "
                            "datafile data.txt are the same file: choose two names")},
        Mistake{"DataFileIsTheCheckpointTemporary",
                "datafile = run.ckp.part\ncheckpoint = run.ckp\n", "", smallAlignment(),
                E(kOrigin + "datafile run.ckp.part and the temporary file run.ckp.part of "
                            "checkpoint run.ckp are the same file: choose two names")},
        Mistake{"DataFileRecordsOfAnotherRun", "datafile = data.txt\n", "", smallAlignment(),
                E(kOrigin + "data.txt.records already exists (the records of datafile "
                            "data.txt): continue its run with -resume, or set overwrite = true"),
                Ends::WithError,
                [](const ScratchDir& d) { d.write("data.txt.records", "a user's file\n"); }},
        Mistake{"TraceIsAPipe", "overwrite = true\n", "-outfile pipe", smallAlignment(),
                E(kOrigin + "outfile pipe is a pipe (FIFO): outputs are regular files or devices "
                            "(such as /dev/null)"),
                Ends::WithError, [](const ScratchDir& d) { mkfifo(d.file("pipe").c_str(), 0600); }},
        Mistake{"DataFileIsAPipe", "datafile = pipe\n", "", smallAlignment(),
                E(kOrigin + "datafile pipe is a pipe (FIFO): outputs are regular files or "
                            "devices (such as /dev/null)"),
                Ends::WithError, [](const ScratchDir& d) { mkfifo(d.file("pipe").c_str(), 0600); }},
        Mistake{"ThinningZeroBesideADataFile", "thinning = 0\ndatafile = data.txt\n", "",
                smallAlignment(), E(kOrigin + "thinning interval must be positive (read 0)")},
        Mistake{"AlignmentNameWithALineBreak", "datafile = data.txt\n",
                "-FASTA \"$(printf 'a\\nb.fasta')\"", smallAlignment(),
                E(kOrigin + "the alignment's name \"a\\x0Ab.fasta\" holds a line break, which the "
                            "data file's header cannot record: rename the file"),
                Ends::WithError,
                [](const ScratchDir& d) { d.write("a\nb.fasta", smallAlignment()); }}),
    [](const ::testing::TestParamInfo<Mistake>& p) { return std::string(p.param.name); });

// The table above checks what is said; this checks the bytes on disk afterwards. A refusal that
// came after an output had been opened for writing would print the right message and still have
// emptied the user's file.
TEST(InputMistakes, AnInputNamedAsOutputIsLeftIntact) {
  // The first three settings are refused because two names lead to one file. The last is refused
  // because data.txt.records is already there.
  for (const char* outputs :
       {"outfile = aln.fasta\ndatafile = run.ini\n", "checkpoint = run.ini\n",
        "datafile = data.txt\noutfile = data.txt.records\n", "datafile = data.txt\n"}) {
    // Adds the settings to any failure below; without it the four rounds of the loop could not be
    // told apart in the report.
    SCOPED_TRACE(outputs);
    ScratchDir dir;
    dir.write("aln.fasta", smallAlignment());
    // Present in all four rounds. It is at stake in the last two, where it is a name derived from
    // the data file, and in the third also the trace.
    dir.write("data.txt.records", "a user's file\n");
    // The first three rounds permit overwriting, so the existing file alone is no reason to
    // refuse. The last must go without it, since its refusal depends on the records file being
    // protected. The comparison goes through std::string because comparing two character pointers
    // would compare addresses.
    dir.write("run.ini",
              validControl(std::string(outputs) + (std::string(outputs) == "datafile = data.txt\n"
                                                       ? ""
                                                       : "overwrite = true\n")));
    // Read back before the run, since two of the settings name run.ini itself as an output and its
    // content must be the same afterwards.
    const std::string control = dir.read("run.ini");
    const CommandResult r = dir.run("run.ini");
    EXPECT_EQ(r.status, 13) << r.output;
    EXPECT_EQ(dir.read("aln.fasta"), smallAlignment());
    EXPECT_EQ(dir.read("run.ini"), control);
    EXPECT_EQ(dir.read("data.txt.records"), "a user's file\n");
  }
}

// A run that fails during set-up leaves a file that was there as it was, and creates none: the
// rerun after the mistake is mended is not blocked.
TEST(InputMistakes, AFailedSetUpLeavesNoOutputAndKeepsExistingFiles) {
  // One directory serves three runs in a row, and what each run leaves behind is the starting
  // point of the next. The order of the steps is therefore part of the test.
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("data.txt", "old data\n");
  // The output names are acceptable here and replacing data.txt is allowed; the run fails on the
  // prior, as normal is not among the known ones. The old data must survive even so, which means
  // the program may not empty an output until set-up has succeeded.
  dir.write("run.ini", validControl("datafile = data.txt\noverwrite = true\nmuPrior = normal\n"));
  CommandResult r = dir.run("run.ini");
  EXPECT_EQ(r.status, 13) << r.output;
  EXPECT_FALSE(dir.exists("trace.txt"));
  EXPECT_EQ(dir.read("data.txt"), "old data\n");

  // Now without overwrite, and with a data file that does not exist yet. If this failing run
  // created new.txt, the next run would be refused because the file already exists.
  dir.write("run.ini", validControl("datafile = new.txt\nmuPrior = normal\n"));
  EXPECT_EQ(dir.run("run.ini").status, 13);
  // The same control with the bad prior taken out. Its status of 0 is the real proof that the
  // failed run before it left no new.txt or trace.txt in the way.
  dir.write("run.ini", validControl("datafile = new.txt\n"));
  r = dir.run("run.ini");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(dir.exists("trace.txt"));
  EXPECT_TRUE(dir.exists("new.txt"));
}

// Three quirks of hand-edited files in one control: a byte order mark ahead of the first label,
// tabs around the equals sign, and a comment behind a number. Unlike a text value, a number may be
// followed by a comment on its line.
TEST(InputMistakes, CommentAfterANumberAndTabsAndAByteOrderMark) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", "\xEF\xBB\xBF" + validControl("niter\t=\t5 # five\nfields = 3\n"));
  const CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  // The count also shows that niter was read as 5: another value would give another number of
  // rows.
  EXPECT_EQ(lines(dir.read("trace.txt")).size(), 7u);  // header, start, five iterations
}

// With the equals sign a value may begin with a minus, so -1,0,5 is read as the list for fields
// and not as another option.
TEST(InputMistakes, NegativeListValuesAfterEquals) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl(""));
  const CommandResult r = dir.run("run.ini -fields=-1,0,5");
  // Must end the test on failure, because the next line takes the first line of the trace and a
  // failed run leaves no trace to take it from.
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lines(dir.read("trace.txt"))[0], "iter\tthetaS\tmu\tlikelihood");
}

// Reads the help as a user sees it: usage line first, aligned columns, headings in order and no
// line too wide. The rows are samples, so adding an option does not break this test unless its
// name is longer than the one that sets the column width.
TEST(ProgramWords, HelpListsEveryOptionByTaskAndEndsWithStatusZero) {
  for (const char* word : {"--help", "-h"}) {
    // The binary's path is a string literal joined to its neighbours at compile time. The single
    // quotes are for the shell, so that a path with blanks stays one word.
    const CommandResult r = runCommand("'" VELTRANE_BINARY "' " + std::string(word));
    EXPECT_EQ(r.status, 0) << word;
    // Searching backwards from position 0 can match at the very start only, so this asks whether
    // the output begins with the usage line.
    EXPECT_EQ(r.output.rfind("usage: veltrane CONTROL_FILE [-option value ...]\n", 0), 0u)
        << r.output;
    // The first column is as wide as the longest option name and two blanks, the second as the
    // longest type; the meaning and the accepted values follow, indented.
    const std::string::size_type width = std::string("CHANGE_MU_OMEGA_TAPERED").size() + 2;
    // Builds a complete line of the table, with a line break at both ends so that a part of a
    // longer line does not match. The width is 23 + 2 = 25, so niter is followed by 20 blanks, and
    // its type "whole number" (12 characters) by 3 to fill 15. A key longer than 25 or a type
    // longer than 15 would make the unsigned subtraction wrap, and building the padding would
    // throw.
    const auto row = [&](const std::string& key, const std::string& type,
                         const std::string& value) {
      return "\n  " + key + std::string(width - key.size(), ' ') + type +
             std::string(15 - type.size(), ' ') + value + "\n";
    };
    // For FASTA and threads the indented description is appended to the row, which also fixes how
    // the text is wrapped. Each entry is searched for separately, so neighbouring rows can share
    // the line break between them.
    for (const std::string& expected :
         {row("option", "type", "default"),
          row("FASTA", "file name", "none") +
              "      the alignment of protein-coding DNA (required); values: a FASTA, PHYLIP\n"
              "      or NEXUS file\n",
          row("niter", "whole number", "none"), row("CHANGE_MU", "number", "0.0666667"),
          row("fields", "whole numbers", "none"), row("overwrite", "true/false", "false"),
          row("threads", "whole number", "1") +
              "      threads for the likelihood passes and codon-model builds; values: 0\n"
              "      (every core) or more\n",
          row("tune", "whole number", "0"), row("CHANGE_MU_OMEGA_TAPERED", "number", "0"),
          row("muWindow", "number", "1"), row("OMEGA_MODEL", "keyword", "none")}) {
      EXPECT_NE(r.output.find(expected), std::string::npos) << expected << r.output;
    }
    // Grouped by task, in this order.
    std::string::size_type at = 0;
    // Each search starts where the previous heading was found, which is what tests the order. If
    // one heading is missing the position becomes npos and the later searches fail as well, so the
    // first failure reported is the one to look at.
    for (const char* group :
         {"Input", "Model", "Priors", "Starting values", "Run length and outputs", "Long runs",
          "Speed and checking", "Move probabilities", "Mixing"}) {
      // A heading stands after an empty line, indented by one blank and alone on its line.
      // Matching all of that keeps a word such as Input or Model in a description from passing for
      // a heading.
      const std::string::size_type found = r.output.find("\n\n " + std::string(group) + "\n", at);
      EXPECT_NE(found, std::string::npos) << group;
      at = found;
    }
    EXPECT_EQ(r.output.find("(no description)"), std::string::npos) << r.output;
    // Keeps the help within a terminal of 80 columns. A long description has to be wrapped where
    // the help is produced.
    for (const std::string& line : lines(r.output)) EXPECT_LE(line.size(), 79u) << line;
  }
}

// Covers both outcomes of asking about one option: its paragraph, or a refusal with a suggestion.
// Both outputs are compared whole, so nothing else may be printed with them.
TEST(ProgramWords, HelpOnOneOptionPrintsItsParagraph) {
  // Asked for with a capital R and answered as resume: the name is matched without regard to case
  // and shown in its own spelling.
  CommandResult r = runCommand("'" VELTRANE_BINARY "' --help Resume");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "resume (file name, default none; Long runs)\n"
            "  Continue the run from this checkpoint (on the command line: -resume FILE).\n"
            "  Values: a checkpoint of this run. The control file and options must be those\n"
            "  of the run that wrote it; a refusal names the setting that differs.\n"
            "  In the control file: resume = VALUE; on the command line: -resume VALUE.\n");
  // A name that is not an option is an error with status 13, not a fallback to the full list, and
  // the nearest option is suggested as it is for labels in the control file.
  r = runCommand("'" VELTRANE_BINARY "' --help thining");
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output,
            "ERROR: veltrane --help: there is no option thining; did you mean thinning? "
            "veltrane --help lists them all\n");
}

TEST(ProgramWords, VersionIsTheProjectVersion) {
  const CommandResult r = runCommand("'" VELTRANE_BINARY "' --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "veltrane " VELTRANE_VERSION "\n");
  // The check above uses the same macro on both sides and would follow any version. This one fixes
  // the number itself, so raising the project version requires changing it here too.
  EXPECT_EQ(std::string(VELTRANE_VERSION), "0.5");
}

// Takes the template through the steps of a new user: print it for an alignment, save it as the
// control file, run it. Both the settings written and the fact that the program accepts its own
// template are tested.
TEST(ProgramWords, TemplateRunsAsPrinted) {
  // The template depends on the alignment. Three sequences of four codons without gaps get the
  // variable omega model; two sequences of two codons, one of them ending in a gap, get the
  // constant one.
  const struct {
    const char* alignment;
    const char* models;
  } cases[] = {
      {">a\nATGAAACCCGGG\n>b\nATGAAGCCCGGA\n>c\nATGAAACCTGGG\n", "OMEGA_MODEL = variable\n"},
      {">a\nATGAAA\n>b\nATG---\n", "OMEGA_MODEL = constant\n"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    // The blank in the name is deliberate. The shell needs quotes around it below, while the
    // control file takes it bare, because a text value there runs to the end of its line.
    dir.write("my aln.fa", c.alignment);
    // The shell sends the template into run.ini in the scratch directory, so the control text is
    // read back from that file and the later run uses exactly what was printed.
    const CommandResult t = dir.run("--template 'my aln.fa' > run.ini");
    ASSERT_EQ(t.status, 0) << t.output;
    const std::string control = dir.read("run.ini");
    EXPECT_NE(control.find("FASTA = my aln.fa\n"), std::string::npos) << control;
    EXPECT_NE(control.find(c.models), std::string::npos) << control;
    // Four chains of the fast likelihood on every core, stopped once they agree, capped at ten
    // times the length of a fixed run.
    for (const char* line : {"\nniter = 100000\n", "\ntune = 2000\n", "\nthinning = 10\n",
                             "\nchains = 4\n", "\nstop = converged\n", "\nthreads = 0\n",
                             "\nlikelihood = fast\n", "\nCHANGE_MU_OMEGA = 0.1\n"}) {
      // The line breaks on both sides require a complete line, so a setting that is merely present
      // as a comment does not pass here.
      EXPECT_NE(control.find(line), std::string::npos) << line << control;
    }
    // Every option appears, set or commented.
    for (const char* key : {"pi", "orders", "omegaStart", "CHANGE_ORDER", "fields", "evaluate",
                            "binary", "efficient", "seed"}) {
      // Looser than the check before it: the name followed by an equals sign is enough, wherever
      // it stands in its line, so commented options count.
      EXPECT_NE(control.find(std::string(key) + " = "), std::string::npos) << key;
    }
    // The options on the command line replace the template's values: 20 iterations for 100000, and
    // 2 threads for one per core, which keeps the test short and its load small.
    const CommandResult r = dir.run("run.ini -niter 20 -coutput false -threads 2");
    EXPECT_EQ(r.status, 0) << r.output;
    // Only complaints about unknown labels are excluded, so a template that writes a label the
    // program does not know fails here. Other warnings may appear for alignments this small.
    EXPECT_EQ(r.output.find("WARNING: unknown"), std::string::npos) << r.output;
    // The output names are the alignment's name without its extension, then the kind of file and
    // the chain. Looking for chains 1 and 4 shows that the numbering starts at 1 and reaches the
    // template's four chains.
    for (const char* name : {"my aln_trace_chain1.txt", "my aln_data_chain1.txt",
                             "my aln_trace_chain4.txt", "my aln_data_chain4.txt"}) {
      EXPECT_TRUE(dir.exists(name)) << name;
    }
  }
}

// Three ways to ask for a template in vain: no name, a file that is not there, and one without
// data. Each output is compared whole, so the error must stand alone, with no part of a template
// before it.
TEST(ProgramWords, TemplateOfAMissingOrWrongAlignment) {
  ScratchDir dir;
  CommandResult r = dir.run("--template");
  EXPECT_EQ(r.output, "ERROR: SYNTAX: veltrane --template ALIGNMENT\n");
  EXPECT_EQ(r.status, 13);
  r = dir.run("--template none.fasta");
  EXPECT_EQ(r.output, "ERROR: DNA::readFASTA(): File none.fasta not found\n");
  EXPECT_EQ(r.status, 13);
  // A NEXUS heading with no block after it. The format is recognised by this first line and not by
  // the extension: NexusWithoutMatrix gets a NEXUS message from a file called aln.fasta.
  dir.write("x.nex", "#NEXUS\n");
  r = dir.run("--template x.nex");
  EXPECT_EQ(r.output,
            "ERROR: Veltrane::readAlignment(): the alignment x.nex (NEXUS): no DATA or "
            "CHARACTERS block with a MATRIX\n");
  EXPECT_EQ(r.status, 13);
}

}  // namespace

// The bundled example as PHYLIP (interleaved, blanks in the sequences) and as NEXUS (an
// interleaved DATA block): the same run, so the same data file apart from the alignment's name.
TEST(AlignmentFormats, TheExampleInEveryFormatGivesOneDataFile) {
  // Set when the test is built, so the examples are found although each run works in a scratch
  // directory.
  const std::string source = VT_SOURCE_DIR;
  std::vector<std::string> dataFiles;
  // FASTA comes first because its data file is the reference that the other two are compared with
  // at the end.
  for (const char* extension : {"fasta", "phy", "nex"}) {
    ScratchDir dir;
    const std::string alignment = source + "/examples/hiv_env_v3." + extension;
    // The three runs can agree only if they draw the same random numbers, so the seed is fixed; it
    // is negative because a positive one is refused. The other options replace what the example's
    // control file sets, and relative output names keep the results in the scratch directory and
    // out of the examples.
    const CommandResult r = dir.run("'" + source + "/examples/hiv_env_v3.ini' -FASTA '" +
                                    alignment + "' -niter 300 -tune 0 -datafile data.txt " +
                                    "-outfile trace.txt -coutput false -seed -11");
    // Leaves the test at the first failed run. Going on would leave fewer than three data files,
    // and the comparisons at the end would index past the vector.
    ASSERT_EQ(r.status, 0) << extension << "\n" << r.output;
    std::string data = dir.read("data.txt");
    const std::string line = "hapfile = " + alignment + "\n";
    // Stops here if the header does not record the alignment under this exact path, because the
    // replacement below would throw when given a position that was not found.
    ASSERT_NE(data.find(line), std::string::npos) << data.substr(0, 300);
    // This line names the input file and so has to differ between the formats. It is removed
    // together with its line break, and everything else must match.
    data.replace(data.find(line), line.size(), "");
    // Running times change from one run to the next, so the rest of each of these lines is cut
    // from its label on, leaving the line break. The position is looked up anew for each label
    // because the earlier removals have moved the text.
    for (const char* timing : {"memTime = ", "compTime = "}) {
      const std::size_t at = data.find(timing);
      ASSERT_NE(at, std::string::npos) << timing;
      data.erase(at, data.find('\n', at) - at);
    }
    dataFiles.push_back(data);
  }
  // Compared inside EXPECT_TRUE, so a difference is reported by the format's name alone. EXPECT_EQ
  // would print both data files into the log.
  EXPECT_TRUE(dataFiles[1] == dataFiles[0]) << "PHYLIP";
  EXPECT_TRUE(dataFiles[2] == dataFiles[0]) << "NEXUS";
}
