// The real program on alignments with ambiguity codes, unknown nucleotides and ragged ends:
// the reports of codons it cannot read, the console counts, and ragged ends read as unknown
// codons giving the same likelihood as the same ends written as NNN.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run/e2e_support.h"

namespace {

// The fatal cases compare the whole console output for equality, so every expected report is put
// after this line, newline included.
const std::string kSeedLine = "Setting seed for random number generator to -3\n";
// Starts with a space and has no newline because it continues the line "is not understood."; each
// case that uses it adds the newline itself. It belongs only to reports made while ambiguous =
// missing is not set.
const std::string kHint =
    " With ambiguous = missing, codons holding ambiguity codes, N, ? or X are read as missing "
    "data.";

// The control text is handed to validControl along with the rest of the run's settings, and the
// report is everything the program prints after the seed line.
struct FatalCase {
  const char* name;
  const char* alignment;
  std::string control;
  std::string report;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of FatalCase. A failing case is then shown by its name instead of by its raw bytes.
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class AmbiguousInputFatal : public ::testing::TestWithParam<FatalCase> {};

// Output is matched exactly, so a case also fails when the program prints anything more than its
// report, before or after the error.
TEST_P(AmbiguousInputFatal, ReportsAndEndsWithStatus13) {
  const FatalCase& c = GetParam();
  ScratchDir dir;
  dir.write("aln.fasta", c.alignment);
  dir.write("run.ini", validControl(c.control));
  const CommandResult r = dir.run("run.ini");
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output, kSeedLine + c.report);
}

// Sequences and codon positions in the reports count from 1: in ATG AAA CCY GGG the unreadable
// codon is at position 3. TAR resolves to TAA and TAG, both stop codons, so it stays fatal even
// with ambiguous = missing. In the last case the outer gap codons of a and c are counted as 2,
// while the inner one of b still calls for an indel prior. The lambda turns each name into part of
// a test name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, AmbiguousInputFatal,
    ::testing::Values(
        FatalCase{"NWithoutTheOption", ">a\nATGAAACCCGGG\n>b\nATGANACCCGGA\n>c\nATGAAACCTGGG\n", "",
                  "ERROR: Veltrane::dnaToCodons(): 'ANA' found in sequence 2 position 2\n"
                  "is not understood." +
                      kHint + "\n"},
        FatalCase{"IupacCodeGivenAsError", ">a\nATGAAACCCGGG\n>b\nATGAAACCCGGA\n>c\nATGAAACCYGGG\n",
                  "ambiguous = ERROR\n",
                  "ERROR: Veltrane::dnaToCodons(): 'CCY' found in sequence 3 position 3\n"
                  "is not understood." +
                      kHint + "\n"},
        FatalCase{"OnlyStopCodons", ">a\nATGAAACCCGGG\n>b\nATGAAACCCTAR\n>c\nATGAAACCTGGG\n",
                  "ambiguous = missing\n",
                  "ERROR: Veltrane::dnaToCodons(): 'TAR' found in sequence 2 position 4\n"
                  "can only be a stop codon.\n"},
        FatalCase{"NoNucleotideCode", ">a\nATGAAACCCGGG\n>b\nATGAAACCCGGA\n>c\nATGAAJCCTGGG\n",
                  "ambiguous = missing\n",
                  "ERROR: Veltrane::dnaToCodons(): 'AAJ' found in sequence 3 position 2\n"
                  "is not understood.\n"},
        FatalCase{"AmbiguousValue", ">a\nATG\n>b\nATG\n>c\nATG\n", "ambiguous = skip\n",
                  "ERROR: Veltrane::initialize(): ambiguous must be error or missing\n"},
        FatalCase{"TerminalGapsValue", ">a\nATG\n>b\nATG\n>c\nATG\n", "terminalGaps = yes\n",
                  "ERROR: Veltrane::initialize(): terminalGaps must be indel or missing\n"},
        FatalCase{
            "InnerGapsStayIndels", ">a\n---AAACCCGGG\n>b\nATG---CCCGGA\n>c\nATGAAACCT---\n",
            "terminalGaps = missing\n",
            "Read as unknown codons: 2 gap codons at the ends of 2 of 3 sequences\n"
            "ERROR: Veltrane::initialize(): indels detected, so the indel rate needs a prior: set "
            "indelPrior and indelParam (for example indelPrior = exponential, indelParam = 1); if "
            "the gaps only pad the ends of sequences, terminalGaps = missing reads them as unknown "
            "codons\n"}),
    [](const ::testing::TestParamInfo<FatalCase>& p) { return std::string(p.param.name); });

// The 3 ambiguous codons are NNN in a, and AAR and CC? in c; the 2 gap codons are the first of a
// and the last of c. Sequence b adds to neither count, hence 2 of 3 sequences twice. The mixed
// capitals of the option values check that case does not matter.
TEST(AmbiguousInput, CountsWhatItReadsAsMissing) {
  ScratchDir dir;
  dir.write("aln.fasta", ">a\n---NNNCCCGGG\n>b\nATGAAACCCGGA\n>c\nATGAARCC?---\n");
  dir.write("run.ini", validControl("ambiguous = Missing\nterminalGaps = MISSING\n"));
  const CommandResult r = dir.run("run.ini");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(kSeedLine +
                          "Read as missing data: 3 ambiguous codons in 2 of 3 sequences\n"
                          "Read as unknown codons: 2 gap codons at the ends of 2 of 3 sequences\n"
                          "Estimating codon usage from data:\n"),
            std::string::npos)
      << r.output;
}

TEST(AmbiguousInput, WithoutAmbiguityCodesTheOptionsChangeNoNumber) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  dir.write("plain.ini", validControl("niter = 200\n"));
  // The second run gets an outfile of its own so that trace.txt still holds the first run's chain
  // when the two are compared.
  dir.write("missing.ini", validControl("niter = 200\nambiguous = missing\nterminalGaps = missing\n"
                                        "outfile = missing.txt\n"));
  const CommandResult plain = dir.run("plain.ini");
  const CommandResult missing = dir.run("missing.ini");
  ASSERT_EQ(plain.status, 0) << plain.output;
  ASSERT_EQ(missing.status, 0) << missing.output;
  EXPECT_EQ(dir.read("missing.txt"), dir.read("trace.txt"));
  // Header, starting state and 200 iterations make 202 lines, so the equality above is between
  // complete traces.
  EXPECT_EQ(lines(dir.read("trace.txt")).size(), 202u);
}

// A trace without its alpha column: the two likelihood modes assemble at different sites, so
// the difference of two log-likelihoods may differ in its last bits.
std::string withoutAlpha(const std::string& trace) {
  std::string out;
  for (const std::string& line : lines(trace)) {
    std::stringstream row(line);
    std::string cell;
    for (int c = 0; std::getline(row, cell, '\t'); ++c) {
      // Columns count from 0, so the ninth is dropped; the number must follow any change in the
      // column order of the trace. Every kept cell gets a tab after it, the last one too, which is
      // harmless because both traces are rewritten in the same way.
      if (c != 8) out += cell + "\t";
    }
    out += "\n";
  }
  return out;
}

TEST(AmbiguousInput, CheckingModeGivesTheSameChain) {
  // Every iteration recomputed from scratch must agree with the refresh of the stale sites.
  ScratchDir dir;
  // Five of the six sites hold a codon read as missing, in the forms of end gaps, NNN, two-way
  // codes and AAN; only the fourth (GGG, GGA) is fully known. Both kinds of site are therefore
  // refreshed during the chain.
  dir.write("aln.fasta",
            ">a\n---NNNCCCGGGAAATTT\n>b\nATGAARCCCGGAAAATTT\n>c\nATGAAACCYGGGAAN---\n"
            ">d\nATGAAGCCCGGANNNTTC\n");
  const std::string common =
      "niter = 300\nambiguous = missing\nterminalGaps = missing\norders = 0, 1, 2, 3\n";
  dir.write("efficient.ini", validControl(common));
  dir.write("checking.ini", validControl(common + "efficient = false\nevaluate = 3\n"
                                                  "outfile = checking.txt\n"));
  const CommandResult efficient = dir.run("efficient.ini");
  const CommandResult checking = dir.run("checking.ini");
  ASSERT_EQ(efficient.status, 0) << efficient.output;
  ASSERT_EQ(checking.status, 0) << checking.output;
  // Apart from alpha the columns are compared as text, so one different digit in any iteration
  // fails the test.
  EXPECT_EQ(withoutAlpha(dir.read("checking.txt")), withoutAlpha(dir.read("trace.txt")));
  EXPECT_EQ(lines(dir.read("trace.txt")).size(), 302u);
}

// The value of `key = value` in a data file, or "" when absent.
std::string value(const std::string& data, const std::string& key) {
  for (const std::string& line : lines(data)) {
    // The match is anchored at the start of the line and includes " = ", so the key pi does not
    // match a longer key that begins with pi. For "maxCodon = 61" the value starts at 8 + 3 = 11.
    // The first matching line wins.
    if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
  }
  return "";
}

// The starting state: the line after the '*' line.
std::string startingState(const std::string& data) {
  const std::vector<std::string> all = lines(data);
  // Testing i + 1 keeps the line after '*' within range and also copes with empty data, where
  // size() - 1 would wrap around. A '*' on the last line gives "".
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    if (all[i] == "*") return all[i + 1];
  }
  return "";
}

// The abalone lysin alignment with the gap codons at the ends of each sequence written NNN.
std::string lysinWithUnknownEnds(const std::string& fasta) {
  std::vector<std::string> labels;
  std::vector<std::string> sequences;
  for (const std::string& line : lines(fasta)) {
    if (!line.empty() && line[0] == '>') {
      labels.push_back(line);
      sequences.emplace_back();
    } else {
      // Sequence lines are joined, so a codon split across two lines is still seen whole. The
      // input must begin with a label line, since back() needs a sequence to exist.
      sequences.back() += line;
    }
  }
  std::string out;
  for (size_t i = 0; i < sequences.size(); ++i) {
    std::string& s = sequences[i];
    const size_t codons = s.size() / 3;
    // Stops at the first codon that is not all gaps, so inner gaps are left alone:
    // ------ATG---CCC--- becomes NNNNNNATG---CCCNNN. Replacing three letters by three keeps the
    // codon offsets valid.
    for (size_t j = 0; j < codons && s.compare(3 * j, 3, "---") == 0; ++j)
      s.replace(3 * j, 3, "NNN");
    // j is one past the codon under test, which lets the unsigned index count down to 0 without
    // wrapping. A sequence made only of gaps was already rewritten by the loop above, so this one
    // ends at once.
    for (size_t j = codons; j > 0 && s.compare(3 * (j - 1), 3, "---") == 0; --j) {
      s.replace(3 * (j - 1), 3, "NNN");
    }
    out += labels[i] + "\n" + s + "\n";
  }
  return out;
}

TEST(AmbiguousInput, RaggedEndsOfTheLysinAlignmentAreUnknownCodons) {
  ScratchDir dir;
  std::ifstream in(VT_SOURCE_DIR "/tests/golden/data/abalone_lysin.fasta", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // A file that could not be opened leaves the text empty, and the test stops here instead of
  // running on an empty alignment.
  ASSERT_FALSE(text.str().empty());
  dir.write("ragged.fasta", text.str());
  dir.write("unknown.fasta", lysinWithUnknownEnds(text.str()));
  // No indel prior: with the ends read as unknown codons the alignment has no indels left.
  const std::string control =
      "OMEGA_MODEL = variable\noblock = 20\nRHO_MODEL = variable\nrblock = 20\n"
      "muPrior = inverse\nmuParam = 0.001, 10\nkappaPrior = inverse\nkappaParam = 0.1, 100\n"
      "omegaPrior = gamma\nomegaParam = 2, 0.5\nrhoPrior = inverse\nrhoParam = 0.001, 10\n"
      "norders = 2\nniter = 0\nseed = -134\ncoutput = false\n";
  // Both runs share the control text, seed included, and differ only in how the ends are written
  // and which option reads them. With niter = 0 the starting state is what there is to compare.
  dir.write("ragged.ini",
            control + "FASTA = ragged.fasta\nterminalGaps = missing\ndatafile = ragged.txt\n");
  dir.write("unknown.ini",
            control + "FASTA = unknown.fasta\nambiguous = missing\ndatafile = unknown.txt\n");
  const CommandResult ragged = dir.run("ragged.ini");
  const CommandResult unknown = dir.run("unknown.ini");
  ASSERT_EQ(ragged.status, 0) << ragged.output;
  ASSERT_EQ(unknown.status, 0) << unknown.output;
  EXPECT_NE(ragged.output.find(
                "Read as unknown codons: 60 gap codons at the ends of 21 of 25 sequences\n"),
            std::string::npos)
      << ragged.output;
  // The same 60 codons in the same 21 sequences are counted here as ambiguous codons instead of
  // gap codons.
  EXPECT_NE(
      unknown.output.find("Read as missing data: 60 ambiguous codons in 21 of 25 sequences\n"),
      std::string::npos)
      << unknown.output;
  const std::string a = dir.read("ragged.txt");
  const std::string b = dir.read("unknown.txt");
  // 61 means sense codons only: a remaining indel would need a state beyond them.
  EXPECT_EQ(value(a, "maxCodon"), "61");
  EXPECT_EQ(value(b, "maxCodon"), "61");
  EXPECT_EQ(value(a, "pi"), value(b, "pi"));
  // startingState returns "" when it finds nothing, so this check keeps two missing states from
  // passing as equal.
  EXPECT_NE(startingState(a), "");
  EXPECT_EQ(startingState(a), startingState(b));
}

// The keys of a data file's header, in order, up to its '*' line (values left out: the timing
// keys differ from run to run).
std::vector<std::string> headerKeys(const std::string& data) {
  std::vector<std::string> keys;
  for (const std::string& line : lines(data)) {
    if (line == "*") break;
    // A line without " = " is kept whole, because find then returns npos and substr runs to the
    // end.
    keys.push_back(line.substr(0, line.find(" = ")));
  }
  return keys;
}

TEST(AmbiguousInput, TheDataFileRecordsTheOptionsAfterItsOtherKeys) {
  ScratchDir dir;
  dir.write("aln.fasta", ">a\n---NNNCCCGGG\n>b\nATGAAACCCGGA\n>c\nATGAARCC?---\n");
  // Here ambiguous = error is written out, yet the test expects only terminalGaps as a new key:
  // setting the default value leaves no record.
  const std::string ends =
      "ambiguous = error\nterminalGaps = missing\ndatafile = ends.txt\noverwrite = true\n";
  const std::string both =
      "ambiguous = missing\nterminalGaps = missing\ndatafile = both.txt\noverwrite = true\n";
  // This alignment has no codes and no gaps, so the run with ambiguous = error can finish, and
  // terminalGaps must be recorded although no end gap was read.
  dir.write("plain.fasta", ">a\nATGAAACCCGGG\n>b\nATGAAACCCGGA\n>c\nATGAAGCCTGGG\n");
  dir.write("plain.ini", validControl("datafile = plain.txt\n") + "FASTA = plain.fasta\n");
  dir.write("ends.ini", validControl(ends) + "FASTA = plain.fasta\n");
  dir.write("both.ini", validControl(both));
  for (const char* run : {"plain.ini", "ends.ini", "both.ini"}) {
    const CommandResult r = dir.run(run);
    ASSERT_EQ(r.status, 0) << run << "\n" << r.output;
  }
  std::vector<std::string> expected = headerKeys(dir.read("plain.txt"));
  // Fixes where the other keys end, so the option keys appended below are known to come after
  // compTime.
  ASSERT_EQ(expected.back(), "compTime");
  expected.push_back("terminalGaps");
  EXPECT_EQ(headerKeys(dir.read("ends.txt")), expected);
  // Inserting before the last element gives compTime, ambiguous, terminalGaps.
  expected.insert(expected.end() - 1, "ambiguous");
  EXPECT_EQ(headerKeys(dir.read("both.txt")), expected);
  EXPECT_EQ(value(dir.read("both.txt"), "ambiguous"), "missing");
  EXPECT_EQ(value(dir.read("both.txt"), "terminalGaps"), "missing");
}

// The tab-separated fields of a trace row.
std::vector<std::string> fieldsOf(const std::string& row) {
  std::vector<std::string> out;
  std::string::size_type from = 0;
  // Empty fields are kept, also at the end of the row, so that a field's index matches its header
  // column: "a", tab, tab, "b" gives three fields, and an empty row gives one.
  for (std::string::size_type tab; (tab = row.find('\t', from)) != std::string::npos;
       from = tab + 1) {
    out.push_back(row.substr(from, tab - from));
  }
  out.push_back(row.substr(from));
  return out;
}

// Codons read as missing data in the fast likelihood and on threads: the same bytes for every
// thread count, and the starting likelihood of the exact mode to 1e-9.
TEST(AmbiguousInput, FastModeAndThreadsReadMissingDataAsTheExactModeDoes) {
  ScratchDir dir;
  // The gap codon inside c is not at an end, so it stays an indel beside the missing codons; that
  // is why the settings below include an indel prior.
  dir.write("aln.fasta",
            ">a\n---NNNCCCGGGTTTAAAGGGCCC\n>b\nATGAAACCCGGATTYAAAGGGCCC\n"
            ">c\nATGAARCC?---TTTAARGGGCC-\n>d\nATGAAACCCGGGTTTAAAGGGCCT\n"
            ">e\nATGANACCCGGGTTTAAAGGGCC?\n");
  const std::string common =
      "ambiguous = missing\nterminalGaps = missing\nindelPrior = exponential\n"
      "indelParam = 1\nnorders = 2\norders = 0, 1, 2, 3, 4, 4, 3, 2, 1, 0\nniter = 300\n"
      "thinning = 10\noverwrite = true\n";
  std::vector<std::string> traces;
  for (const char* threads : {"1", "3"}) {
    dir.write("run.ini", validControl(common + "likelihood = fast\nthreads = " + threads + "\n"));
    const CommandResult r = dir.run("run.ini");
    ASSERT_EQ(r.status, 0) << r.output;
    // Read inside the loop because the next run overwrites the same trace.txt.
    traces.push_back(dir.read("trace.txt"));
  }
  // Compared through EXPECT_TRUE so that a failure prints this message and not both traces in
  // full.
  EXPECT_TRUE(traces[0] == traces[1]) << "the fast traces differ between 1 and 3 threads";
  dir.write("run.ini", validControl(common + "threads = 2\n"));
  const CommandResult exact = dir.run("run.ini");
  ASSERT_EQ(exact.status, 0) << exact.output;
  // Row 2 is the starting state: the same state in both modes.
  const auto startLikelihood = [](const std::string& trace) {
    // The column is found by its header name, and at() throws on a trace that is too short instead
    // of reading past its end.
    const std::vector<std::string> rows = lines(trace);
    const std::vector<std::string> header = fieldsOf(rows.at(0));
    const std::vector<std::string> start = fieldsOf(rows.at(1));
    for (size_t c = 0; c < header.size(); ++c) {
      if (header[c] == "likelihood") return std::stod(start.at(c));
    }
    // ADD_FAILURE is used because the fatal assertions return without a value, which a lambda
    // returning double cannot do.
    ADD_FAILURE() << "no likelihood column";
    return 0.0;
  };
  // Only the starting state is compared between the modes, within an absolute 1e-9, since they may
  // round differently; byte equality is asked only of the two fast runs.
  EXPECT_NEAR(startLikelihood(traces[0]), startLikelihood(dir.read("trace.txt")), 1e-9);
}

}  // namespace
