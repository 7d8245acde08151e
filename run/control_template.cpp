// A complete, commented control file for an alignment.
#include "run/control_template.h"

#include <algorithm>
#include <set>

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/option_help.h"
#include "config/priors.h"
#include "config/run_options.h"
#include "foundation/diagnostics.h"
#include "foundation/version.h"
#include "sequence/alignment_file.h"
#include "sequence/ambiguous_codons.h"
#include "sequence/codons.h"
#include "sequence/dna.h"

namespace {

const std::string kOrigin = "Veltrane::template(): ";

constexpr int kMaxOrders = 5;
constexpr int kMinIterations = 10000;
constexpr int kIterationsPerCodon = 200;
// The cap of a run that stops once its chains agree: ten times the length that was once the
// template's whole run.
constexpr int kCapFactor = 10;
constexpr int kIterationStep = 1000;
constexpr int kTraceRows = 1000;
constexpr int kCodonsPerBlock = 3;  // prior mean block length: a third of the gene
constexpr int kMinBlock = 2;

struct Sizes {
  int n = 0;
  int L = 0;
  bool gaps = false;
  // Gap codons at the ends of sequences, gaps elsewhere, and codons with ambiguity codes.
  int terminalGapCodons = 0;
  int terminalGapSequences = 0;
  bool internalGaps = false;
  int ambiguousCodons = 0;
  int ambiguousSequences = 0;
};

Sizes readSizes(const std::string& fasta) {
  const std::string problem = alignmentFileProblem(fasta);
  if (!problem.empty()) error(kOrigin + problem);
  const DNA dna = readAlignmentFile(fasta).dna;
  if (dna.n == 0)
    error(kOrigin + "the alignment " + fasta + " holds no FASTA record (no line begins with '>')");
  Sizes s;
  s.n = dna.n;
  s.L = dna.lseq / 3;
  if (s.L == 0) error(kOrigin + "the alignment " + fasta + " holds no whole codon");
  int gapCodons = 0;
  for (const std::string& sequence : dna.sequence) {
    if (sequence.find('-') < static_cast<std::size_t>(3 * s.L)) s.gaps = true;
    for (int k = 0; k < s.L; ++k) gapCodons += sequence.compare(3 * k, 3, "---") == 0;
  }
  // Read as a run with both readings as missing reads it: what they would change. An alignment
  // the run would refuse (a stop codon) still gets its template; the run then says why.
  CodonReading reading;
  reading.ambiguousAsMissing = true;
  reading.terminalGapsAsMissing = true;
  int n = 0;
  int L = 0;
  Matrix<int> haplotype;
  AmbiguousCodons ambiguous;
  MessageCapture quiet;
  quiet.begin();
  try {
    dnaToCodons(dna, reading, n, L, haplotype, ambiguous);
  } catch (const CapturedFatal&) {
    ambiguous = AmbiguousCodons();
  }
  quiet.end();
  s.terminalGapCodons = ambiguous.terminalCodons;
  s.terminalGapSequences = ambiguous.terminalSequences;
  s.internalGaps = gapCodons > ambiguous.terminalCodons;
  s.ambiguousCodons = ambiguous.ambiguousCodons;
  s.ambiguousSequences = ambiguous.ambiguousSequences;
  return s;
}

}  // namespace

std::string templateStem(const std::string& path) {
  std::string name =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "veltrane" : name;
}

namespace {

// "1 codon", "3 codons".
std::string counted(int count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

class Writer {
 public:
  explicit Writer(const OptionRegistry& registry) : registry_(registry) {}
  void comment(const std::string& text) { out_ += "# " + text + "\n"; }
  void blank() { out_ += "\n"; }
  // An option set to `value`.
  void set(const std::string& key, const std::string& value) {
    out_ += nameOf(key) + " = " + value + "\n";
  }
  // An option left at its default, shown commented.
  void unset(const std::string& key) {
    out_ += "# " + nameOf(key) + " = " + optionValueText(registry_.find(toLower(key))) + "\n";
  }
  // Every registered option not yet written, at its default.
  void rest() {
    bool first = true;
    for (const OptionTarget& t : registry_.entries()) {
      if (written_.count(toLower(t.name)) != 0) continue;
      if (first) {
        blank();
        comment("Further options, at their defaults.");
        first = false;
      }
      unset(t.name);
    }
  }
  const std::string& text() const { return out_; }

 private:
  std::string nameOf(const std::string& key) {
    const OptionTarget t = registry_.find(toLower(key));
    written_.insert(toLower(key));
    return t.name.empty() ? key : t.name;
  }
  const OptionRegistry& registry_;
  std::set<std::string> written_;
  std::string out_;
};

}  // namespace

std::string controlTemplate(const std::string& fasta) {
  const Sizes s = readSizes(fasta);
  RunOptions defaults;
  ControlWizard control;
  ArgumentWizard arguments;
  registerOptions(control, arguments, defaults);
  Writer w(control.registry());

  const bool blocks = s.L >= 3;
  const int block = std::max(kMinBlock, (s.L + kCodonsPerBlock / 2) / kCodonsPerBlock);
  const int norders = std::min(kMaxOrders, s.n);
  int length = std::max(kMinIterations, kIterationsPerCodon * s.L);
  length = (length + kIterationStep - 1) / kIterationStep * kIterationStep;
  const int tune = length / 5;
  const long long cap = static_cast<long long>(kCapFactor) * length;
  const int niter = static_cast<int>(std::min<long long>(cap, 2000000000LL));
  const int thinning = std::max(1, length / kTraceRows);
  const bool indels = s.terminalGapCodons > 0 ? s.internalGaps : s.gaps;
  const std::string name = templateStem(fasta);

  w.comment("Control file written by veltrane " VELTRANE_VERSION " --template for " + fasta + ":");
  w.comment(std::to_string(s.n) + (s.n == 1 ? " sequence x " : " sequences x ") +
            std::to_string(s.L) + (s.L == 1 ? " codon, " : " codons, ") +
            (s.gaps ? "with gaps." : "no gaps."));
  w.comment("Run it as it stands with: veltrane THIS_FILE");
  w.comment("Any option can be changed here or on the command line (-niter 50000, -seed=-7).");
  w.comment(
      "A line \"# label = value\" shows an option at its default: remove the \"#\" to set it.");
  w.comment("Comments stay on lines of their own: after a text value, the rest of the line is");
  w.comment("part of the value.");
  w.blank();
  w.comment(
      "The alignment: FASTA, in frame from its first nucleotide, no stop codons, '-' for gaps.");
  // A name with a blank at either end keeps it only between quotes.
  const bool quote =
      fasta.front() == ' ' || fasta.back() == ' ' || fasta.front() == '\t' || fasta.back() == '\t';
  w.set("FASTA", quote ? "\"" + fasta + "\"" : fasta);
  if (s.terminalGapCodons > 0) {
    w.comment(counted(s.terminalGapCodons, "gap codon") + " at the ends of " +
              counted(s.terminalGapSequences, "sequence") + ": most often sequences that start");
    w.comment("or end elsewhere, not insertions or deletions. Read as unknown codons, they cannot");
    w.comment("make a block of high omega out of ragged ends. \"indel\" reads them as indels.");
    w.set("terminalGaps", "missing");
  } else {
    w.unset("terminalGaps");
  }
  if (s.ambiguousCodons > 0) {
    w.comment(counted(s.ambiguousCodons, "codon") + " in " +
              counted(s.ambiguousSequences, "sequence") +
              " with ambiguity codes (N, ?, X, R, Y, ...): each is read as the");
    w.comment("set of sense codons it allows. \"error\" stops the run at the first one.");
    w.set("ambiguous", "missing");
  } else {
    w.unset("ambiguous");
  }
  w.comment("Codon frequencies (61 values, TCAG order without stops) and the indel frequency:");
  w.comment("estimated from the alignment when not given.");
  w.unset("pi");
  w.unset("piindel");
  w.blank();
  if (blocks) {
    w.comment(
        "omega (dN/dS) in blocks of codons whose boundaries are sampled; oblock is the prior");
    w.comment(
        "mean block length in codons. \"constant\": one omega; \"independent\": one per codon.");
    w.set("OMEGA_MODEL", "variable");
    w.set("oblock", std::to_string(block));
    w.comment("rho (recombination rate) the same way over the intervals between adjacent codons.");
    w.set("RHO_MODEL", "variable");
    w.set("rblock", std::to_string(block));
  } else {
    w.comment(
        "One omega (dN/dS) and one rho (recombination rate) for the whole alignment: it is too");
    w.comment(
        "short for blocks. \"variable\" (with oblock / rblock) and \"independent\" are the "
        "others.");
    w.set("OMEGA_MODEL", "constant");
    w.set("RHO_MODEL", "constant");
    w.unset("oblock");
    w.unset("rblock");
  }
  w.blank();
  w.comment("Priors: a name, then its parameters. \"inverse\" has density 1/x between two bounds,");
  w.comment("so every decade between them is equally likely a priori.");
  w.comment("Known priors: " + knownPriorNames());
  w.comment("mutation rate");
  w.set("muPrior", "inverse");
  w.set("muParam", "0.001, 10");
  w.comment("transition/transversion ratio");
  w.set("kappaPrior", "inverse");
  w.set("kappaParam", "0.1, 100");
  w.comment("dN/dS of each block");
  w.set("omegaPrior", "inverse");
  w.set("omegaParam", "0.01, 100");
  w.comment("recombination rate of each block");
  w.set("rhoPrior", "inverse");
  w.set("rhoParam", "0.001, 100");
  if (indels) {
    w.comment("insertion-deletion rate (the alignment has gaps)");
    w.set("indelPrior", "exponential");
    w.set("indelParam", "1");
  } else {
    w.comment("insertion-deletion rate: needed only when the alignment has gaps");
    w.unset("indelPrior");
    w.unset("indelParam");
  }
  w.comment("Starting values: drawn from the priors when not given.");
  for (const char* key : {"muStart", "kappaStart", "omegaStart", "rhoStart", "indelStart"})
    w.unset(key);
  w.blank();
  w.comment("Orderings of the sequences that the likelihood averages over (memory and time grow");
  w.comment("with their number); drawn at random when orders is not given.");
  w.set("norders", std::to_string(norders));
  w.unset("orders");
  w.blank();
  w.comment("Move probabilities (scaled to sum to 1; moves that cannot apply are set to 0).");
  for (const char* key : {"CHANGE_OBLOCK", "EXTEND_OBLOCK", "SPLITMERGE_OBLOCK", "CHANGE_MU",
                          "CHANGE_KAPPA", "CHANGE_RBLOCK", "EXTEND_RBLOCK", "SPLITMERGE_RBLOCK"}) {
    w.unset(key);
  }
  if (indels) {
    w.unset("CHANGE_INDEL");
  } else {
    w.comment("No gaps: the indel-rate move would only waste iterations.");
    w.set("CHANGE_INDEL", "0");
  }
  w.unset("CHANGE_ORDER");
  w.comment("The joint move scales mu by c and every omega by 1/c, along the ridge of mu x omega");
  w.comment("that the data pin; it mixes mu and thetaS many times faster than the mu move alone.");
  w.set("CHANGE_MU_OMEGA", "0.1");
  w.comment("Adapt each move's step during the first tune iterations, then keep it: those");
  w.comment("iterations are burn-in, which the stop rule and the summary leave out.");
  w.set("tune", std::to_string(tune));
  w.blank();
  w.comment("Four independent chains, side by side on the threads (0: every core), each from a");
  w.comment("seed of its own derived from seed; their outputs carry the chain number (_chain1).");
  w.set("chains", "4");
  w.set("threads", "0");
  w.comment("Stop every chain once they agree: checked every checkEvery iterations after the");
  w.comment("burn-in, R-hat of mu, kappa, thetaS, the indel rate, the block counts and the");
  w.comment("log-likelihood at most maxRhat, their ESS at least minESS, and every codon's");
  w.comment("P(omega > 1) in the chains at most maxSpread apart. niter is the cap: ten times");
  w.comment("the length most runs of this size need, so that only a chain that mixes badly");
  w.comment("reaches it, and the run then says how much longer it would need.");
  w.set("stop", "converged");
  for (const char* key : {"checkEvery", "burnin", "maxRhat", "minESS", "maxSpread"}) w.unset(key);
  w.set("niter", std::to_string(niter));
  w.comment("A fixed negative seed makes the run repeatable.");
  w.set("seed", "-1");
  w.comment("The fast likelihood: the same model in linear space with rescaling, several times");
  w.comment("faster than \"exact\", equal to it to rounding.");
  w.set("likelihood", "fast");
  w.blank();
  w.comment("Outputs: the tab-separated trace (one row every thinning iterations, the columns");
  w.comment("of fields) and the data file of every iteration (read by veltrane-summary).");
  w.set("outfile", name + "_trace.txt");
  w.set("thinning", std::to_string(thinning));
  w.unset("fields");
  w.set("datafile", name + "_data.txt");
  w.comment("true replaces existing output files; coutput shows the progress line.");
  w.set("overwrite", "false");
  w.set("coutput", "true");
  w.unset("binary");
  w.comment(
      "efficient = false recomputes the whole likelihood at every iteration (checking mode).");
  w.unset("efficient");
  w.unset("evaluate");
  w.rest();
  return w.text();
}
