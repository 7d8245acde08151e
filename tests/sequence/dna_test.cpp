// The FASTA reader: record boundaries, line ends, labels and the failures.
#include "sequence/dna.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sequence/capture.h"
#include "tests/sequence/fasta_file.h"

namespace {

// One accepted input and the complete state expected of DNA after reading it. lseq is the length
// of a sequence after its wrapped lines are joined, so it does not depend on the line ends in
// text.
struct ReadCase {
  const char* name;
  std::string text;
  int n;
  int lseq;
  std::vector<std::string> labels;
  std::vector<std::string> sequences;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failure would show the raw bytes of the struct instead of the case name.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadFasta : public testing::TestWithParam<ReadCase> {};

// The text goes through a real file because readFASTA takes a path. A fatal report inside the
// lambda comes back as outcome.failed, and the ASSERT then stops the test before a half-read
// object is compared. The lambda captures by reference so that dna can be inspected afterwards.
TEST_P(ReadFasta, StoresLabelsAndSequences) {
  const ReadCase& c = GetParam();
  FastaFile file(c.text);
  DNA dna;
  Outcome outcome = runCaptured([&] { dna.readFASTA(file.path()); });
  ASSERT_FALSE(outcome.failed) << outcome.output;
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(dna.n, c.n);
  EXPECT_EQ(dna.lseq, c.lseq);
  EXPECT_EQ(dna.label, c.labels);
  EXPECT_EQ(dna.sequence, c.sequences);
}

const std::vector<std::string> kTwoLabels = {"a", "b"};
const std::vector<std::string> kTwoSequences = {"ACGTAC", "ACGTAC"};

// The layouts that share kTwoLabels and kTwoSequences differ only in the bytes around the bases:
// in bare_cr, "ACG" and "TAC" are two lines that join to six characters. A '>' opens a record only
// at the start of a line, so "AC>GT" is one sequence of length 5. Blanks and digits inside a line
// count: "AC G\t1" is A, C, blank, G, tab, 1, hence 6. Text without a record is read as zero
// records, not as an error.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadFasta,
    testing::Values(
        ReadCase{"lf", ">a\nACGTAC\n>b\nACGTAC\n", 2, 6, kTwoLabels, kTwoSequences},
        ReadCase{"crlf", ">a\r\nACGTAC\r\n>b\r\nACGTAC\r\n", 2, 6, kTwoLabels, kTwoSequences},
        ReadCase{"bare_cr", ">a\rACG\rTAC\r>b\rACGTAC\r", 2, 6, kTwoLabels, kTwoSequences},
        ReadCase{"wrapped_with_blank_lines", ">a\nAC\nGT\nAC\n\n\n>b\nACGTA\nC\n\n", 2, 6,
                 kTwoLabels, kTwoSequences},
        ReadCase{"wrapped_crlf", ">a\r\nACG\r\nTAC\r\n\r\n>b\r\nACGTAC", 2, 6, kTwoLabels,
                 kTwoSequences},
        // A byte-order mark and blanks before the first '>' keep the first record.
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF>a\nACGTAC\n>b\nACGTAC\n", 2, 6, kTwoLabels,
                 kTwoSequences},
        ReadCase{"blanks_before_first_record", " \t\r\n  >a\nACGTAC\n>b\nACGTAC\n", 2, 6,
                 kTwoLabels, kTwoSequences},
        ReadCase{"mark_then_blank_lines", "\xEF\xBB\xBF\n\n>a\nACGTAC\n>b\nACGTAC\n", 2, 6,
                 kTwoLabels, kTwoSequences},
        ReadCase{"label_with_blanks_case_and_gaps_kept",
                 ">seq one  x\nac-Gu-\n",
                 1,
                 6,
                 {"seq one  x"},
                 {"ac-Gu-"}},
        ReadCase{"greater_than_inside_header",
                 ">env clone 7 >99%\nACG\n>b\nTTT\n",
                 2,
                 3,
                 {"env clone 7 >99%", "b"},
                 {"ACG", "TTT"}},
        ReadCase{"greater_than_inside_sequence", ">a\nAC>GT\n", 1, 5, {"a"}, {"AC>GT"}},
        ReadCase{"blanks_and_digits_count",
                 ">a\nAC G\t1\n>b\nTTTTTT\n",
                 2,
                 6,
                 kTwoLabels,
                 {"AC G\t1", "TTTTTT"}},
        ReadCase{"no_final_line_end", ">a\nACG", 1, 3, {"a"}, {"ACG"}},
        ReadCase{"final_line_end", ">a\nACG\n", 1, 3, {"a"}, {"ACG"}},
        ReadCase{"empty_bodies", ">a\n>b\n", 2, 0, kTwoLabels, {"", ""}},
        ReadCase{"no_record", "ACGTAC\nACGTAC\n", 0, 0, {}, {}},
        ReadCase{"empty_file", "", 0, 0, {}, {}}),
    [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

// An input whose records differ in length. message leaves out the "ERROR: " prefix and the final
// line end, which the test adds.
struct FailCase {
  const char* name;
  std::string text;
  std::string message;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class ReadFastaFails : public testing::TestWithParam<FailCase> {};

// The first record sets the expected length, and the report names the first record that departs
// from it, counted from 1 and with its label. The whole output is compared, so anything printed
// besides the report fails the test.
TEST_P(ReadFastaFails, ReportsTheRecordOfUnequalLength) {
  const FailCase& c = GetParam();
  FastaFile file(c.text);
  DNA dna;
  Outcome outcome = runCaptured([&] { dna.readFASTA(file.path()); });
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.status, 13);
  EXPECT_EQ(outcome.output, "ERROR: " + c.message + "\n");
}

// Line ends are not counted: in crlf_wrapped the second body is "ACG" plus "TA", 5 characters
// against 6. An empty first body sets the expected length to 0, so the three bases of the next
// record are already too many.
INSTANTIATE_TEST_SUITE_P(
    UnequalRecords, ReadFastaFails,
    testing::Values(FailCase{"shorter", ">a\nACGTAC\n>b\nACGT\n>c\nACGTAC\n",
                             "DNA::readFASTA(): record 2 (b) has 4 characters, expected 6"},
                    FailCase{"longer", ">a\nACGTAC\n>b\nACGTAC\n>c c\nACGTACGG\n",
                             "DNA::readFASTA(): record 3 (c c) has 8 characters, expected 6"},
                    FailCase{"last_record_short_without_line_end", ">a\nACGTAC\n>b\nACG",
                             "DNA::readFASTA(): record 2 (b) has 3 characters, expected 6"},
                    FailCase{"empty_first_body", ">a\n>b\nACG\n",
                             "DNA::readFASTA(): record 2 (b) has 3 characters, expected 0"},
                    FailCase{"crlf_wrapped", ">a\r\nACG\r\nTAC\r\n>b\r\nACG\r\nTA\r\n",
                             "DNA::readFASTA(): record 2 (b) has 5 characters, expected 6"}),
    [](const testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

// line counts from 1 and includes the blank lines skipped on the way. shown is the offending line
// as the message quotes it, which may be escaped or shortened.
struct TextBeforeCase {
  const char* name;
  std::string text;
  int line;
  std::string shown;
};

void PrintTo(const TextBeforeCase& c, std::ostream* os) { *os << c.name; }

class TextBeforeTheFirstRecord : public testing::TestWithParam<TextBeforeCase> {};

// Text before the first record is refused with its line: read as nothing, it would drop the
// record it may belong to.
TEST_P(TextBeforeTheFirstRecord, IsRefusedWithItsLine) {
  const TextBeforeCase& c = GetParam();
  FastaFile file(c.text);
  DNA dna;
  Outcome outcome = runCaptured([&] { dna.readFASTA(file.path()); });
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.status, 13);
  // The expected text is put together here because the path of the temporary file is known only at
  // run time.
  EXPECT_EQ(outcome.output, "ERROR: DNA::readFASTA(): line " + std::to_string(c.line) + " of " +
                                file.path() +
                                " comes before the first record (the first line that begins "
                                "with '>') and is not blank: \"" +
                                c.shown + "\"\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBeforeTheFirstRecord,
    testing::Values(
        TextBeforeCase{"title_after_blank_lines", "\n\r\nnotes > here\n>a\nACGTAC\n>b\nACGTAC\n", 3,
                       "notes > here"},
        TextBeforeCase{"damaged_first_header", "a\nACGTAC\n>b\nACGTAC\n>c\nACGTAC\n", 1, "a"},
        TextBeforeCase{"two_byte_order_marks", "\xEF\xBB\xBF\xEF\xBB\xBF>a\nACGTAC\n>b\nACGTAC\n",
                       1, "\\xEF\\xBB\\xBF>a"},
        TextBeforeCase{"indented_title_cut_short", "  " + std::string(70, 'x') + "\n>a\nACG\n", 1,
                       std::string(60, 'x') + "..."}),
    [](const testing::TestParamInfo<TextBeforeCase>& p) { return std::string(p.param.name); });

TEST(ReadFastaMissingFile, NamesTheFile) {
  DNA dna;
  const std::string path = testing::TempDir() + "vt_sequence_no_such_file.fasta";
  Outcome outcome = runCaptured([&] { dna.readFASTA(path.c_str()); });
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.output, "ERROR: DNA::readFASTA(): File " + path + " not found\n");
}

// The second file has fewer and shorter records than the first, so anything left from the first
// read would show: n must drop from 3 to 1 and lseq from 6 to 3.
TEST(ReadFastaReuse, ASecondReadReplacesTheFirst) {
  FastaFile first(">a\nACGTAC\n>b\nACGTAC\n>c\nACGTAC\n");
  FastaFile second(">x\nTTT\n");
  DNA dna;
  dna.readFASTA(first.path());
  dna.readFASTA(second.path());
  EXPECT_EQ(dna.n, 1);
  EXPECT_EQ(dna.lseq, 3);
  EXPECT_EQ(dna.label, std::vector<std::string>{"x"});
  EXPECT_EQ(dna.sequence, std::vector<std::string>{"TTT"});
}

// problem is appended directly to the path, which is why its texts begin with a blank.
struct ProblemCase {
  const char* name;
  std::string text;
  std::string problem;  // after "the alignment PATH"; empty: none
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

class AlignmentFileProblem : public testing::TestWithParam<ProblemCase> {};

// alignmentFileProblem returns its finding as text, so no fatal report has to be captured here.
TEST_P(AlignmentFileProblem, SaysWhatTheFileLooksLike) {
  const ProblemCase& c = GetParam();
  FastaFile file(c.text);
  const std::string expected =
      c.problem.empty() ? std::string() : "the alignment " + std::string(file.path()) + c.problem;
  EXPECT_EQ(alignmentFileProblem(file.path()), expected);
}

// The check judges the kind of file, not its records, so text without a '>' passes. The gzip
// string is built with an explicit length of 6 because its zero bytes would otherwise end it
// early.
INSTANTIATE_TEST_SUITE_P(
    Formats, AlignmentFileProblem,
    testing::Values(
        ProblemCase{"fasta", ">a\nACG\n", ""},
        ProblemCase{"fasta_after_mark_and_blanks", "\xEF\xBB\xBF \n>a\nACG\n", ""},
        ProblemCase{"text_without_record", "ACGTAC\n", ""},
        ProblemCase{"empty", "", " is empty: it must hold sequences in FASTA format"},
        ProblemCase{"only_blanks", " \n\t\r\n",
                    " holds only blanks: it must hold sequences in FASTA format"},
        ProblemCase{"gzip", std::string("\x1f\x8b\x08\0\0\0", 6) + ">a\nACG\n",
                    " looks like a gzip-compressed file: decompress it (gunzip) and give the FASTA "
                    "file"},
        // PHYLIP and NEXUS files are read (sequence/alignment_file.h), not refused.
        ProblemCase{"nexus", "#nexus\nbegin data;\n", ""},
        ProblemCase{"phylip", "  6 72\nseq1 ACG\n", ""},
        ProblemCase{"one_number_is_not_phylip", "6\nACG\n", ""}),
    [](const testing::TestParamInfo<ProblemCase>& p) { return std::string(p.param.name); });

// The file type has to be settled before any ordinary open: opening a FIFO for reading waits for a
// writer, and this test has none, so it would hang.
TEST(AlignmentFileProblem, OnlyARegularFileIsAnAlignment) {
  const std::string dir = testing::TempDir();
  EXPECT_EQ(alignmentFileProblem(dir),
            "the alignment " + dir + " is a directory; it must be a regular file in FASTA format");
  EXPECT_EQ(alignmentFileProblem("/dev/null"),
            "the alignment /dev/null is a device; it must be a regular file in FASTA format");
  // The process id keeps test programs running at the same time apart; mkfifo fails if the name
  // already exists.
  const std::string fifo = dir + "vt_sequence_fifo_" + std::to_string(getpid());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(
      alignmentFileProblem(fifo),
      "the alignment " + fifo + " is a pipe (FIFO); it must be a regular file in FASTA format");
  // The check above is an EXPECT, so the pipe is removed even when the message does not match.
  std::remove(fifo.c_str());
  // A missing file yields no problem text here; readFASTA reports it itself as not found.
  EXPECT_EQ(alignmentFileProblem(dir + "vt_sequence_no_such_file.fasta"), "");
}

}  // namespace
