// The FASTA reader: record boundaries, line ends, labels and the failures.
#include "sequence/dna.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

#include "tests/sequence/capture.h"
#include "tests/sequence/fasta_file.h"

namespace {

struct ReadCase {
  const char* name;
  std::string text;
  int n;
  int lseq;
  std::vector<std::string> labels;
  std::vector<std::string> sequences;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadFasta : public testing::TestWithParam<ReadCase> {};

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
        ReadCase{"text_before_first_record", "notes > here\n\n>a\nACGTAC\n>b\nACGTAC\n", 2, 6,
                 kTwoLabels, kTwoSequences},
        ReadCase{"label_with_blanks_case_and_gaps_kept", ">seq one  x\nac-Gu-\n", 1, 6,
                 {"seq one  x"}, {"ac-Gu-"}},
        ReadCase{"greater_than_inside_header", ">env clone 7 >99%\nACG\n>b\nTTT\n", 2, 3,
                 {"env clone 7 >99%", "b"}, {"ACG", "TTT"}},
        ReadCase{"greater_than_inside_sequence", ">a\nAC>GT\n", 1, 5, {"a"}, {"AC>GT"}},
        ReadCase{"blanks_and_digits_count", ">a\nAC G\t1\n>b\nTTTTTT\n", 2, 6, kTwoLabels,
                 {"AC G\t1", "TTTTTT"}},
        ReadCase{"no_final_line_end", ">a\nACG", 1, 3, {"a"}, {"ACG"}},
        ReadCase{"final_line_end", ">a\nACG\n", 1, 3, {"a"}, {"ACG"}},
        ReadCase{"empty_bodies", ">a\n>b\n", 2, 0, kTwoLabels, {"", ""}},
        ReadCase{"no_record", "ACGTAC\nACGTAC\n", 0, 0, {}, {}},
        ReadCase{"empty_file", "", 0, 0, {}, {}}),
    [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

struct FailCase {
  const char* name;
  std::string text;
  std::string message;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class ReadFastaFails : public testing::TestWithParam<FailCase> {};

TEST_P(ReadFastaFails, ReportsTheRecordOfUnequalLength) {
  const FailCase& c = GetParam();
  FastaFile file(c.text);
  DNA dna;
  Outcome outcome = runCaptured([&] { dna.readFASTA(file.path()); });
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.status, 13);
  EXPECT_EQ(outcome.output, "ERROR: " + c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    UnequalRecords, ReadFastaFails,
    testing::Values(
        FailCase{"shorter", ">a\nACGTAC\n>b\nACGT\n>c\nACGTAC\n",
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

TEST(ReadFastaMissingFile, NamesTheFile) {
  DNA dna;
  const std::string path = testing::TempDir() + "vt_sequence_no_such_file.fasta";
  Outcome outcome = runCaptured([&] { dna.readFASTA(path.c_str()); });
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.output, "ERROR: DNA::readFASTA(): File " + path + " not found\n");
}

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

}  // namespace
