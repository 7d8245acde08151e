// `veltrane ALIGNMENT`: the control file of the template is written and run, and the console
// ends with the answer; the template's defaults follow the data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"

namespace {

TEST(OneCommand, AnAlignmentAloneWritesItsTemplateRunsItAndEndsWithTheAnswer) {
  ScratchDir dir;
  dir.write("aln.fasta", smallAlignment());
  const CommandResult r = dir.run("aln.fasta");
  ASSERT_EQ(r.status, 0) << r.output;
  const CommandResult t = dir.run("--template aln.fasta");
  ASSERT_EQ(t.status, 0);
  EXPECT_TRUE(dir.read("aln.ini") == t.output) << "the file differs from --template's";
  EXPECT_EQ(r.output.rfind("Wrote aln.ini, the control file of aln.fasta from the template; "
                           "running it (run it again with veltrane aln.ini)\n",
                           0),
            0u)
      << r.output;

  // The last lines: the codons called, the codons not to trust yet, the verdict.
  const std::vector<std::string> console = lines(r.output);
  ASSERT_GE(console.size(), 3u);
  const std::size_t n = console.size();
  EXPECT_EQ(console[n - 3], "Called (Bayes factor >= 10 and P(omega > 1) >= 0.95): none");
  EXPECT_EQ(console[n - 2].rfind("Not to trust yet: ", 0), 0u) << console[n - 2];
  EXPECT_EQ(console[n - 1].rfind("Verdict: converged after ", 0), 0u) << console[n - 1];

  for (int c = 1; c <= 4; ++c) {
    EXPECT_TRUE(dir.exists("aln_trace_chain" + std::to_string(c) + ".txt")) << c;
    EXPECT_TRUE(dir.exists("aln_data_chain" + std::to_string(c) + ".txt")) << c;
  }
  const nlohmann::json doc = nlohmann::json::parse(dir.read("aln_summary.json"));
  EXPECT_EQ(doc["format"], "veltrane summary 1");
  EXPECT_EQ(doc["settings"]["chains"], 4);
  EXPECT_EQ(doc["settings"]["burnin"], nlohmann::json({2000, 2000, 2000, 2000}));
  EXPECT_EQ(doc["verdict"]["converged"], true);
  EXPECT_EQ(doc["verdict"]["text"], console[n - 1]);
  EXPECT_EQ(doc["codons"].size(), 4u);
  const std::string html = dir.read("aln_report.html");
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("Verdict: converged after "), std::string::npos);

  // Again: the file is the template's, so it is run as it stands (and refuses to replace the
  // outputs of the first run); another file of that name is not replaced.
  const CommandResult again = dir.run("aln.fasta");
  EXPECT_EQ(again.status, 13);
  EXPECT_EQ(again.output.rfind("Running aln.ini, the control file of aln.fasta written earlier "
                               "by the template\n",
                               0),
            0u)
      << again.output;
  dir.write("aln.ini", "# mine\n");
  const CommandResult other = dir.run("aln.fasta");
  EXPECT_EQ(other.status, 13);
  EXPECT_EQ(other.output,
            "ERROR: Veltrane::template(): aln.ini exists and is not the control file the "
            "template writes for aln.fasta: run it with veltrane aln.ini, or move it away\n");
  EXPECT_EQ(dir.read("aln.ini"), "# mine\n");
}

// Ragged ends become unknown codons and ambiguity codes their sets, each with its count; the
// indel rate is sampled only where gaps remain.
TEST(OneCommand, TheTemplateReadsRaggedEndsAndAmbiguityCodesAsMissing) {
  const struct {
    const char* name;
    const char* alignment;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"clean",
       ">a\nATGAAACCCGGG\n>b\nATGAAGCCCGGA\n>c\nATGAAACCTGGG\n",
       {"# terminalGaps = ", "# ambiguous = ", "\nCHANGE_INDEL = 0\n"},
       {"\nterminalGaps = missing\n", "\nambiguous = missing\n", "\nindelPrior = "}},
      {"ragged ends only",
       ">a\n---AAACCCGGG\n>b\nATGAAGCCC---\n>c\n------CCTGGG\n",
       {"# 4 gap codons at the ends of 3 sequences: ", "\nterminalGaps = missing\n",
        "\nCHANGE_INDEL = 0\n"},
       {"\nindelPrior = "}},
      {"ragged ends and an inner gap",
       ">a\n---AAACCCGGG\n>b\nATG---CCCGGA\n>c\nATGAAACCTGGG\n",
       {"# 1 gap codon at the ends of 1 sequence: ", "\nterminalGaps = missing\n",
        "\nindelPrior = exponential\n"},
       {"\nCHANGE_INDEL = 0\n"}},
      {"ambiguity codes",
       ">a\nATGNAACCCGGG\n>b\nATGAAGCCRGGA\n>c\nATGAAACCTGGN\n",
       {"# 3 codons in 3 sequences with ambiguity codes", "\nambiguous = missing\n"},
       {"\nterminalGaps = missing\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("aln.fasta", c.alignment);
    const CommandResult t = dir.run("--template aln.fasta");
    ASSERT_EQ(t.status, 0) << t.output;
    for (const std::string& s : c.present) EXPECT_NE(t.output.find(s), std::string::npos) << s;
    for (const std::string& s : c.absent) EXPECT_EQ(t.output.find(s), std::string::npos) << s;
    // The file runs as it stands, its counts on the console.
    dir.write("run.ini", t.output);
    const CommandResult r = dir.run("run.ini -niter 10 -threads 1 -coutput false");
    EXPECT_EQ(r.status, 0) << r.output;
  }
}

// A PHYLIP alignment alone is run the same way: its content, not its name, tells it.
TEST(OneCommand, APhylipAlignmentAloneWritesItsTemplate) {
  ScratchDir dir;
  std::string phylip;
  int n = 0;
  std::size_t length = 0;
  std::string name;
  for (const std::string& line : lines(smallAlignment())) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      name = line.substr(1);
      ++n;
    } else {
      phylip += name + " " + line + "\n";
      length = line.size();
    }
  }
  dir.write("aln.phy", std::to_string(n) + " " + std::to_string(length) + "\n" + phylip);
  // An output of the run in the way: the template is written, then the run stops at once.
  dir.write("aln_trace_chain1.txt", "earlier\n");
  const CommandResult r = dir.run("aln.phy");
  EXPECT_EQ(r.status, 13) << r.output;
  EXPECT_EQ(r.output.rfind("Wrote aln.ini, the control file of aln.phy from the template; ", 0), 0u)
      << r.output;
  const CommandResult t = dir.run("--template aln.phy");
  ASSERT_EQ(t.status, 0) << t.output;
  EXPECT_TRUE(dir.read("aln.ini") == t.output) << "the file differs from --template's";
  EXPECT_EQ(dir.read("aln_trace_chain1.txt"), "earlier\n");
}

}  // namespace
