// Codon states: numbering, stop codons, texts and the conversion of an alignment.
#include "sequence/codons.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/sequence/capture.h"

namespace {

// An empty list gets length 0 instead of reading a first sequence that does not exist, so the
// conversion itself can be tested on an alignment without sequences.
DNA alignment(const std::vector<std::string>& sequences) {
  DNA dna;
  dna.n = static_cast<int>(sequences.size());
  dna.lseq = sequences.empty() ? 0 : static_cast<int>(sequences[0].size());
  dna.sequence = sequences;
  dna.label.assign(sequences.size(), "s");
  return dna;
}

// The dimensions start at -1, a value no conversion should give, so a result left unset would
// stand out in a comparison.
struct Converted {
  Outcome outcome;
  int n = -1;
  int L = -1;
  std::vector<std::vector<int>> states;
};

// Calls the conversion without reading options or a table, so ambiguity codes are errors here and
// gaps at the ends are indels. States are copied only after success, since the matrix may not be
// filled otherwise.
Converted convert(const std::vector<std::string>& sequences) {
  const DNA dna = alignment(sequences);
  Converted result;
  Matrix<int> haplotype;
  result.outcome = runCaptured([&] { dnaToCodons(dna, result.n, result.L, haplotype); });
  if (!result.outcome.failed) {
    for (int i = 0; i < result.n; ++i)
      result.states.emplace_back(haplotype[i], haplotype[i] + result.L);
  }
  return result;
}

// The triplet runs from 0 to 64 and still counts the stop codons; the state runs from 0 to 61 and
// does not.
struct NamedCodon {
  const char* text;
  int triplet;
  int state;
};

// A triplet is 16a + 4b + c with T, C, A, G as 0 to 3, so ATG is 32 + 0 + 3 = 35. The state
// subtracts the stop codons (10, 11 and 14) that lie below: TGT goes from 12 to 10, TGG from 15 to
// 12, and the gap from 64 to 61.
TEST(CodonNumbering, KnownCodons) {
  const NamedCodon codons[] = {{"TTT", 0, 0},   {"TAC", 9, 9},   {"TGT", 12, 10},
                               {"TGC", 13, 11}, {"TGG", 15, 12}, {"CTT", 16, 13},
                               {"ATG", 35, 32}, {"GGG", 63, 60}, {"---", 64, 61}};
  for (const NamedCodon& c : codons) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(codonNumber(c.text), c.triplet);
    EXPECT_EQ(removeStopCodons(c.triplet), c.state);
    EXPECT_EQ(codonText(c.state), c.text);
  }
}

// Going from state to text to triplet and back must return the same state. Together with the 62
// distinct texts this shows that no two states share a codon and that no state is spelled as a
// stop codon.
TEST(CodonNumbering, TextAndStateAreInverses) {
  std::set<std::string> texts;
  for (int state = 0; state <= 61; ++state) {
    const std::string text = codonText(state);
    texts.insert(text);
    EXPECT_EQ(removeStopCodons(codonNumber(text)), state) << text;
  }
  EXPECT_EQ(texts.size(), 62u);
  EXPECT_EQ(texts.count("TAA") + texts.count("TAG") + texts.count("TGA"), 0u);
}

// Case is ignored and U reads as T. A codon that is only partly a gap has no number and gives -1,
// unlike '---', which is 64. Code 0 stands for a character that is not a plain nucleotide, and it
// is written back as N.
TEST(CodonNumbering, CaseAndUracilAndMixedGaps) {
  EXPECT_EQ(codonNumber("atg"), 35);
  EXPECT_EQ(codonNumber("AUG"), 35);
  EXPECT_EQ(codonNumber("uuu"), 0);
  EXPECT_EQ(codonNumber("A-G"), -1);
  EXPECT_EQ(codonNumber("--A"), -1);
  EXPECT_EQ(nucleotideCode('u'), 1);
  EXPECT_EQ(nucleotideCode('N'), 0);
  EXPECT_EQ(nucleotideLetter(0), 'N');
  EXPECT_EQ(nucleotideLetter(5), '-');
}

// Called directly, the function knows no sequence, so its message carries no place; the tests of
// dnaToCodons expect the same words with the place added. 64 is the gap and valid, which makes 65
// the first number that is too high.
TEST(RemoveStopCodons, FailsWithTheMatchingMessage) {
  const std::pair<int, const char*> cases[] = {
      {10, "Veltrane::removeStopCodons(): found stop codon TAA/UAA"},
      {11, "Veltrane::removeStopCodons(): found stop codon TAG/UAG"},
      {14, "Veltrane::removeStopCodons(): found stop codon TGA/UGA"},
      {-1, "Veltrane::removeStopCodons(): invalid codon number (<0)"},
      {65, "Veltrane::removeStopCodons(): invalid codon number (>64)"}};
  for (const auto& c : cases) {
    Outcome outcome = runCaptured([&] { removeStopCodons(c.first); });
    EXPECT_TRUE(outcome.failed) << c.first;
    EXPECT_EQ(outcome.status, 13);
    EXPECT_EQ(outcome.output, std::string("ERROR: ") + c.second + "\n");
  }
}

// Ten nucleotides make three codons with one left over. The warning is given once for the
// alignment, not once per sequence, and the leftover may differ between sequences (U and a here).
TEST(DnaToCodons, ConvertsCaseUracilAndDropsTrailingNucleotides) {
  Converted c = convert({"ATGtttgggU", "augTTTTGGa"});
  ASSERT_FALSE(c.outcome.failed) << c.outcome.output;
  EXPECT_EQ(c.outcome.output,
            "WARNING: Veltrane::dnaToCodons(): each sequence has 10 nucleotides, not a multiple "
            "of 3: the last 1 nucleotide is ignored\n");
  EXPECT_EQ(c.n, 2);
  EXPECT_EQ(c.L, 3);
  EXPECT_EQ(c.states, (std::vector<std::vector<int>>{{32, 0, 60}, {32, 0, 12}}));
}

// Codons are cut from the first nucleotide in steps of three. ATAAATGAC holds TAA from its second
// nucleotide and TGA from its sixth, but neither starts a codon.
TEST(DnaToCodons, StopCodonsCountOnlyInFrame) {
  Converted outOfFrame = convert({"ATAAATGAC"});  // TAA and TGA span two codons
  ASSERT_FALSE(outOfFrame.outcome.failed) << outOfFrame.outcome.output;
  EXPECT_EQ(outOfFrame.states, (std::vector<std::vector<int>>{{31, 37, 54}}));  // ATA AAT GAC
  const std::pair<const char*, const char*> inFrame[] = {
      {"TTTtaa", "TAA/UAA"}, {"TAGTTT", "TAG/UAG"}, {"TTTUGA", "TGA/UGA"}};
  // The appended TTT keeps the stop codon from being the last one, and there is just one, so the
  // report has no hint. The first sequence has no stop codon, which shows that the sequence number
  // is really counted.
  for (const auto& c : inFrame) {
    Converted result = convert({"TTTTTTTTT", std::string(c.first) + "TTT"});
    EXPECT_TRUE(result.outcome.failed) << c.first;
    // Only TAGTTT begins with TA, so its stop is codon 1; in the other two texts it is codon 2.
    const int codon = c.first[0] == 'T' && c.first[1] == 'A' ? 1 : 2;
    EXPECT_EQ(result.outcome.output,
              std::string("ERROR: Veltrane::removeStopCodons(): found stop codon ") + c.second +
                  " in sequence 2 (s) at codon " + std::to_string(codon) + " of 3\n");
  }
}

// The place of a stop codon, with a hint for a terminal stop and for a sequence out of frame.
TEST(DnaToCodons, StopCodonsAreLocatedWithHints) {
  // The report places the first stop codon, then picks a hint from all stops of that sequence. A
  // single stop at the end is called terminal. With two or more the frame is questioned instead,
  // even when the last codon is one of them, as in TTT TGA TAA.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"ATGAAATTT", "ATGAAATAG"},
       "found stop codon TAG/UAG in sequence 2 (s) at codon 3 of 3\n"
       "it is the last codon: a terminal stop codon must be removed"},
      {{"ATGTAAGGGTGATTT"},
       "found stop codon TAA/UAA in sequence 1 (s) at codon 2 of 5\n"
       "sequence 1 (s) has 2 stop codons: is the alignment in frame from its first nucleotide?"},
      {{"TTTTGATAA"},
       "found stop codon TGA/UGA in sequence 1 (s) at codon 2 of 3\n"
       "sequence 1 (s) has 2 stop codons: is the alignment in frame from its first nucleotide?"},
      {{"TAGTAA"},
       "found stop codon TAG/UAG in sequence 1 (s) at codon 1 of 2\n"
       "sequence 1 (s) has 2 stop codons: is the alignment in frame from its first nucleotide?"}};
  for (const auto& c : cases) {
    Converted result = convert(c.first);
    EXPECT_EQ(result.outcome.status, 13);
    EXPECT_EQ(result.outcome.output, "ERROR: Veltrane::removeStopCodons(): " + c.second + "\n");
  }
  // The length 5 is given because the label holds a NUL, at which a plain literal would end. The
  // report must show it as \x00 and still print the x after it.
  DNA labelled = alignment({"TTTTGA"});
  labelled.label[0] = std::string("env\0x", 5);
  int n = 0;
  int L = 0;
  Matrix<int> haplotype;
  // This calls the conversion directly because convert() builds its own alignment and would label
  // the sequence 's'.
  Outcome outcome = runCaptured([&] { dnaToCodons(labelled, n, L, haplotype); });
  EXPECT_EQ(outcome.output,
            "ERROR: Veltrane::removeStopCodons(): found stop codon TGA/UGA in sequence 1 "
            "(env\\x00x) at codon 2 of 2\nit is the last codon: a terminal stop codon must be "
            "removed\n");
}

// Eight nucleotides are two codons and two left over. This checks the plural wording, where the
// earlier case with one nucleotide left checks the singular.
TEST(DnaToCodons, LeftOverNucleotidesAreCounted) {
  Converted two = convert({"ATGAAATT", "ATGAAGTT"});
  ASSERT_FALSE(two.outcome.failed) << two.outcome.output;
  EXPECT_EQ(two.L, 2);
  EXPECT_EQ(two.outcome.output,
            "WARNING: Veltrane::dnaToCodons(): each sequence has 8 nucleotides, not a multiple "
            "of 3: the last 2 nucleotides are ignored\n");
}

// A codon with at least one '-' but not three is reported, in upper case, and becomes state 61.
// This holds even with an N beside the gap, which alone would be an error here. The whole gap
// '---' passes without a warning.
TEST(DnaToCodons, PartialGapsWarnAndBecomeIndels) {
  Converted c = convert({"TTTTTT---", "TTTa-g--A", "A-NTTTTTT"});
  ASSERT_FALSE(c.outcome.failed) << c.outcome.output;
  EXPECT_EQ(c.outcome.output,
            "WARNING: Veltrane::dnaToCodons(): 'A-G' found in sequence 2 position 2\n"
            "will be interpreted as an indel '---'\n"
            "WARNING: Veltrane::dnaToCodons(): '--A' found in sequence 2 position 3\n"
            "will be interpreted as an indel '---'\n"
            "WARNING: Veltrane::dnaToCodons(): 'A-N' found in sequence 3 position 1\n"
            "will be interpreted as an indel '---'\n");
  EXPECT_EQ(c.states, (std::vector<std::vector<int>>{{0, 0, 61}, {0, 61, 61}, {61, 0, 0}}));
}

TEST(DnaToCodons, UnknownCharactersFailAtTheFirstOccurrence) {
  // Codons of ambiguity codes name the option that reads them; other characters do not.
  const std::string hint =
      " With ambiguous = missing, codons holding ambiguity codes, N, ? or X are read as missing "
      "data.";
  const struct {
    std::vector<std::string> sequences;
    const char* place;
    // The hint starts with a blank, as it continues the line 'is not understood.', and is empty
    // where the option would not help.
    std::string hint;
  } cases[] = {{{"TTTANA", "NAAAAA"}, "'ANA' found in sequence 1 position 2", hint},
               {{"TTTTTT", "TTTnaa"}, "'NAA' found in sequence 2 position 2", hint},
               {{"aan---"}, "'AAN' found in sequence 1 position 1", hint},
               {{"TTTr?x"}, "'R?X' found in sequence 1 position 2", hint},
               {{"TTTA A"}, "'A A' found in sequence 1 position 2", ""},
               {{"TTTAC>"}, "'AC>' found in sequence 1 position 2", ""},
               {{"TTTNZA"}, "'NZA' found in sequence 1 position 2", ""},
               // A NUL or another control character is shown escaped, never cutting the message.
               {{std::string("TTTA\0G", 6)}, "'A\\x00G' found in sequence 1 position 2", ""},
               {{"TTTA\tG"}, "'A\\x09G' found in sequence 1 position 2", ""}};
  // Sequences are read one after the other, not column by column: in the first case the bad codon
  // 2 of sequence 1 is reported, although sequence 2 already fails at codon 1. One character
  // outside the codes, such as the Z in NZA, is enough to drop the hint.
  for (const auto& c : cases) {
    Converted result = convert(c.sequences);
    EXPECT_TRUE(result.outcome.failed) << c.place;
    EXPECT_EQ(result.outcome.status, 13);
    EXPECT_EQ(result.outcome.output, std::string("ERROR: Veltrane::dnaToCodons(): ") + c.place +
                                         "\nis not understood." + c.hint + "\n");
  }
}

// The number of sequences is checked before the length, since an empty alignment fails both. Two
// nucleotides give 2 / 3 = 0 codons, and the error is then the whole output, with no warning about
// leftover nucleotides before it.
TEST(DnaToCodons, RejectsEmptyAlignments) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "Veltrane::dnaToCodons(): n must be positive"},
      {{"AC", "GT"}, "Veltrane::dnaToCodons(): L must be positive"},
      {{"", ""}, "Veltrane::dnaToCodons(): L must be positive"}};
  for (const auto& c : cases) {
    Converted result = convert(c.first);
    EXPECT_TRUE(result.outcome.failed) << c.second;
    EXPECT_EQ(result.outcome.output, std::string("ERROR: ") + c.second + "\n");
  }
}

}  // namespace
