// A complete, commented control file for an alignment: the start of a first analysis.
#pragma once

#include <string>

// Reads the alignment `fasta` (fatal, as a run would be, when it is no FASTA alignment) and
// returns a control file for it that runs as it stands: every registered option appears, set
// or shown commented at its default, with comments on lines of their own. Both block models are
// variable (constant for one or two codons), with inverse priors over several decades; norders,
// niter and thinning are sized to the alignment; the trace and the data file are named after it.
std::string controlTemplate(const std::string& fasta);

// The name the template gives a run of `fasta`: the file name without its folders and its last
// extension ("veltrane" when nothing is left).
std::string templateStem(const std::string& fasta);
