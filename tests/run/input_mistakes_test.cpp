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

const std::string kOrigin = "Veltrane::initialize(): ";
// validControl() holds 20 lines: the first extra line is line 21.
const std::string kLine21 = " on line 21 of run.ini ";
const std::string kKnownPriors =
    "fixed, uniform, improper_uniform, exponential, gamma, exponential_ratio, inverse, "
    "improper_inverse, log_normal";
const std::string kFastaFormat = ": give the alignment in FASTA format";
const std::string kRegular = "; it must be a regular file in FASTA format";

enum class Ends { WithError, Normally };

struct Mistake {
  const char* name;
  std::string control;  // lines after validControl's
  std::string args;     // after the control file
  std::string alignment = smallAlignment();
  std::string expected = "";  // failing run: the end of the output; normal end: a line of it
  Ends ends = Ends::WithError;
  std::function<void(const ScratchDir&)> prepare = nullptr;  // more files before the run
  std::string controlFile = "run.ini";                       // the control file given
};

void PrintTo(const Mistake& m, std::ostream* os) { *os << m.name; }

class InputMistake : public ::testing::TestWithParam<Mistake> {};

TEST_P(InputMistake, SaysWhatIsWrongAndWhere) {
  const Mistake& m = GetParam();
  ScratchDir dir;
  dir.write("aln.fasta", m.alignment);
  dir.write("run.ini", validControl(m.control));
  if (m.prepare) m.prepare(dir);
  const CommandResult r = dir.run(m.controlFile + " " + m.args);
  if (m.ends == Ends::WithError) {
    EXPECT_EQ(r.status, 13) << r.output;
    ASSERT_GE(r.output.size(), m.expected.size()) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - m.expected.size()), m.expected) << r.output;
    EXPECT_FALSE(dir.exists("trace.txt")) << "a failed run left its trace behind";
    EXPECT_FALSE(dir.exists("data.txt")) << "a failed run left its data file behind";
  } else {
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(m.expected), std::string::npos) << r.output;
  }
}

std::string E(const std::string& message) { return "ERROR: " + message + "\n"; }
std::string W(const std::string& message) { return "WARNING: " + message + "\n"; }

const char* const kOneSequence = ">only\nATGAAACCCGGG\n";
const char kWithNul[] = ">a\nATGAAACCCGGG\n>b\nATGA\0GCCCGGA\n>c\nATGAAACCTGGG\n";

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
                  d.write("big.ini", "");  // 65 MB of nothing, no disk used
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
        Mistake{"Phylip", "", "", "3 12\na ATGAAACCCGGG\nb ATGAAGCCCGGA\nc ATGAAACCTGGG\n",
                E(kOrigin +
                  "the alignment aln.fasta looks like a PHYLIP file (its first line is \"3 "
                  "12\")" +
                  kFastaFormat)},
        Mistake{
            "Nexus", "", "", "#NEXUS\nbegin data;\n",
            E(kOrigin + "the alignment aln.fasta looks like a NEXUS file (it begins with #NEXUS)" +
              kFastaFormat)},
        Mistake{"Directory", "FASTA = sub\n", "", smallAlignment(),
                E(kOrigin + "the alignment sub is a directory" + kRegular), Ends::WithError,
                [](const ScratchDir& d) { mkdir(d.file("sub").c_str(), 0700); }},
        Mistake{"Fifo", "FASTA = pipe\n", "", smallAlignment(),
                E(kOrigin + "the alignment pipe is a pipe (FIFO)" + kRegular), Ends::WithError,
                [](const ScratchDir& d) { mkfifo(d.file("pipe").c_str(), 0600); }},
        Mistake{"Device", "FASTA = /dev/zero\n", "", smallAlignment(),
                E(kOrigin + "the alignment /dev/zero is a device" + kRegular)}),
    [](const ::testing::TestParamInfo<Mistake>& p) { return std::string(p.param.name); });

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

TEST(InputMistakes, AnInputNamedAsOutputIsLeftIntact) {
  for (const char* outputs :
       {"outfile = aln.fasta\ndatafile = run.ini\n", "checkpoint = run.ini\n",
        "datafile = data.txt\noutfile = data.txt.records\n", "datafile = data.txt\n"}) {
    SCOPED_TRACE(outputs);
    ScratchDir dir;
    dir.write("aln.fasta", smallAlignment());
    dir.write("data.txt.records", "a user's file\n");
    dir.write("run.ini",
              validControl(std::string(outputs) + (std::string(outputs) == "datafile = data.txt\n"
                                                       ? ""
                                                       : "overwrite = true\n")));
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
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("data.txt", "old data\n");
  dir.write("run.ini", validControl("datafile = data.txt\noverwrite = true\nmuPrior = normal\n"));
  CommandResult r = dir.run("run.ini");
  EXPECT_EQ(r.status, 13) << r.output;
  EXPECT_FALSE(dir.exists("trace.txt"));
  EXPECT_EQ(dir.read("data.txt"), "old data\n");

  dir.write("run.ini", validControl("datafile = new.txt\nmuPrior = normal\n"));
  EXPECT_EQ(dir.run("run.ini").status, 13);
  dir.write("run.ini", validControl("datafile = new.txt\n"));
  r = dir.run("run.ini");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(dir.exists("trace.txt"));
  EXPECT_TRUE(dir.exists("new.txt"));
}

TEST(InputMistakes, CommentAfterANumberAndTabsAndAByteOrderMark) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", "\xEF\xBB\xBF" + validControl("niter\t=\t5 # five\nfields = 3\n"));
  const CommandResult r = dir.run("run.ini");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lines(dir.read("trace.txt")).size(), 7u);  // header, start, five iterations
}

TEST(InputMistakes, NegativeListValuesAfterEquals) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("run.ini", validControl(""));
  const CommandResult r = dir.run("run.ini -fields=-1,0,5");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(lines(dir.read("trace.txt"))[0], "iter\tthetaS\tmu\tlikelihood");
}

TEST(ProgramWords, HelpListsEveryOptionAndEndsWithStatusZero) {
  for (const char* word : {"--help", "-h"}) {
    const CommandResult r = runCommand("'" VELTRANE_BINARY "' " + std::string(word));
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.output.rfind("usage: veltrane CONTROL_FILE [-option value ...]\n", 0), 0u)
        << r.output;
    // The first column is as wide as the longest option name and two blanks.
    const std::string::size_type width = std::string("CHANGE_MU_OMEGA_TAPERED").size() + 2;
    const auto row = [&](const std::string& key, const std::string& type,
                         const std::string& value) {
      return "\n  " + key + std::string(width - key.size(), ' ') + type +
             std::string(15 - type.size(), ' ') + value + "\n";
    };
    for (const std::string& expected :
         {row("option", "type", "default"), row("FASTA", "text", "none"),
          row("niter", "int", "none"), row("CHANGE_MU", "real", "0.0666667"),
          row("fields", "list of ints", "none"), row("overwrite", "text", "false"),
          row("CHANGE_MU_OMEGA_TAPERED", "text", "0"), row("muWindow", "text", "1")}) {
      EXPECT_NE(r.output.find(expected), std::string::npos) << expected << r.output;
    }
  }
}

TEST(ProgramWords, VersionIsTheProjectVersion) {
  const CommandResult r = runCommand("'" VELTRANE_BINARY "' --version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "veltrane " VELTRANE_VERSION "\n");
  EXPECT_EQ(std::string(VELTRANE_VERSION), "0.5");
}

TEST(ProgramWords, TemplateRunsAsPrinted) {
  const struct {
    const char* alignment;
    const char* models;
  } cases[] = {
      {">a\nATGAAACCCGGG\n>b\nATGAAGCCCGGA\n>c\nATGAAACCTGGG\n", "OMEGA_MODEL = variable\n"},
      {">a\nATGAAA\n>b\nATG---\n", "OMEGA_MODEL = constant\n"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("my aln.fa", c.alignment);
    const CommandResult t = dir.run("--template 'my aln.fa' > run.ini");
    ASSERT_EQ(t.status, 0) << t.output;
    const std::string control = dir.read("run.ini");
    EXPECT_NE(control.find("FASTA = my aln.fa\n"), std::string::npos) << control;
    EXPECT_NE(control.find(c.models), std::string::npos) << control;
    EXPECT_NE(control.find("\nniter = 10000\n"), std::string::npos) << control;
    EXPECT_NE(control.find("\nthinning = 10\n"), std::string::npos) << control;
    // Every option appears, set or commented.
    for (const char* key : {"pi", "orders", "omegaStart", "CHANGE_ORDER", "fields", "evaluate",
                            "binary", "efficient", "seed"}) {
      EXPECT_NE(control.find(std::string(key) + " = "), std::string::npos) << key;
    }
    const CommandResult r = dir.run("run.ini -niter 20 -coutput false");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("WARNING: unknown"), std::string::npos) << r.output;
    EXPECT_TRUE(dir.exists("my aln_trace.txt"));
    EXPECT_TRUE(dir.exists("my aln_data.txt"));
  }
}

TEST(ProgramWords, TemplateOfAMissingOrWrongAlignment) {
  ScratchDir dir;
  CommandResult r = dir.run("--template");
  EXPECT_EQ(r.output, "ERROR: SYNTAX: veltrane --template ALIGNMENT\n");
  EXPECT_EQ(r.status, 13);
  r = dir.run("--template none.fasta");
  EXPECT_EQ(r.output, "ERROR: DNA::readFASTA(): File none.fasta not found\n");
  EXPECT_EQ(r.status, 13);
  dir.write("x.nex", "#NEXUS\n");
  r = dir.run("--template x.nex");
  EXPECT_EQ(r.output,
            "ERROR: Veltrane::template(): the alignment x.nex looks like a NEXUS file (it "
            "begins with #NEXUS): give the alignment in FASTA format\n");
  EXPECT_EQ(r.status, 13);
}

}  // namespace
