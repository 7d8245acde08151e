// Codon states: numbering, stop codons, texts and the conversion of an alignment.
#include "sequence/codons.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sequence/capture.h"

namespace {

DNA alignment(const std::vector<std::string>& sequences) {
  DNA dna;
  dna.n = static_cast<int>(sequences.size());
  dna.lseq = sequences.empty() ? 0 : static_cast<int>(sequences[0].size());
  dna.sequence = sequences;
  dna.label.assign(sequences.size(), "s");
  return dna;
}

struct Converted {
  Outcome outcome;
  int n = -1;
  int L = -1;
  std::vector<std::vector<int>> states;
};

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

struct NamedCodon {
  const char* text;
  int triplet;
  int state;
};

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

TEST(DnaToCodons, ConvertsCaseUracilAndDropsTrailingNucleotides) {
  Converted c = convert({"ATGtttgggU", "augTTTTGGa"});
  ASSERT_FALSE(c.outcome.failed) << c.outcome.output;
  EXPECT_EQ(c.outcome.output, "");
  EXPECT_EQ(c.n, 2);
  EXPECT_EQ(c.L, 3);
  EXPECT_EQ(c.states, (std::vector<std::vector<int>>{{32, 0, 60}, {32, 0, 12}}));
}

TEST(DnaToCodons, StopCodonsCountOnlyInFrame) {
  Converted outOfFrame = convert({"ATAAATGAC"});  // TAA and TGA span two codons
  ASSERT_FALSE(outOfFrame.outcome.failed) << outOfFrame.outcome.output;
  EXPECT_EQ(outOfFrame.states, (std::vector<std::vector<int>>{{31, 37, 54}}));  // ATA AAT GAC
  const std::pair<const char*, const char*> inFrame[] = {
      {"TTTtaa", "TAA/UAA"}, {"TAGTTT", "TAG/UAG"}, {"TTTUGA", "TGA/UGA"}};
  for (const auto& c : inFrame) {
    Converted result = convert({"TTTTTT", c.first});
    EXPECT_TRUE(result.outcome.failed) << c.first;
    EXPECT_EQ(result.outcome.output,
              std::string("ERROR: Veltrane::removeStopCodons(): found stop codon ") + c.second +
                  "\n");
  }
}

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
    std::string hint;
  } cases[] = {
      {{"TTTANA", "NAAAAA"}, "'ANA' found in sequence 1 position 2", hint},
      {{"TTTTTT", "TTTnaa"}, "'NAA' found in sequence 2 position 2", hint},
      {{"aan---"}, "'AAN' found in sequence 1 position 1", hint},
      {{"TTTr?x"}, "'R?X' found in sequence 1 position 2", hint},
      {{"TTTA A"}, "'A A' found in sequence 1 position 2", ""},
      {{"TTTAC>"}, "'AC>' found in sequence 1 position 2", ""},
      {{"TTTNZA"}, "'NZA' found in sequence 1 position 2", ""}};
  for (const auto& c : cases) {
    Converted result = convert(c.sequences);
    EXPECT_TRUE(result.outcome.failed) << c.place;
    EXPECT_EQ(result.outcome.status, 13);
    EXPECT_EQ(result.outcome.output, std::string("ERROR: Veltrane::dnaToCodons(): ") + c.place +
                                         "\nis not understood." + c.hint + "\n");
  }
}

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
