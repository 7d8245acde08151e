// The text trace: a header line of field labels and one row of values per recorded iteration.
#include "run/trace.h"

#include <ostream>
#include <string>
#include <utility>

#include "foundation/diagnostics.h"
#include "foundation/trace_layout.h"
#include "model/codon_model.h"
#include "model/codon_pairs.h"
#include "sampler/chain_state.h"
#include "sampler/move_record.h"

// Formats the chain as tab-separated text, one header line and then one line per call of writeRow.
// Both methods walk the same field codes through traceColumn and then the same learned flags, so
// header and rows line up only while the two are changed together. The writer keeps no state
// between calls and leaves thinning to its caller, so a row can go to the trace file or to a
// memory buffer that is copied there later.
TraceWriter::TraceWriter(std::vector<int> fields, int L, const double* pi, LearnedColumns learned)
    : fields_(std::move(fields)), L_(L), pi_(pi), learned_(learned) {}

void TraceWriter::writeLabels(std::ostream& out) const {
  out << "iter";
  for (int code : fields_) {
    const TraceColumn c = traceColumn(code, L_);
    // The test must stay ahead of the tab: a dropped code leaves no empty column, and writeRow
    // skips it in the same way.
    if (c.range == TraceRange::Dropped) continue;
    out << '\t';
    switch (c.range) {
      case TraceRange::Scalar:
        // For a scalar the index is the field code itself, as the cases in writeRow show, so the
        // first code is subtracted to reach entry 0 of the label table.
        out << kTraceScalarLabels[c.index - traceFirstField()];
        break;
      case TraceRange::OmegaBlockStart:
        out << kTraceOmegaBlockStartLabel << c.index;
        break;
      case TraceRange::Omega:
        out << kTraceOmegaLabel << c.index;
        break;
      case TraceRange::RhoBlockStart:
        out << kTraceRhoBlockStartLabel << c.index;
        break;
      case TraceRange::Rho:
        out << kTraceRhoLabel << c.index;
        break;
      default:
        break;
    }
  }
  if (learned_.oBlockP) out << '\t' << kTraceOmegaBlockPLabel;
  if (learned_.omegaHyper) out << '\t' << kTraceOmegaMLabel << '\t' << kTraceOmegaSLabel;
  if (learned_.rBlockP) out << '\t' << kTraceRhoBlockPLabel;
  if (learned_.rhoHyper) out << '\t' << kTraceRhoMLabel << '\t' << kTraceRhoSLabel;
  if (learned_.omegaMixture) {
    for (const char* label : kTraceOmegaMixtureLabels) out << '\t' << label;
  }
  out << '\n' << std::flush;
}

void TraceWriter::writeRow(std::ostream& out, int shown, const ChainState& state,
                           const MoveRecord& rec) const {
  // A row has one mu and one kappa, read from the model of the first omega block; only omega and
  // rho are looked up by position.
  const double mu = state.omegaBlocks[0].model->mu;
  const double kappa = state.omegaBlocks[0].model->kappa;
  out << shown;
  for (int code : fields_) {
    const TraceColumn c = traceColumn(code, L_);
    if (c.range == TraceRange::Dropped) continue;
    out << '\t';
    switch (c.range) {
      case TraceRange::Scalar:
        switch (c.index) {
          case kTraceThetaS:
            out << thetaS(pi_, mu, kappa);
            break;
          case kTraceMu:
            out << mu;
            break;
          case kTraceKappa:
            out << kappa;
            break;
          case kTracePhi:
            out << state.phi;
            break;
          case kTraceMoveType:
            out << rec.moveType;
            break;
          case kTraceAccepted:
            out << (rec.accepted ? 1 : 0);
            break;
          case kTraceLikelihood:
            out << rec.likelihood;
            break;
          case kTraceAlpha:
            out << rec.alpha;
            break;
          case kTraceNBlocks:
            out << state.nblocks;
            break;
          case kTraceNRBlocks:
            out << state.nrblocks;
            break;
          case kTraceParam0:
            out << rec.param0;
            break;
          // Every scalar code without a case above lands here and prints param1, so a new scalar
          // field needs its own case.
          default:
            out << rec.param1;
            break;
        }
        break;
      case TraceRange::OmegaBlockStart:
        // 1 only at the first site of a block: a block of sites 5 to 9 gives 1 in column 5 and 0
        // in columns 6 to 9.
        out << (state.omegaBlockOf[c.index]->start == c.index ? 1 : 0);
        break;
      case TraceRange::Omega:
        out << state.omegaBlockOf[c.index]->model->omega;
        break;
      case TraceRange::RhoBlockStart:
        out << (state.rhoBlockOf[c.index]->start == c.index ? 1 : 0);
        break;
      case TraceRange::Rho:
        out << state.rhoBlockOf[c.index]->rho;
        break;
      default:
        break;
    }
  }
  const LearnedValues& v = state.learned;
  if (learned_.oBlockP) out << '\t' << v.oBlockP;
  if (learned_.omegaHyper) out << '\t' << v.omegaM << '\t' << v.omegaS;
  if (learned_.rBlockP) out << '\t' << v.rBlockP;
  if (learned_.rhoHyper) out << '\t' << v.rhoM << '\t' << v.rhoS;
  if (learned_.omegaMixture) {
    const MixtureValues& x = v.omegaMixture;
    out << '\t' << x.mLow << '\t' << x.sLow << '\t' << x.mHigh << '\t' << x.sHigh << '\t' << x.w;
  }
  // Flushing before the test below makes a write error that shows only when the buffer is emptied
  // count against this row. A stream's failure also lasts until cleared, so a header that could
  // not be written is caught here too.
  out << '\n' << std::flush;
  if (out.fail()) error("VeltraneBase::record(): write fail");
}
