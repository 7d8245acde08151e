// The columns of the text trace: what each field code shows and how its column is labelled.
// The writer, the checks of the trace fields and the reader of traces all use this layout.
#pragma once

// Field codes of an alignment of L codons: -1 thetaS; 0 .. 10 the scalars and record fields
// below; then oBlockStart0 .. (11 .. L + 10), omega0 .. (L + 11 .. 2L + 10), rBlockStart0 ..
// (2L + 11 .. 3L + 9) and rho0 .. (3L + 10 .. 4L + 8). A code below -1 gives an empty column; a
// code above the last is left out.
enum TraceField {
  kTraceThetaS = -1,
  kTraceMu = 0,
  kTraceKappa = 1,
  kTracePhi = 2,
  kTraceMoveType = 3,
  kTraceAccepted = 4,
  kTraceLikelihood = 5,
  kTraceAlpha = 6,
  kTraceNBlocks = 7,
  kTraceNRBlocks = 8,
  kTraceParam0 = 9,
  kTraceParam1 = 10
};

// The labels of codes -1 .. 10, from thetaS on.
inline const char* const kTraceScalarLabels[] = {"thetaS",   "mu",       "kappa",      "phi",
                                                 "moveType", "accepted", "likelihood", "alpha",
                                                 "nblocks",  "nrblocks", "param0",     "param1"};

// The label prefixes of the per-site and per-interval columns; the index follows.
inline const char kTraceOmegaBlockStartLabel[] = "oBlockStart";
inline const char kTraceOmegaLabel[] = "omega";
inline const char kTraceRhoBlockStartLabel[] = "rBlockStart";
inline const char kTraceRhoLabel[] = "rho";

// The columns of learned priors, after every column of the fields (only for the priors a run
// learns): omega's block-start probability, the m and s of omega's log values, and rho's.
inline const char kTraceOmegaBlockPLabel[] = "oBlockP";
inline const char kTraceOmegaMLabel[] = "omegaM";
inline const char kTraceOmegaSLabel[] = "omegaS";
inline const char kTraceRhoBlockPLabel[] = "rBlockP";
inline const char kTraceRhoMLabel[] = "rhoM";
inline const char kTraceRhoSLabel[] = "rhoS";
// Then those of omega's mixture prior: each class's m and s (below 1, above 1) and the weight of
// the class above 1.
inline constexpr const char* kTraceOmegaMixtureLabels[] = {"omegaMLo", "omegaSLo", "omegaMHi",
                                                           "omegaSHi", "omegaW"};

enum class TraceRange { Empty, Scalar, OmegaBlockStart, Omega, RhoBlockStart, Rho, Dropped };

// What field `code` shows: its range and, within it, the scalar code, site or interval.
struct TraceColumn {
  TraceRange range;
  int index;
};

inline constexpr int traceFirstField() { return kTraceThetaS; }
inline constexpr int traceLastScalarField() { return kTraceParam1; }
inline constexpr int traceOmegaBlockStartField(int site) { return 11 + site; }
inline constexpr int traceOmegaField(int site, int L) { return L + 11 + site; }
inline constexpr int traceRhoBlockStartField(int interval, int L) { return 2 * L + 11 + interval; }
inline constexpr int traceRhoField(int interval, int L) { return 3 * L + 10 + interval; }
inline constexpr int traceLastField(int L) { return 4 * L + 8; }

inline TraceColumn traceColumn(int code, int L) {
  if (code > traceLastField(L)) return {TraceRange::Dropped, 0};
  if (code < traceFirstField()) return {TraceRange::Empty, 0};
  if (code <= traceLastScalarField()) return {TraceRange::Scalar, code};
  if (code < traceOmegaField(0, L))
    return {TraceRange::OmegaBlockStart, code - traceOmegaBlockStartField(0)};
  if (code < traceRhoBlockStartField(0, L))
    return {TraceRange::Omega, code - traceOmegaField(0, L)};
  if (code < traceRhoField(0, L))
    return {TraceRange::RhoBlockStart, code - traceRhoBlockStartField(0, L)};
  return {TraceRange::Rho, code - traceRhoField(0, L)};
}
