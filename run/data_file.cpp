// The data file: settings, data sizes, codon frequencies, timings, the starting state and every
// iteration's record, as text with 16 significant digits.
#include <ostream>

#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "run/veltrane.h"

namespace {

template <class Sequence>
void writeList(std::ostream& out, const Sequence& values, int count) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) out << ", ";
    out << values[i];
  }
}

template <class T>
void writeLine(std::ostream& out, const char* key, const T& value) {
  out << key << value << '\n' << std::flush;
}

void writePair(std::ostream& out, const char* key, const double* pair) {
  out << key;
  writeList(out, pair, 2);
  out << '\n' << std::flush;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, VeltraneBase& v) {
  out.precision(16);
  writeLine(out, "veltraneVersion = ", v.veltraneVersion);
  writeLine(out, "initialized = ", v.initialized);
  writeLine(out, "coutput = ", v.coutput);
  writeLine(out, "hapfile = ", v.hapfile);
  writeLine(out, "efficientLikelihood = ", v.efficientLikelihood);
  writeLine(out, "stickyDebugEval = ", v.stickyDebugEval);
  writeLine(out, "oBlockPrior = ", v.oBlockPrior);
  writeLine(out, "oBlockPriorRatio = ", v.oBlockPriorRatio);
  writeLine(out, "rBlockPrior = ", v.rBlockPrior);
  writeLine(out, "rBlockPriorRatio = ", v.rBlockPriorRatio);
  writeLine(out, "writeBinary = ", v.writeBinary);
  out << "prMOVE = ";
  writeList(out, v.prMOVE, v.prMOVE.size);
  out << '\n' << std::flush;
  writeLine(out, "omegaModel = ", v.omegaModel);
  writeLine(out, "rhoModel = ", v.rhoModel);
  writeLine(out, "muPrior = ", v.muPrior);
  writeLine(out, "kaPrior = ", v.kaPrior);
  writeLine(out, "omPrior = ", v.omPrior);
  writeLine(out, "rhPrior = ", v.rhPrior);
  writeLine(out, "inPrior = ", v.inPrior);
  writePair(out, "muPriorParam = ", v.muPriorParam);
  writePair(out, "kaPriorParam = ", v.kaPriorParam);
  writePair(out, "omPriorParam = ", v.omPriorParam);
  writePair(out, "rhPriorParam = ", v.rhPriorParam);
  writePair(out, "inPriorParam = ", v.inPriorParam);
  writeLine(out, "n = ", v.n);
  writeLine(out, "L = ", v.L);
  writeLine(out, "norders = ", v.norders);
  out << "pi = ";
  writeList(out, v.pi, v.pi.size);
  out << '\n' << std::flush;
  writeLine(out, "niter = ", v.niter);
  writeLine(out, "seed = ", v.random->seed());
  writeLine(out, "maxCodon = ", v.maxCodon);
  writeLine(out, "memTime = ", v.memTime);
  writeLine(out, "compTime = ", v.compTime);
  // Only a run in the non-default mode says so, so that exact runs keep their files.
  if (v.fastLikelihood) writeLine(out, "likelihood = ", "fast");
  out << "*\n" << std::flush;

  const StartRecord& s = v.startRecord;
  out << s.moveType << '\t' << s.accepted << '\t' << s.likelihood << '\t' << s.alpha << '\t'
      << s.nblocks << '\t' << s.nrblocks << '\t' << s.mu << '\t' << s.kappa << '\t' << s.phi
      << '\t';
  for (int x : s.oBlockStart) out << x << '\t';
  for (double x : s.omega) out << x << '\t';
  for (int x : s.rBlockStart) out << x << '\t';
  for (double x : s.rho) out << x << '\t';
  const int records = v.datafile.empty() ? 0 : v.niter;
  for (int i = 0; i < records; ++i) {
    const MoveRecord& r = v.moveRecords[i];
    out << r.moveType << '\t' << r.accepted << '\t' << r.param0 << '\t' << r.param1 << '\t'
        << r.likelihood << '\t' << r.alpha << '\t';
    if (out.fail()) error("ostream& operator<<(ostream&, VeltraneBase&): write failure");
  }
  return out;
}
