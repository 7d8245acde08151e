// Alignment files by content: one alignment written as FASTA, PHYLIP (sequential, wrapped,
// interleaved, long names) and NEXUS (DATA or CHARACTERS, interleaved, comments, quoted names,
// the match character) reads as the same records; malformed files fail on the line at fault.
#include "sequence/alignment_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sequence/capture.h"
#include "tests/sequence/fasta_file.h"

namespace {

// Each case's text goes into a FastaFile, and the reader is then run on that file's path.
// Well-formed texts must come back as the three records below, with the detected format and the
// line of each name. Malformed ones run inside runCaptured, which turns the failure into a status
// and an output to compare. The last test feeds the records just read to identicalSequenceWarnings
// and checks the wording and the number of warnings.
const std::vector<std::string> kLabels = {"a", "bee_long_name", "c"};
// The second sequence differs from the first at positions 6 and 12, the third only at position 9.
// The first and third therefore share their first six bases, and a lost or misassigned second
// block of an interleaved file shows up in the comparison.
const std::vector<std::string> kSequences = {"ATGAAACCCGGG", "ATGAAGCCCGGA", "ATGAAACCTGGG"};

struct FormatCase {
  const char* name;
  std::string text;
  AlignmentFormat format;
  std::vector<int> nameLines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase; failures then show the case name instead of the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class OneAlignment : public testing::TestWithParam<FormatCase> {};

TEST_P(OneAlignment, ReadsTheSameRecordsInEveryFormat) {
  const FormatCase& c = GetParam();
  FastaFile file(c.text);
  // Detection is checked on its own as well as through the format stored in the records, so the
  // two must agree.
  EXPECT_EQ(alignmentFormat(file.path()), c.format);
  const AlignmentRecords a = readAlignmentFile(file.path());
  EXPECT_EQ(a.format, c.format);
  EXPECT_EQ(a.dna.n, 3);
  EXPECT_EQ(a.dna.lseq, 12);
  EXPECT_EQ(a.dna.label, kLabels);
  EXPECT_EQ(a.dna.sequence, kSequences);
  EXPECT_EQ(a.nameLine, c.nameLines);
}

// The texts carry the awkward details: CRLF ends, a tab and spaces within the wrapped PHYLIP
// records, second-block rows matched to names by order alone, and a TAXA block with its own
// DIMENSIONS before the data. In the last case the semicolon inside the brackets must not end
// FORMAT, or matchchar would be lost; with it, "...AAG" takes ATG from the first row and reads
// ATGAAG. The case names become test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, OneAlignment,
    testing::Values(
        FormatCase{"fasta",
                   "\n>a\nATGAAACCCGGG\n>bee_long_name\nATGAAG\nCCCGGA\n>c\nATGAAACCTGGG\n",
                   AlignmentFormat::Fasta,
                   {2, 4, 7}},
        FormatCase{"phylip_sequential",
                   "3 12\na ATGAAACCCGGG\nbee_long_name ATGAAGCCCGGA\nc    ATGAAACCTGGG\n",
                   AlignmentFormat::Phylip,
                   {2, 3, 4}},
        FormatCase{"phylip_sequential_wrapped",
                   " 3 12\r\na ATGAAA\r\nCCCGGG\r\nbee_long_name\r\nATGAAG CCCGGA\r\nc\tATG AAA "
                   "CCT GGG\r\n",
                   AlignmentFormat::Phylip,
                   {2, 4, 6}},
        FormatCase{"phylip_interleaved",
                   "3 12\na ATGAAA\nbee_long_name ATGAAG\nc ATGAAA\n\nCCCGGG\nCCCGGA\nCCTGGG\n",
                   AlignmentFormat::Phylip,
                   {2, 3, 4}},
        FormatCase{"nexus_data",
                   "#NEXUS\n[written by hand]\nBEGIN TAXA;\n DIMENSIONS NTAX=3;\nEND;\n"
                   "Begin Data;\n Dimensions ntax=3 nchar=12;\n Format datatype=dna gap=-;\n"
                   " Matrix\n a ATGAAACCCGGG\n bee_long_name ATGAAG\n CCCGGA\n c ATGAAACCTGGG\n"
                   ";\nEnd;\n",
                   AlignmentFormat::Nexus,
                   {10, 11, 13}},
        FormatCase{"nexus_characters_interleaved",
                   "#nexus\nbegin characters; dimensions nchar=12;\n"
                   "format interleave missing=? [a comment; with a semicolon] matchchar=.;\n"
                   "matrix\n'a' ATGAAA\n'bee_long_name' ...AAG [comment]\nc ......\n\n"
                   "a CCCGGG\nbee_long_name CCCGGA\nc CCTGGG;\nend;\n",
                   AlignmentFormat::Nexus,
                   {5, 6, 7}}),
    [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// message starts directly after the path, hence its leading space, and leaves out the final
// newline, which the test adds.
struct FaultCase {
  const char* name;
  std::string text;
  std::string message;  // after "ERROR: Veltrane::readAlignment(): the alignment PATH"
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class MalformedAlignment : public testing::TestWithParam<FaultCase> {};

// The whole output is compared, not a part of it, so an extra line printed before or after the
// error fails the case too.
TEST_P(MalformedAlignment, FailsOnTheLineAtFault) {
  const FaultCase& c = GetParam();
  FastaFile file(c.text);
  const Outcome o = runCaptured([&] { readAlignmentFile(file.path()); });
  EXPECT_TRUE(o.failed);
  EXPECT_EQ(o.status, 13);
  EXPECT_EQ(o.output, "ERROR: Veltrane::readAlignment(): the alignment " +
                          std::string(file.path()) + c.message + "\n");
}

// The line reported depends on the fault. A bad record is named by its own line, a missing ';' or
// a shortage against NTAX by the line of MATRIX, and a PHYLIP file that ends too early by no line.
// The protein and duplicate-name messages carry no format tag.
INSTANTIATE_TEST_SUITE_P(
    Faults, MalformedAlignment,
    testing::Values(
        FaultCase{"phylip_short_record", "3 12\na ATGAAACCCGGG\nb ATGAAGCCCGG\nc ATGAAACCTGGG\n",
                  " (PHYLIP), line 3: record 2 (b, named on line 3) has 11 characters, expected "
                  "12 (the count on the first line)"},
        FaultCase{"phylip_too_few_records", "3 6\na ATGAAA\nb ATGAAG\n",
                  " (PHYLIP): the first line says 3 sequences, but the file holds 2"},
        FaultCase{"phylip_text_after_the_records", "2 6\na ATGAAA\nb ATGAAG\nc ATGAAG\n",
                  " (PHYLIP), line 4: text after the 2 sequences the first line announces"},
        FaultCase{"phylip_zero_count", "0 6\n",
                  " (PHYLIP), line 1: the counts of sequences and of "
                  "characters must be 1 or more"},
        FaultCase{
            "nexus_interleaved_without_the_word",
            "#NEXUS\nbegin data; dimensions ntax=2 nchar=6;\nmatrix\na ATG\nb ATG\n\na AAA\nb "
            "AAG\n;\nend;\n",
            " (NEXUS), line 7: a second record named \"a\" (the first is on line 4); an "
            "interleaved MATRIX needs INTERLEAVE in its FORMAT command"},
        FaultCase{"nexus_more_taxa_than_ntax",
                  "#NEXUS\nbegin data; dimensions ntax=1 nchar=3;\nmatrix\na ATG\nb ATG\n;\nend;\n",
                  " (NEXUS), line 5: more sequences than NTAX=1"},
        FaultCase{"nexus_fewer_taxa_than_ntax",
                  "#NEXUS\nbegin data; dimensions ntax=3 nchar=3;\nmatrix\na ATG\nb ATG\n;\nend;\n",
                  " (NEXUS), line 3: NTAX=3, but the MATRIX holds 2 sequences"},
        FaultCase{"nexus_matrix_without_end",
                  "#NEXUS\nbegin data; dimensions nchar=3;\nmatrix\na ATG\n",
                  " (NEXUS), line 3: the MATRIX does not end with ';'"},
        FaultCase{"nexus_nchar_not_a_number",
                  "#NEXUS\nbegin data; dimensions nchar=many;\nmatrix\na ATG\n;\n",
                  " (NEXUS), line 2: NCHAR must be a whole number, not \"many\""},
        FaultCase{"nexus_matrix_before_dimensions", "#NEXUS\nbegin data;\nmatrix\na ATG\n;\n",
                  " (NEXUS), line 3: MATRIX before DIMENSIONS NCHAR=..."},
        FaultCase{"nexus_protein",
                  "#NEXUS\nbegin data; dimensions nchar=3;\nformat datatype=protein;\nmatrix\n"
                  "a MKV\n;\n",
                  " looks like a protein alignment (its FORMAT says DATATYPE=PROTEIN (line 3)): "
                  "the program reads protein-coding DNA, so give the nucleotide sequences, "
                  "aligned by codon"},
        FaultCase{"nexus_without_data", "#NEXUS\nbegin trees;\ntree t = (a,b);\nend;\n",
                  " (NEXUS): no DATA or CHARACTERS block with a MATRIX"},
        FaultCase{"duplicate_name_in_phylip", "3 3\na ATG\nb ATG\na ATG\n",
                  " holds two sequences named \"a\" (sequences 1 and 3, on lines 2 and 4): give "
                  "each sequence a name of its own, or remove the copy"}),
    [](const testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

// Sequences b to e repeat a, which makes four repeats: three get a warning each and the fourth is
// only counted, giving four strings. The distinct f must add nothing.
TEST(IdenticalSequences, WarnedOnePerRepeatUpToThreeThenCounted) {
  FastaFile file(">a\nATG\n>b\nATG\n>c\nATG\n>d\nATG\n>e\nATG\n>f\nCCC\n");
  const std::vector<std::string> w =
      identicalSequenceWarnings(file.path(), readAlignmentFile(file.path()));
  // An assertion rather than an expectation, because the indexing below would run past the end of
  // a shorter vector.
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0], "Veltrane::readAlignment(): sequences 1 (a, line 1) and 2 (b, line 3) of " +
                      std::string(file.path()) +
                      " are identical: allowed (identical haplotypes), but check that one is "
                      "not a copy by mistake");
  // The third repeat is paired with sequence 1, not with its neighbour c: repeats refer to the
  // first copy.
  EXPECT_NE(w[2].find("sequences 1 (a, line 1) and 4 (d, line 7)"), std::string::npos) << w[2];
  EXPECT_EQ(w[3], "Veltrane::readAlignment(): 1 more sequences of " + std::string(file.path()) +
                      " repeat an earlier one");
  // One differing base, here the last, is enough for no warning.
  FastaFile distinct(">a\nATG\n>b\nATC\n");
  EXPECT_TRUE(
      identicalSequenceWarnings(distinct.path(), readAlignmentFile(distinct.path())).empty());
}

}  // namespace
