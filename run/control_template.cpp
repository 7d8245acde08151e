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

namespace {

// Prefix of the fatal messages in readSizes(), so the user sees that the template, not a run,
// rejected the alignment.
const std::string kOrigin = "Veltrane::template(): ";

constexpr int kMaxOrders = 5;
// These four size the chain: 200 iterations per codon, at least 10000, rounded up to a whole
// thousand, and a thinning that leaves about 1000 trace rows.
constexpr int kMinIterations = 10000;
constexpr int kIterationsPerCodon = 200;
constexpr int kIterationStep = 1000;
constexpr int kTraceRows = 1000;
constexpr int kCodonsPerBlock = 3;  // prior mean block length: a third of the gene
constexpr int kMinBlock = 2;

// What the template needs to know of the alignment: n sequences, L whole codons, and whether a gap
// occurs within those codons.
struct Sizes {
  int n = 0;
  int L = 0;
  bool gaps = false;
};

// Each check guards the next step: the file must be readable as an alignment, then hold a record,
// then a whole codon. Past this point n and L are both at least 1, which the sizing in
// controlTemplate() relies on.
Sizes readSizes(const std::string& fasta) {
  const std::string problem = alignmentFileProblem(fasta);
  if (!problem.empty()) error(kOrigin + problem);
  const DNA dna = readAlignmentFile(fasta).dna;
  if (dna.n == 0)
    error(kOrigin + "the alignment " + fasta + " holds no FASTA record (no line begins with '>')");
  Sizes s;
  s.n = dna.n;
  // Integer division drops one or two trailing nucleotides: a length of 302 gives 100 codons.
  s.L = dna.lseq / 3;
  if (s.L == 0) error(kOrigin + "the alignment " + fasta + " holds no whole codon");
  for (const std::string& sequence : dna.sequence) {
    // Only gaps inside whole codons count: with 100 codons, positions 0 to 299. find() returns
    // npos, the largest size_t, when there is no '-', so the comparison is then false.
    if (sequence.find('-') < static_cast<std::size_t>(3 * s.L)) s.gaps = true;
  }
  return s;
}

// The file name without its folders and its last extension.
std::string stem(const std::string& path) {
  std::string name =
      path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  // A dot in first place is kept, so ".fasta" does not become empty, and only the last extension
  // goes: "data/genes.v2.fasta" gives "genes.v2".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "veltrane" : name;
}

// Builds the control file in out_ from top to bottom and remembers in written_ each option already
// shown, set or commented. That record lets rest() complete the file without repeating a label.
// The registry is held by reference and must outlive the writer.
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
    // The heading waits for the first option still missing, so it does not appear above an empty
    // list.
    bool first = true;
    for (const OptionTarget& t : registry_.entries()) {
      // Keys in written_ are lower case, so the registered name has to be lowered before the
      // lookup.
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
  // Besides finding the label, this marks the option as written, which is why set() and unset()
  // both go through it. Lookup ignores letter case and the registered spelling is printed; a key
  // the registry does not know is printed as given.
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
  // Fills the registry that the writer looks labels and defaults up in, so it comes before any
  // option is written.
  registerOptions(control, arguments, defaults);
  Writer w(control.registry());

  const bool blocks = s.L >= 3;
  // Adding half the divisor before dividing rounds to the nearest codon: 100 codons give 101 / 3 =
  // 33, 101 give 34. Three codons would give 1, which the lower limit raises to 2.
  const int block = std::max(kMinBlock, (s.L + kCodonsPerBlock / 2) / kCodonsPerBlock);
  // Small alignments get one ordering per sequence at most: three sequences give 3, not 5.
  const int norders = std::min(kMaxOrders, s.n);
  int niter = std::max(kMinIterations, kIterationsPerCodon * s.L);
  // Rounds up to the next thousand: 77 codons ask for 15400 iterations and get 16000, which makes
  // thinning 16 and tune 3200.
  niter = (niter + kIterationStep - 1) / kIterationStep * kIterationStep;
  const int thinning = std::max(1, niter / kTraceRows);
  const std::string name = stem(fasta);

  // The version is joined to its neighbours as adjacent string literals, so VELTRANE_VERSION has
  // to be a literal macro, not a variable.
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
  w.comment("Codon frequencies (61 values, TCAG order without stops) and the indel frequency:");
  w.comment("estimated from the alignment when not given.");
  w.unset("pi");
  w.unset("piindel");
  w.blank();
  // Both branches mention the same four options, so whichever is taken, rest() has none of them
  // left to list. For one or two codons the block lengths are shown only as commented defaults.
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
  // The list comes from the priors code itself, so a prior added there appears here without an
  // edit.
  w.comment("Known priors: " + knownPriorNames());
  w.comment("mutation rate");
  w.set("muPrior", "inverse");
  w.set("muParam", "0.001, 10");
  w.comment("transition/transversion ratio");
  w.set("kappaPrior", "inverse");
  w.set("kappaParam", "0.1, 100");
  w.comment("dN/dS of each block");
  w.set("omegaPrior", "inverse");
  // The bounds are reciprocal, 1/100 and 100, so under the inverse prior omega below 1 and above 1
  // are equally likely beforehand.
  w.set("omegaParam", "0.01, 100");
  w.comment("recombination rate of each block");
  w.set("rhoPrior", "inverse");
  w.set("rhoParam", "0.001, 100");
  if (s.gaps) {
    w.comment("insertion-deletion rate (the alignment has gaps)");
    w.set("indelPrior", "exponential");
    w.set("indelParam", "1");
  } else {
    w.comment("insertion-deletion rate: needed only when the alignment has gaps");
    // Showing the two options commented here also marks them as written, which keeps them beside
    // their explanation and out of the closing list.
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
  if (s.gaps) {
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
  w.comment("iterations are burn-in, so give veltrane-summary a --burnin of at least tune.");
  // A fifth of the chain: 10000 iterations give 2000 of tuning and leave 8000 for the summary.
  w.set("tune", std::to_string(niter / 5));
  w.blank();
  w.comment("Length of the chain; a fixed negative seed makes the run repeatable.");
  w.set("niter", std::to_string(niter));
  w.set("seed", "-1");
  w.blank();
  w.comment("Outputs: the tab-separated trace (one row every thinning iterations, the columns");
  w.comment("of fields) and the data file of every iteration (read by veltrane-summary).");
  // Built from the bare name, without the alignment's folder, so "data/genes.fasta" gives
  // "genes_trace.txt" in the directory the run starts from.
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
  // Must stay the last option call: one written after it would already have been listed here and
  // would appear twice.
  w.rest();
  return w.text();
}
