// The option table of a run: defaults and registration with both readers.
#include "config/run_options.h"

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/option_types.h"

// Sets the default move weights of a run and ties every option key to the member of RunOptions
// that receives its value. The constructor must run first, because registration only passes on
// addresses: a key the user leaves out keeps whatever the constructor or the member's initialiser
// put there. registerOptions sends each key through one Registrar, which gives both readers, and
// the optional help list, the same key, type code and destination. The ranges in the table are
// help text, and no value is checked here.
RunOptions::RunOptions() {
  // The array has no initialiser in the class, so without this loop the slots that get no default
  // below would hold indeterminate values.
  for (double& p : prMOVE) p = 0.0;
  // The defaults add up to 1: 0.4 for the three omega block moves, 0.4 for the three rho block
  // moves, and 1/15 each, 0.2 together, for mu, kappa and the indel rate. Raising one default
  // means lowering another if the sum is to stay 1.
  prMOVE[CHANGE_OBLOCK] = kDefaultChangeOblock;
  prMOVE[EXTEND_OBLOCK] = kDefaultExtendOblock;
  prMOVE[SPLIT_OBLOCK] = kDefaultSplitMergeOblock;
  prMOVE[CHANGE_MU] = kDefaultChangeMu;
  prMOVE[CHANGE_KAPPA] = kDefaultChangeKappa;
  prMOVE[CHANGE_RBLOCK] = kDefaultChangeRblock;
  prMOVE[EXTEND_RBLOCK] = kDefaultExtendRblock;
  prMOVE[SPLIT_RBLOCK] = kDefaultSplitMergeRblock;
  prMOVE[CHANGE_INDEL] = kDefaultChangeIndel;
  // A zero weight leaves this move out unless the user asks for it; the two joint moves below
  // start at zero as well.
  prMOVE[CHANGE_ORDER] = kDefaultChangeOrder;
  // The keys of the two joint moves are registered further down with text members, not with these
  // slots, so reading the options does not change what is set here.
  prMOVE[CHANGE_MU_OMEGA] = kDefaultChangeMuOmega;
  prMOVE[CHANGE_MU_OMEGA_TAPERED] = kDefaultChangeMuOmegaTapered;
}

namespace {

// Binds the two readers and the optional list once, so that a table line names only the option.
// Both readers are held by reference and must outlive the object; it is an aggregate, so the order
// of its members is the order of the braces that build it.
struct Registrar {
  ControlWizard& control;
  ArgumentWizard& arguments;
  std::vector<OptionEntry>* entries = nullptr;
  // The type code and the pointer must agree, as TP_INT with an int and TP_VEC_DOUBLE with a
  // vector of double: the code travels as a plain int, so the compiler does not compare the two.
  // An option given without a doc gets an empty one in the Run group.
  void operator()(const char* key, int type, OptionDestination destination,
                  const OptionDoc& doc = OptionDoc()) {
    control.add_label(key, type, destination);
    arguments.add_label(key, type, destination);
    // The entry takes copies of the key and of the doc's pointers. The doc itself is a temporary
    // of the call, but its texts are string literals, which last as long as the program.
    if (entries != nullptr) entries->push_back({key, type, destination, doc});
  }
};

}  // namespace

// The destinations are addresses inside o, and the entries keep them. So o has to stay alive and
// at the same address while they are in use; a copy of o would not receive values written through
// them. Pass null for entries when no help list is wanted.
void registerOptions(ControlWizard& control, ArgumentWizard& arguments, RunOptions& o,
                     std::vector<OptionEntry>* entries) {
  Registrar add{control, arguments, entries};
  // The braces fill OptionDoc by position: group, type, values, meaning, more. A line that stops
  // after the meaning leaves the further help empty, and neighbouring string literals join into
  // one text, so each piece needs its own trailing space.
  add("FASTA", TP_STRING, &o.hapfile,
      {OptionGroup::Input, "file name", "a FASTA, PHYLIP or NEXUS file",
       "the alignment of protein-coding DNA (required)",
       "Read by its content: NEXUS when it begins with #NEXUS, PHYLIP (sequential or interleaved, "
       "names up to the first blank) when its first line holds the two counts, FASTA otherwise. "
       "Codons are read in frame from the first nucleotide; '-' is a gap."});
  // There are 61 numbers because the 64 codons lose the three stop codons. The vector starts
  // empty, and empty is what marks the frequencies as to be estimated.
  add("pi", TP_VEC_DOUBLE, &o.pi,
      {OptionGroup::Input, "numbers", "61 frequencies in TCAG order without stop codons",
       "codon usage (default: estimated from the alignment)",
       "Rescaled with a warning when they do not sum to 1 within 0.001."});
  // The member starts at the unset marker rather than 0, so a frequency of 0 can be told from an
  // option that was not given.
  add("piindel", TP_DOUBLE, &o.piindel,
      {OptionGroup::Input, "number", "between 0 and 1",
       "frequency of the indel state (default: estimated; used only with gaps)"});
  add("norders", TP_INT, &o.norders,
      {OptionGroup::Model, "whole number", "1 or more",
       "orderings of the sequences the likelihood averages over (required)",
       "The template sets the smaller of 5 and the number of sequences."});
  // One flat list holds all the orderings. With norders = 2 and three sequences it has six
  // numbers: 0 1 2 2 0 1 means the order 0, 1, 2 and then 2, 0, 1.
  add("orders", TP_VEC_INT, &o.orders,
      {OptionGroup::Model, "whole numbers", "norders x n sequence numbers, 0-based",
       "the orderings, one after another (default: drawn at random)"});
  add("seed", TP_INT, &o.seed,
      {OptionGroup::Run, "whole number", "negative, or 0 (as -1)",
       "seed of the random number generator (default: from the clock)",
       "The same seed and options repeat a run exactly; a seed drawn from the clock is printed so "
       "that the run can be repeated."});
  add("muPrior", TP_STRING, &o.muPrior,
      {OptionGroup::Priors, "prior name",
       "fixed, uniform, improper_uniform, exponential, gamma, exponential_ratio, inverse, "
       "improper_inverse, log_normal",
       "prior of mu, the mutation rate",
       "Its parameters go in muParam; inverse (density 1/x between two bounds) gives every decade "
       "equal weight."});
  add("kappaPrior", TP_STRING, &o.kappaPrior,
      {OptionGroup::Priors, "prior name", "as muPrior",
       "prior of kappa, the transition/transversion ratio"});
  // The ten numbers of a mixture are four for the class below 1, four for the class above 1, and
  // aw and bw for the weight. The help of omegaParam states the same count, so the two texts must
  // change together.
  add("omegaPrior", TP_STRING, &o.omegaPrior,
      {OptionGroup::Priors, "prior name", "as muPrior, or hierarchical, or mixture",
       "prior of omega (dN/dS) of each block",
       "hierarchical: log omega is Normal(m, s^2) with m and s learned (omegaParam = m0, v0, a0, "
       "b0). mixture: log omega from a class below 1 or a class above 1, each Normal(m, s^2), "
       "with the weight w of the class above 1 learned too (omegaParam = m0, v0, a0, b0 of the "
       "class below, the same of the class above, aw, bw)."});
  add("rhoPrior", TP_STRING, &o.rhoPrior,
      {OptionGroup::Priors, "prior name", "as muPrior, or hierarchical",
       "prior of rho, the recombination rate of each block",
       "hierarchical: log rho is Normal(m, s^2) with m and s learned (rhoParam = m0, v0, a0, "
       "b0)."});
  add("indelPrior", TP_STRING, &o.indelPrior,
      {OptionGroup::Priors, "prior name", "as muPrior",
       "prior of the indel rate (required when the alignment has gaps)"});
  // The numbers carry no names, so their meaning rests on their position and on the prior chosen:
  // 2, 0.5 is shape and scale for gamma, but mean and standard deviation of ln x for log_normal.
  add("muParam", TP_VEC_DOUBLE, &o.muParam,
      {OptionGroup::Priors, "numbers",
       "uniform, inverse: lower, upper; exponential: rate; gamma: shape, scale; log_normal: mean, "
       "sd of ln x; fixed: the value",
       "parameters of muPrior"});
  add("kappaParam", TP_VEC_DOUBLE, &o.kappaParam,
      {OptionGroup::Priors, "numbers", "as muParam", "parameters of kappaPrior"});
  add("omegaParam", TP_VEC_DOUBLE, &o.omegaParam,
      {OptionGroup::Priors, "numbers",
       "as muParam (fixed: 1 or L values; hierarchical: m0, v0, a0, b0; mixture: ten numbers)",
       "parameters of omegaPrior"});
  // Rho belongs to the intervals between adjacent codons, hence one value fewer than for omega:
  // 300 codons have 299 intervals.
  add("rhoParam", TP_VEC_DOUBLE, &o.rhoParam,
      {OptionGroup::Priors, "numbers",
       "as muParam (fixed: 1 or L - 1 values; hierarchical: m0, v0, a0, b0)",
       "parameters of rhoPrior"});
  add("indelParam", TP_VEC_DOUBLE, &o.indelParam,
      {OptionGroup::Priors, "numbers", "as muParam", "parameters of indelPrior"});
  add("muStart", TP_DOUBLE, &o.muStart,
      {OptionGroup::Start, "number", "positive", "starting mu (default: drawn from the prior)"});
  add("kappaStart", TP_DOUBLE, &o.kappaStart,
      {OptionGroup::Start, "number", "positive", "starting kappa (default: drawn from the prior)"});
  // A vector, because the independent model may give one value per codon. A single value is
  // expanded to the full length later, when the options are processed.
  add("omegaStart", TP_VEC_DOUBLE, &o.omegaStart,
      {OptionGroup::Start, "numbers", "1 value, or one per codon (independent model)",
       "starting omega (default: drawn from the prior)"});
  add("rhoStart", TP_VEC_DOUBLE, &o.rhoStart,
      {OptionGroup::Start, "numbers", "positive: 1 value, or one per interval (independent model)",
       "starting rho (default: drawn from the prior)"});
  add("indelStart", TP_DOUBLE, &o.indelStart,
      {OptionGroup::Start, "number", "positive",
       "starting indel rate (default: drawn from the prior)"});
  // The length is the inverse of the block-start probability: oblock = 10 means that a block
  // starts with probability 0.1. With oblockPrior that probability is learned instead, and this
  // option is left out.
  add("oblock", TP_DOUBLE, &o.oblock,
      {OptionGroup::Model, "number", "1 or more",
       "prior mean length of an omega block, in codons (required with OMEGA_MODEL = variable)"});
  add("rblock", TP_DOUBLE, &o.rblock,
      {OptionGroup::Model, "number", "1 or more",
       "prior mean length of a rho block, in intervals (required with RHO_MODEL = variable)"});
  // By the template's rule 300 codons give 60 000 iterations, while 40 codons would give 8 000 and
  // are raised to 10 000.
  add("niter", TP_INT, &o.niter,
      {OptionGroup::Run, "whole number", "0 or more", "iterations of the chain (required)",
       "The template sets 200 per codon, at least 10 000."});
  add("OMEGA_MODEL", TP_STRING, &o.omegaModel,
      {OptionGroup::Model, "keyword", "constant, variable, independent",
       "how omega varies along the gene (required)",
       "constant: one omega for the gene; variable: blocks of codons sharing one omega, their "
       "boundaries sampled; independent: one omega per codon."});
  add("RHO_MODEL", TP_STRING, &o.rhoModel,
      {OptionGroup::Model, "keyword", "constant, variable, independent",
       "how rho varies along the gene (required)",
       "As OMEGA_MODEL, over the intervals between adjacent codons."});
  add("binary", TP_STRING, &o.binary,
      {OptionGroup::Run, "true/false", "false (true is not available)",
       "binary output (not available)"});
  // The keys of this group with type TP_DOUBLE write straight into the slot of their move, over
  // the constructor's default. The index must therefore be the same move type that the constructor
  // uses.
  add("CHANGE_OBLOCK", TP_DOUBLE, &o.prMOVE[CHANGE_OBLOCK],
      {OptionGroup::Moves, "number", "0 or more",
       "probability of changing an omega block's value"});
  add("EXTEND_OBLOCK", TP_DOUBLE, &o.prMOVE[EXTEND_OBLOCK],
      {OptionGroup::Moves, "number", "0 or more", "probability of moving an omega block boundary"});
  // The key and the index differ in name: SPLITMERGE_OBLOCK fills the slot SPLIT_OBLOCK, one
  // probability for splits and merges together.
  add("SPLITMERGE_OBLOCK", TP_DOUBLE, &o.prMOVE[SPLIT_OBLOCK],
      {OptionGroup::Moves, "number", "0 or more",
       "probability of splitting or merging omega blocks"});
  add("CHANGE_MU", TP_DOUBLE, &o.prMOVE[CHANGE_MU],
      {OptionGroup::Moves, "number", "0 or more", "probability of changing mu"});
  add("CHANGE_KAPPA", TP_DOUBLE, &o.prMOVE[CHANGE_KAPPA],
      {OptionGroup::Moves, "number", "0 or more", "probability of changing kappa"});
  add("CHANGE_RBLOCK", TP_DOUBLE, &o.prMOVE[CHANGE_RBLOCK],
      {OptionGroup::Moves, "number", "0 or more", "probability of changing a rho block's value"});
  add("EXTEND_RBLOCK", TP_DOUBLE, &o.prMOVE[EXTEND_RBLOCK],
      {OptionGroup::Moves, "number", "0 or more", "probability of moving a rho block boundary"});
  add("SPLITMERGE_RBLOCK", TP_DOUBLE, &o.prMOVE[SPLIT_RBLOCK],
      {OptionGroup::Moves, "number", "0 or more",
       "probability of splitting or merging rho blocks"});
  add("CHANGE_INDEL", TP_DOUBLE, &o.prMOVE[CHANGE_INDEL],
      {OptionGroup::Moves, "number", "0 or more",
       "probability of changing the indel rate (0 for an alignment without gaps)"});
  // The scaling means that only the ratios of the weights count. If the weights left over are 0.1,
  // 0.1 and 0.2, the moves are chosen with probabilities 0.25, 0.25 and 0.5.
  add("CHANGE_ORDER", TP_DOUBLE, &o.prMOVE[CHANGE_ORDER],
      {OptionGroup::Moves, "number", "0 or more",
       "probability of exchanging two positions in every ordering",
       "Move probabilities that cannot apply (constant or independent models, fixed priors) are "
       "set to 0, and the rest are scaled to sum to 1."});
  add("datafile", TP_STRING, &o.datafile,
      {OptionGroup::Run, "file name", "a new file (or overwrite = true)",
       "data file: every iteration's move, read by veltrane-summary",
       "At least one of outfile and datafile is needed."});
  add("outfile", TP_STRING, &o.outfile,
      {OptionGroup::Run, "file name", "a new file (or overwrite = true)",
       "trace: one tab-separated row every thinning iterations"});
  // The upper limit grows with the gene: for L = 100 codons the codes run from -1 to 408. An empty
  // list means all columns.
  add("fields", TP_VEC_INT, &o.fields,
      {OptionGroup::Run, "whole numbers", "column codes from -1 (thetaS) to 4L + 8",
       "trace columns to write (default: all)"});
  add("thinning", TP_INT, &o.thinning,
      {OptionGroup::Run, "whole number", "1 or more",
       "iterations between trace rows (required with outfile)"});
  add("efficient", TP_STRING, &o.efficient,
      {OptionGroup::Speed, "true/false", "true, false",
       "false recomputes the whole likelihood at every iteration (a check)"});
  // The default is the plain value 0 and not the unset marker, so a given 0 looks the same as no
  // option.
  add("evaluate", TP_INT, &o.evaluate,
      {OptionGroup::Speed, "whole number", "a codon site",
       "site at which the checking mode assembles the likelihood"});
  add("coutput", TP_STRING, &o.coutput,
      {OptionGroup::Run, "true/false", "true, false", "progress line on the console"});
  add("overwrite", TP_STRING, &o.overwrite,
      {OptionGroup::Run, "true/false", "true, false", "replace existing output files"});
  add("checkpoint", TP_STRING, &o.checkpoint,
      {OptionGroup::LongRuns, "file name", "a file name",
       "save the complete state of the run here, so that it can be continued",
       "Written every checkpointEvery minutes and when the run is interrupted, atomically "
       "(FILE.part renamed onto FILE)."});
  // Here 0 is a real setting, a checkpoint at every iteration, so it cannot also mean "not given";
  // the member starts at the unset marker for that reason.
  add("checkpointEvery", TP_DOUBLE, &o.checkpointEvery,
      {OptionGroup::LongRuns, "number", "0 or more (minutes)",
       "minutes between checkpoints (default 5; 0: every iteration)"});
  add("resume", TP_STRING, &o.resume,
      {OptionGroup::LongRuns, "file name", "a checkpoint of this run",
       "continue the run from this checkpoint (on the command line: -resume FILE)",
       "The control file and options must be those of the run that wrote it; a refusal names the "
       "setting that differs."});
  // The type code is TP_STRING although the help promises a whole number. Switching it to TP_INT
  // would also need an int member, and would lose the later check of the text.
  add("threads", TP_STRING, &o.threads,
      {OptionGroup::Speed, "whole number", "0 (every core) or more",
       "threads for the likelihood passes and codon-model builds",
       "Outputs are byte-identical for every count."});
  // The member starts empty, and empty counts as error, so code that tests this option must treat
  // the two alike.
  add("ambiguous", TP_STRING, &o.ambiguous,
      {OptionGroup::Input, "keyword", "error (the default: they stop the run), missing",
       "missing reads codons with ambiguity codes, N, ? or X as the set of codons they allow"});
  add("terminalGaps", TP_STRING, &o.terminalGaps,
      {OptionGroup::Input, "keyword", "indel (the default), missing",
       "missing reads the gap codons at the ends of each sequence as unknown codons",
       "An alignment whose gaps are all at the ends then needs no indelPrior."});
  // From here on many numbers are registered as text, so that a bad value can be reported under
  // the option's name when the options are processed. Until then the member holds the characters
  // typed, not a checked number.
  add("CHANGE_MU_OMEGA", TP_STRING, &o.changeMuOmega,
      {OptionGroup::Mixing, "number", "0 or more",
       "probability of the joint move: mu times c, every omega block divided by c",
       "The data fix mu * omega better than either; the template sets 0.1. Not with a fixed mu or "
       "omega prior."});
  add("CHANGE_MU_OMEGA_TAPERED", TP_STRING, &o.changeMuOmegaTapered,
      {OptionGroup::Mixing, "number", "0 or more",
       "the joint move with an omega step that shrinks at the omega prior's bounds",
       "For OMEGA_MODEL = independent; needs an inverse omega prior, or uniform with a positive "
       "lower bound."});
  // On the log scale a step is a factor. The default half-width of 1 lets log mu shift by up to 1
  // either way, so mu is multiplied by something between about 0.37 and 2.72.
  add("muWindow", TP_STRING, &o.muWindow,
      {OptionGroup::Mixing, "number", "more than 0", "half-width on the log scale of the mu move"});
  add("kappaWindow", TP_STRING, &o.kappaWindow,
      {OptionGroup::Mixing, "number", "more than 0",
       "half-width on the log scale of the kappa move"});
  add("omegaWindow", TP_STRING, &o.omegaWindow,
      {OptionGroup::Mixing, "number", "more than 0",
       "half-width on the log scale of an omega block's value move"});
  add("rhoWindow", TP_STRING, &o.rhoWindow,
      {OptionGroup::Mixing, "number", "more than 0",
       "half-width on the log scale of a rho block's value move"});
  add("indelWindow", TP_STRING, &o.indelWindow,
      {OptionGroup::Mixing, "number", "more than 0",
       "half-width on the log scale of the indel-rate move"});
  add("muOmegaWindow", TP_STRING, &o.muOmegaWindow,
      {OptionGroup::Mixing, "number", "more than 0",
       "half-width on the log scale of c in the joint moves"});
  add("omegaSplitWindow", TP_STRING, &o.omegaSplitWindow,
      {OptionGroup::Mixing, "number", "more than 0",
       "width of the split of an omega block (1: the classic split)"});
  add("rhoSplitWindow", TP_STRING, &o.rhoSplitWindow,
      {OptionGroup::Mixing, "number", "more than 0",
       "width of the split of a rho block (1: the classic split)"});
  // The distance is 1 plus a geometric count, so its mean must lie above 1. The classic success
  // probability of 0.9 gives 1 + 0.1/0.9, about 1.11, which is the 1/0.9 of the help. An empty
  // text selects it.
  add("omegaExtendReach", TP_STRING, &o.omegaExtendReach,
      {OptionGroup::Mixing, "number", "more than 1",
       "mean distance of an omega boundary move (default 1/0.9)"});
  add("rhoExtendReach", TP_STRING, &o.rhoExtendReach,
      {OptionGroup::Mixing, "number", "more than 1",
       "mean distance of a rho boundary move (default 1/0.9)"});
  add("tune", TP_STRING, &o.tune,
      {OptionGroup::Mixing, "whole number", "0 or more",
       "iterations at the start during which the windows adapt (burn-in)",
       "Summarise with veltrane-summary --burnin at least this long."});
  add("likelihood", TP_STRING, &o.likelihood,
      {OptionGroup::Speed, "keyword", "exact (the default), fast",
       "exact repeats a run bit for bit; fast is the same model, several times faster, equal to "
       "rounding"});
  // With four chains and the default heat of 0.1, i runs from 0 to 3 and the values are 1, 0.909,
  // 0.833 and 0.769. Chain 0 has the value 1 whatever the heat, which makes it the cold chain.
  add("heatedChains", TP_STRING, &o.heatedChains,
      {OptionGroup::Mixing, "whole number", "1 to 64",
       "chains at temperatures 1/(1 + i heat); the cold chain is the output"});
  add("heat", TP_STRING, &o.heat,
      {OptionGroup::Mixing, "number", "0 or more", "heat step d of the temperatures 1/(1 + i d)"});
  add("swapEvery", TP_STRING, &o.swapEvery,
      {OptionGroup::Mixing, "whole number", "1 or more",
       "iterations between proposed swaps of two chains' states"});
  // A sweep takes one move for each codon, so the distance between two starts must exceed the
  // number of codons for one sweep to end before the next begins: 300 codons need at least 301.
  add("omegaSweepEvery", TP_STRING, &o.omegaSweepEvery,
      {OptionGroup::Mixing, "whole number", "0, or more than the codons",
       "iterations from one omega sweep (one value move per codon in turn) to the next (0: none)"});
  // The probability covers both directions, half each: 0.1 means 0.05 for inserting a block and
  // 0.05 for removing one.
  add("INSERTREMOVE_OBLOCK", TP_STRING, &o.insertRemoveOblock,
      {OptionGroup::Moves, "number", "0 or more",
       "probability of inserting or removing an inner omega block"});
  add("INSERTREMOVE_RBLOCK", TP_STRING, &o.insertRemoveRblock,
      {OptionGroup::Moves, "number", "0 or more",
       "probability of inserting or removing an inner rho block"});
  // This replaces oblock rather than adding to it: the start probability is either fixed at
  // 1/oblock or unknown with a Beta prior.
  add("oblockPrior", TP_STRING, &o.oblockPrior,
      {OptionGroup::Priors, "prior name", "beta (in place of oblock)",
       "learn the omega block-start probability under a Beta prior (default: fixed at 1/oblock)",
       "Needs OMEGA_MODEL = variable; the probability is drawn by an exact Gibbs step between the "
       "moves, and the trace shows it as oBlockP."});
  // Beta(1, 1) is flat in the start probability, and averaging over it makes the number of block
  // starts flat too. With two boundaries, 0, 1 or 2 starts each have probability 1/3.
  add("oblockParam", TP_VEC_DOUBLE, &o.oblockParam,
      {OptionGroup::Priors, "numbers",
       "a, b of the Beta(a, b) prior (1, 1: every number of blocks equally likely)",
       "parameters of oblockPrior"});
  add("rblockPrior", TP_STRING, &o.rblockPrior,
      {OptionGroup::Priors, "prior name", "beta (in place of rblock)",
       "learn the rho block-start probability under a Beta prior (default: fixed at 1/rblock)",
       "Needs RHO_MODEL = variable; the trace shows it as rBlockP."});
  add("rblockParam", TP_VEC_DOUBLE, &o.rblockParam,
      {OptionGroup::Priors, "numbers", "a, b of the Beta(a, b) prior",
       "parameters of rblockPrior"});
  // The offset gives each chain its own seed and keeps it negative, as the seed option requires:
  // from seed -1, chain 2 runs with -104730 and chain 3 with -209459.
  add("chains", TP_STRING, &o.chains,
      {OptionGroup::LongRuns, "whole number", "1 to 64",
       "independent chains in one run (1: a single chain, as without the option)",
       "Chain c runs with the seed seed - 104729 (c - 1) and the first chain's orderings; its "
       "outputs take _chainC before the extension. The threads go to the chains first. A "
       "checkpoint holds every chain, and a run of several chains ends with the summary, a JSON "
       "file and an HTML report."});
  // Agreement can only be judged between chains, hence the need for more than one. The limits come
  // from checkEvery, maxRhat, minESS and maxSpread below, and their names appear in this help
  // text, so renaming a key means changing it here too.
  add("stop", TP_STRING, &o.stop,
      {OptionGroup::LongRuns, "keyword", "niter (the default), converged",
       "when the chains stop: after niter iterations, or once they agree (needs chains > 1)",
       "converged checks every checkEvery iterations after the burn-in that the pooled split "
       "R-hat is at most maxRhat and the bulk ESS at least minESS for mu, kappa, thetaS, the indel "
       "rate, the block counts and the log-likelihood, and that every codon's P(omega > 1) differs "
       "between chains by at most maxSpread; niter is the cap."});
  add("checkEvery", TP_STRING, &o.checkEvery,
      {OptionGroup::LongRuns, "whole number", "1 or more",
       "iterations between two checks of stop = converged (default 1000)"});
  // Without tuning, niter = 60 000 leaves out the first 6 000 iterations. With tuning the default
  // follows tune, because the windows are still changing during that time.
  add("burnin", TP_STRING, &o.burnin,
      {OptionGroup::LongRuns, "whole number", "0 or more",
       "iterations the checks and the end-of-run summary leave out (default: tune, or a tenth of "
       "niter without tuning)"});
  // Split R-hat compares the spread between half-chains with the spread within them and approaches
  // 1 as they agree, so a limit nearer to 1 is stricter.
  add("maxRhat", TP_STRING, &o.maxRhat,
      {OptionGroup::LongRuns, "number", "more than 1",
       "largest split R-hat stop = converged accepts (default 1.01)"});
  add("minESS", TP_STRING, &o.minESS,
      {OptionGroup::LongRuns, "number", "more than 0",
       "smallest bulk ESS stop = converged accepts (default 200)"});
  // For a codon with P(omega > 1) of 0.88, 0.93 and 0.97 in three chains the spread is 0.09, which
  // the default of 0.1 accepts. One codon above the limit is enough to keep the run going.
  add("maxSpread", TP_STRING, &o.maxSpread,
      {OptionGroup::LongRuns, "number", "between 0 and 1",
       "largest spread of a codon's P(omega > 1) between chains stop = converged accepts (default "
       "0.1)"});
  // The value is a prefix and not a complete file name, since several files are written under it.
  add("summary", TP_STRING, &o.summary,
      {OptionGroup::LongRuns, "file name", "a prefix",
       "summary tables, JSON file and HTML report written at the end of the run under this prefix "
       "(default: the outputs' name with chains > 1, none with one chain)"});
}
