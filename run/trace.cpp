// The text trace: a header line of field labels and one row of values per recorded iteration.
#include <ostream>
#include <string>

#include "foundation/diagnostics.h"
#include "model/codon_model.h"
#include "model/codon_pairs.h"
#include "run/veltrane.h"

namespace {

// Field codes: -1 thetaS, 0..10 scalars and record fields, then four per-site and
// per-interval ranges covering 11 .. 4L + 8.
const char* const kScalarLabels[] = {"mu",         "kappa",   "phi",      "moveType",
                                     "accepted",   "likelihood", "alpha", "nblocks",
                                     "nrblocks",   "param0",  "param1"};

int lastCode(int L) { return 4 * L + 8; }

}  // namespace

double VeltraneBase::thetaS() const { return ::thetaS(pi.element, currentMu(), currentKappa()); }

void VeltraneBase::record_labels(std::ostream& out, void (*separator)(std::ostream&)) {
  out << "iter";
  for (int code : fields) {
    if (code > lastCode(L)) continue;
    separator(out);
    if (code < -1) continue;
    if (code == -1) {
      out << "thetaS";
    } else if (code <= 10) {
      out << kScalarLabels[code];
    } else if (code < L + 11) {
      out << "oBlockStart" << code - 11;
    } else if (code < 2 * L + 11) {
      out << "omega" << code - L - 11;
    } else if (code < 3 * L + 10) {
      out << "rBlockStart" << code - 2 * L - 11;
    } else {
      out << "rho" << code - 3 * L - 10;
    }
  }
  out << '\n' << std::flush;
}

void VeltraneBase::record(std::ostream& out, const MoveRecord* rec,
                          void (*separator)(std::ostream&)) {
  const ChainState& cold = coldChain();
  out << iteration + 1;
  for (int code : fields) {
    if (code > lastCode(L)) continue;
    separator(out);
    if (code < -1) continue;
    switch (code) {
      case -1: out << thetaS(); break;
      case 0: out << currentMu(); break;
      case 1: out << currentKappa(); break;
      case 2: out << cold.phi; break;
      case 3: out << rec->moveType; break;
      case 4: out << (rec->accepted ? 1 : 0); break;
      case 5: out << rec->likelihood; break;
      case 6: out << rec->alpha; break;
      case 7: out << cold.nblocks; break;
      case 8: out << cold.nrblocks; break;
      case 9: out << rec->param0; break;
      case 10: out << rec->param1; break;
      default:
        if (code < L + 11) {
          const int s = code - 11;
          out << (cold.omegaBlockOf[s]->start == s ? 1 : 0);
        } else if (code < 2 * L + 11) {
          out << cold.omegaBlockOf[code - L - 11]->model->omega;
        } else if (code < 3 * L + 10) {
          const int j = code - 2 * L - 11;
          out << (cold.rhoBlockOf[j]->start == j ? 1 : 0);
        } else {
          out << cold.rhoBlockOf[code - 3 * L - 10]->rho;
        }
    }
  }
  out << '\n' << std::flush;
  if (out.fail()) error("VeltraneBase::record(): write fail");
}
