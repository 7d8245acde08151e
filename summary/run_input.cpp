// Reading one run of the sampler: a data file rebuilt iteration by iteration, or a trace file.
#include "summary/run_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "foundation/bounded_input.h"
#include "foundation/codon_counts.h"
#include "foundation/trace_layout.h"
#include "model/codon_pairs.h"
#include "sampler/data_file_format.h"
#include "summary/chain_rebuild.h"
#include "summary/data_file_reader.h"
#include "summary/number_text.h"
#include "summary/run_identity.h"
#include "summary/text_fields.h"

namespace {

// ---- data files ------------------------------------------------------------------------

// Why a kept omega or rho cannot be summarised: "" when every one can.
std::string siteValueProblem(const std::vector<double>& sites, const std::vector<double>& intervals,
                             int rhoUnits) {
  // The rho count comes from the caller and not from the vector, because readDataFile gives
  // `intervals` one element even when a single codon leaves no interval to check.
  const struct {
    const std::vector<double>& values;
    std::size_t count;
    const char* what;
  } kinds[] = {{sites, sites.size(), "omega of codon "},
               {intervals, static_cast<std::size_t>(rhoUnits), "rho of interval "}};
  for (const auto& k : kinds) {
    for (std::size_t i = 0; i < k.count; ++i) {
      // Written as a negated <= so that a NaN, which fails every comparison, is caught together
      // with values that are too large.
      if (!(k.values[i] <= kLargestSiteValue)) {
        return std::string(k.what) + std::to_string(i + 1) + " is " + shortNumber(k.values[i]) +
               ", beyond the largest value a summary keeps (" + shortNumber(kLargestSiteValue) +
               "): the chain has run off (a value drifting under an improper prior?)";
      }
    }
  }
  return "";
}

// Adds state number `index` (iteration t) to the series, and to the kept states when selected.
// False, with `why`, for a kept state whose values cannot be summarised.
bool addRebuiltState(const ChainRebuild& chain, const std::vector<double>& pi, long long index,
                     long long t, bool afterBurnin, bool keep, std::vector<double>& sites,
                     std::vector<double>& intervals, ChainSamples* samples, std::string* why) {
  // A state is worth copying out when it is kept or when it falls on the step of the series. State
  // 0 always falls on it, so the series begins with the start.
  if (!keep && index % samples->series.step != 0) return true;
  double scalars[kScalars];
  scalars[kMu] = chain.mu();
  scalars[kKappa] = chain.kappa();
  scalars[kPhi] = chain.phi();
  scalars[kThetaS] = thetaS(pi.data(), chain.mu(), chain.kappa());
  scalars[kNBlocks] = chain.omega().blocks();
  scalars[kNRBlocks] = chain.rho().blocks();
  scalars[kLikelihood] = chain.likelihood();
  scalars[kOmega] = chain.omega().valueAt(0);
  // With one codon there is no interval and so no rho to ask for; 0 stands in its place.
  scalars[kRho] = chain.rho().units() > 0 ? chain.rho().valueAt(0) : 0.0;
  // Finite values can still give an infinite thetaS (mu of 1e300): no summary of such a state.
  for (int k = 0; k < kScalars; ++k) {
    if (!std::isfinite(scalars[k])) {
      *why = std::string(scalarName(k)) + " is " + valueWord(scalars[k]) +
             " (the values of a state must be finite numbers)";
      return false;
    }
  }
  // The series takes the state before the kept test, so it also holds states from the burn-in and
  // those passed over by thinning.
  samples->addToSeries(index, t, afterBurnin, scalars);
  if (!keep) return true;
  // Only kept states pay for writing out every site and interval. Both vectors belong to the
  // caller and are reused from state to state.
  chain.omega().fill(sites.data());
  chain.rho().fill(intervals.data());
  *why = siteValueProblem(sites, intervals, chain.rho().units());
  if (!why->empty()) return false;
  samples->add(sites.data(), intervals.data(), scalars);
  // One scratch buffer holds both sets of flags: omega's first, then rho's from sites.size() on.
  // With 4 codons, omega has places 0 to 3 and rho 4 to 6; place 7 belongs to no interval. The
  // buffer lives in `samples`, so it is not allocated anew for each state.
  std::vector<char>& starts = samples->startScratch;
  starts.resize(static_cast<size_t>(2 * sites.size()));
  char* rhoStarts = starts.data() + sites.size();
  for (int s = 0; s < chain.omega().units(); ++s) starts[s] = chain.omega().isStart(s);
  for (int j = 0; j < chain.rho().units(); ++j) rhoStarts[j] = chain.rho().isStart(j);
  samples->addBlockStarts(starts.data(), rhoStarts);
  samples->noteIteration(t);
  return true;
}

// Replays the file: the start record sets up a ChainRebuild, each move record takes it one
// iteration on, and addRebuiltState copies out the states that are wanted. On failure `samples`
// may already hold the states before the bad record.
bool readDataFile(const RunHeader& h, const Selection& sel, ChainSamples* samples,
                  std::string* why) {
  std::ifstream in(h.path, std::ios::binary);
  // The header is parsed a second time only to bring the stream to the first record. The result is
  // dropped, and `h` from the probe stays the one in use.
  RunHeader again;
  again.path = h.path;
  if (!in || !readDataHeader(in, h.path, &again, why)) {
    // When the open failed, readDataHeader was not called and `why` is still empty, since readRun
    // clears it; otherwise the header reader's own message stands.
    if (why->empty()) *why = h.path + ": cannot open";
    return false;
  }
  // The records are taken in file order from the same stream: the start must be read before the
  // first call of next.
  DataRecords records(in, h);
  StartRecord start;
  if (!records.readStart(&start, why)) return false;
  ChainRebuild chain;
  chain.setOmegaPrior(h.omegaPrior, h.omegaPriorParam[0], h.omegaPriorParam[1]);
  std::string problem;
  if (!chain.start(h.L, start, &problem)) {
    *why = h.path + ": " + problem;
    return false;
  }
  // Marks the scalars this run can report. All begin as present, and those with no meaning under
  // the run's model are then taken out.
  std::array<bool, kScalars> present;
  present.fill(true);
  // A data file records no draw of the learned priors: their values are in the trace only.
  for (int k = kOBlockP; k < kScalars; ++k) present[k] = false;
  // A key missing from the header gives an empty name, which equals no model, so the scalar that
  // depends on it counts as absent.
  const auto model = [&](const char* key) {
    const auto it = h.keys.find(key);
    return it == h.keys.end() ? std::string() : it->second;
  };
  present[kPhi] = h.maxCodon == kCodonStatesWithIndel;  // the indel rate matters only with indels
  // A single omega describes the chain only under a constant model; otherwise valueAt(0) is just
  // the value of the first codon. The same holds for rho, which also needs at least two codons.
  present[kOmega] = model(datafile::kOmegaModel) == "constant";
  present[kRho] = h.L > 1 && model(datafile::kRhoModel) == "constant";
  samples->reset(h.L, present);
  samples->hasMoves = true;
  // The number of states, lastIteration + 1 with the start, divided by kSeriesPoints and rounded
  // up, so the series holds at most that many points. If kSeriesPoints were 1000, a last iteration
  // of 2500 would give (2500 + 1000) / 1000 = 3, and 2501 states would leave 834 points.
  samples->series.step = std::max(1LL, (h.lastIteration + kSeriesPoints) / kSeriesPoints);
  std::vector<double> sites(h.L), intervals(h.L > 1 ? h.L - 1 : 1);
  // The start is the state of iteration 0. It is kept only when there is no burn-in; thinning
  // cannot drop it, as 0 is a multiple of every step.
  if (!addRebuiltState(chain, h.pi, 0, 0, sel.burnin <= 0, sel.burnin <= 0, sites, intervals,
                       samples, &problem)) {
    *why = h.path + ": the starting state: " + problem;
    return false;
  }
  // `i` counts the moves already applied, so the record read at `i` produces the state of
  // iteration i + 1. The loop runs until the reader reports the end or a bad record.
  for (long long i = 0;; ++i) {
    MoveRecord r;
    StartRecord swap;
    const DataRecords::Next got = records.next(i, &r, &swap, why);
    if (got == DataRecords::Next::Bad) return false;
    if (got == DataRecords::Next::End) break;
    if (got == DataRecords::Next::Swap) {
      // The cold chain took the swapped state before iteration i + 1 moved; its record follows.
      if (!chain.start(h.L, swap, &problem)) {
        *why = swapRecordPlace(h.path, i + 1) + ": " + problem;
        return false;
      }
      // Cancels the ++i of the loop: a swap is no iteration, and the next record must be read
      // under the same number.
      --i;
      continue;
    }
    // Rejected moves go through apply as well, so that every record advances the rebuilt chain by
    // one iteration.
    if (!chain.apply(r, &problem)) {
      *why = h.path + ": iteration " + std::to_string(i + 1) + ": " + problem;
      return false;
    }
    const long long t = i + 1;
    // Strictly after the burn-in, whereas states count from the burn-in itself: with a burn-in of
    // 100, state 100 is the first that can be kept, and the move that made it is not counted. The
    // first counted move is 101.
    if (t > sel.burnin) {
      ++samples->moves.proposals[r.moveType];
      if (r.accepted) ++samples->moves.acceptances[r.moveType];
    }
    // Thinning goes by the iteration number, not by distance from the burn-in: a burn-in of 25 and
    // a thin of 10 keep 30, 40, 50 and so on.
    if (!addRebuiltState(chain, h.pi, t, t, t >= sel.burnin, t >= sel.burnin && t % sel.thin == 0,
                         sites, intervals, samples, &problem)) {
      *why = h.path + ": iteration " + std::to_string(t) + ": " + problem;
      return false;
    }
  }
  return true;
}

// ---- traces ----------------------------------------------------------------------------

std::vector<std::string> splitTabs(const std::string& line) {
  // Empty fields are kept, so that positions stay equal to column numbers: "a", tab, tab, "b"
  // gives three fields, a trailing tab adds an empty one, and an empty line gives one empty field.
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t tab = line.find('\t', from);
    if (tab == std::string::npos) {
      out.push_back(line.substr(from));
      return out;
    }
    out.push_back(line.substr(from, tab - from));
    from = tab + 1;
  }
}

// Index of a label "prefix<digits>", or -1.
long long labelIndex(const std::string& label, const char* prefix) {
  const size_t n = std::strlen(prefix);
  // At least one character must follow the prefix, so the bare prefix is no indexed label.
  if (label.size() <= n || label.compare(0, n, prefix) != 0) return -1;
  long long index = 0;
  for (size_t i = n; i < label.size(); ++i) {
    // Any other character after the prefix refuses the label, which keeps apart labels where one
    // prefix begins another. The bound is tested before each digit is added, so the index stays
    // far below overflow of a long long.
    if (!std::isdigit(static_cast<unsigned char>(label[i])) || index > 100000000) return -1;
    index = index * 10 + (label[i] - '0');
  }
  return index;
}

// Columns of one per-site or per-interval range, by index; false when indices are missing.
bool collectRange(const std::map<long long, int>& byIndex, std::vector<int>* columns) {
  columns->clear();
  // The map yields its keys in rising order, so comparing them with a counter finds any gap: 0, 1,
  // 3 fails at 3, where 2 was expected. An empty map passes with no columns; the caller decides
  // whether that is allowed.
  long long expected = 0;
  for (const auto& entry : byIndex) {
    if (entry.first != expected++) return false;
    columns->push_back(entry.second);
  }
  return true;
}

// The trace field of each scalar; omega and rho have per-site columns instead.
constexpr int kNoTraceField = -2;
// Indexed by scalar, so the order here must follow the scalar constants. The assertion below
// checks the number of scalars and cannot notice two entries in the wrong order.
constexpr int kTraceFieldOf[kScalars] = {
    kTraceMu,       kTraceKappa,      kTracePhi,     kTraceThetaS,  kTraceNBlocks,
    kTraceNRBlocks, kTraceLikelihood, kNoTraceField, kNoTraceField, kNoTraceField,
    kNoTraceField,  kNoTraceField,    kNoTraceField, kNoTraceField, kNoTraceField,
    kNoTraceField,  kNoTraceField,    kNoTraceField, kNoTraceField, kNoTraceField};
static_assert(kScalars == 20, "a trace field (or none) for every scalar");
// The labels of the learned priors' columns, which have no field code, from kOBlockP on.
constexpr const char* kLearnedLabels[] = {kTraceOmegaBlockPLabel,
                                          kTraceOmegaMLabel,
                                          kTraceOmegaSLabel,
                                          kTraceRhoBlockPLabel,
                                          kTraceRhoMLabel,
                                          kTraceRhoSLabel,
                                          kTraceOmegaMixtureLabels[0],
                                          kTraceOmegaMixtureLabels[1],
                                          kTraceOmegaMixtureLabels[2],
                                          kTraceOmegaMixtureLabels[3],
                                          kTraceOmegaMixtureLabels[4]};
// Together with the assertion above this puts kOBlockP at 9. A scalar added or moved stops the
// build here until the tables are brought into line.
static_assert(kOBlockP + 11 == kScalars, "a label for every learned prior's scalar");

// Turns the label line into a TraceLayout: the column of each scalar, codon, interval and
// block-start flag, with -1 for a scalar that was not written. readTrace relies on this layout and
// does not look at the labels again.
bool readTraceLabels(const std::string& line, const std::string& path, RunHeader* header,
                     std::string* why) {
  const std::vector<std::string> labels = splitTabs(line);
  TraceLayout& layout = header->layout;
  layout.columns = static_cast<int>(labels.size());
  layout.scalarColumn.fill(-1);
  std::map<long long, int> omega, rho, omegaStart, rhoStart;
  // Column 0 is the iteration and is left out. Going from right to left, a repeated label is
  // overwritten by its leftmost column.
  for (int c = static_cast<int>(labels.size()) - 1; c >= 1; --c) {  // first of repeats wins
    const std::string& label = labels[c];
    for (int k = 0; k < kScalars; ++k) {
      // The field codes do not start at 0, so the first code is subtracted to index the label
      // table. The sentinel is tested first, as it would give an index outside the table.
      if (kTraceFieldOf[k] != kNoTraceField &&
          label == kTraceScalarLabels[kTraceFieldOf[k] - traceFirstField()]) {
        layout.scalarColumn[k] = c;
      }
    }
    for (int k = kOBlockP; k < kScalars; ++k) {
      if (label == kLearnedLabels[k - kOBlockP]) layout.scalarColumn[k] = c;
    }
    if (label == kTraceScalarLabels[kTraceAccepted - traceFirstField()]) layout.acceptedColumn = c;
    long long index;
    // Collected in maps by index, so the columns of one range may stand in any order and between
    // other columns.
    if ((index = labelIndex(label, kTraceOmegaLabel)) >= 0) omega[index] = c;
    if ((index = labelIndex(label, kTraceRhoLabel)) >= 0) rho[index] = c;
    if ((index = labelIndex(label, kTraceOmegaBlockStartLabel)) >= 0) omegaStart[index] = c;
    if ((index = labelIndex(label, kTraceRhoBlockStartLabel)) >= 0) rhoStart[index] = c;
  }
  std::vector<int> omegaColumns, rhoColumns;
  if (omega.empty()) {
    *why = path + ": the trace has no omega columns (write it with the default fields)";
    return false;
  }
  if (!collectRange(omega, &omegaColumns) || !collectRange(rho, &rhoColumns)) {
    *why = path + ": the omega or rho columns of the trace do not run 0, 1, 2, ... without gaps";
    return false;
  }
  const int K = static_cast<int>(omegaColumns.size());
  const int J = static_cast<int>(rhoColumns.size());
  // A constant model writes one column for the whole sequence: expand it.
  int L;
  // With two or more omega columns, their number is the number of codons, and rho must have one
  // column per interval or a single one. For 100 codons that is 99 or 1.
  if (K >= 2) {
    L = K;
    if (J != L - 1 && J != 1) {
      *why = path + ": the trace has " + std::to_string(K) + " omega columns but " +
             std::to_string(J) + " rho columns (expected " + std::to_string(K - 1) + ")";
      return false;
    }
  } else {
    // A single omega column says nothing of the length, so it is taken from rho: 99 interval
    // columns mean 100 codons, and none means one codon.
    L = J + 1;
  }
  header->L = L;
  // Every codon first points at the same column, which is right for a constant model, and is then
  // given its own where the trace has them. Readers can index by codon or interval without asking
  // which model wrote the trace.
  layout.omegaColumn.assign(L, omegaColumns[0]);
  if (K >= 2) layout.omegaColumn = omegaColumns;
  layout.rhoColumn.assign(L - 1, J > 0 ? rhoColumns[0] : -1);
  if (J == L - 1) layout.rhoColumn = rhoColumns;
  // A constant model's one value is a scalar.
  if (K == 1) layout.scalarColumn[kOmega] = omegaColumns[0];
  // With two codons, one rho column is simply the column of the only interval, so it does not show
  // a constant model; hence L > 2. When omega is constant as well, the next line takes the column
  // in any case.
  if (J == 1 && L > 2) layout.scalarColumn[kRho] = rhoColumns[0];
  if (K == 1 && J == 1) layout.scalarColumn[kRho] = rhoColumns[0];
  // Block starts: one flag per site and interval; a constant model may write none.
  std::vector<int> starts, rhoStarts;
  // The flags are used only when complete for both omega and rho. Missing or partial flags are no
  // error: blockStarts stays false and the run is read without them.
  const bool omegaFlags = collectRange(omegaStart, &starts) &&
                          (static_cast<int>(starts.size()) == K || (K == 1 && starts.empty()));
  const bool rhoFlags = collectRange(rhoStart, &rhoStarts) &&
                        (static_cast<int>(rhoStarts.size()) == J || (J <= 1 && rhoStarts.empty()));
  layout.blockStarts = omegaFlags && rhoFlags;
  if (layout.blockStarts) {
    layout.omegaStartColumn = starts;
    layout.rhoStartColumn = rhoStarts;
  }
  return true;
}

// First pass over a trace: reads the layout and the iteration of each row, and leaves the other
// values to readTrace. The row list it fills fixes how many rows the second pass takes.
bool probeTrace(std::istream& in, const std::string& path, const std::string& first,
                RunHeader* header, std::string* why) {
  header->kind = RunKind::Trace;
  if (!readTraceLabels(first, path, header, why)) return false;
  std::string line;
  long long lineNumber = 1;
  bool tooLong = false;
  while (getBoundedLine(in, line, kLongestLine, &tooLong)) {
    ++lineNumber;
    // The sampler ends every row with a line end: a last row without one was cut.
    if (in.eof() && !line.empty()) {
      header->warning = path + ": the last row (line " + std::to_string(lineNumber) +
                        ") is cut; reading the rows before it";
      break;
    }
    // After the test for a cut row, so a line holding only a CR counts as empty and is skipped; it
    // still counts towards the line numbers of messages.
    stripReturn(line);
    if (line.empty()) continue;
    // A row without a tab gives npos, and substr then takes the whole line as the iteration.
    const size_t tab = line.find('\t');
    long long iteration;
    if (!parseInteger(line.substr(0, tab), &iteration) || iteration < 0) {
      *why = path + ": line " + std::to_string(lineNumber) + " does not begin with an iteration";
      return false;
    }
    // Iterations must rise strictly, so a repeated one is refused too. statesFrom depends on this
    // order for its binary search.
    if (!header->rowIteration.empty() && iteration <= header->rowIteration.back()) {
      *why = path + ": line " + std::to_string(lineNumber) + ": iteration " +
             std::to_string(iteration) + " does not follow " +
             std::to_string(header->rowIteration.back());
      return false;
    }
    header->rowIteration.push_back(iteration);
  }
  // The overlong line ended the loop before it was counted, hence the + 1.
  if (tooLong) {
    *why = path + ": line " + std::to_string(lineNumber + 1) + " is longer than " +
           megabytesText(kLongestLine) + ": this is no trace of the sampler";
    return false;
  }
  if (header->rowIteration.empty()) {
    *why = path + ": the trace holds no rows";
    return false;
  }
  header->lastIteration = header->rowIteration.back();
  return true;
}

// The block-start flags of a trace row; under a constant model the one block starts at the
// first site or interval.
void addTraceBlockStarts(const TraceLayout& layout, const std::vector<double>& value,
                         ChainSamples* samples) {
  const int L = samples->L;
  std::vector<char>& flags = samples->startScratch;
  // All flags are cleared first, since the branches for a constant model set just one of them and
  // the buffer still holds the row before.
  flags.assign(static_cast<size_t>(2 * L), 0);
  char* rhoFlags = flags.data() + L;
  const auto& o = layout.omegaStartColumn;
  const auto& r = layout.rhoStartColumn;
  // The number of flag columns tells the cases apart: one per codon is read from the row, anything
  // else is a constant model, where the first flag is set whatever a lone column says.
  if (static_cast<int>(o.size()) == L) {
    for (int s = 0; s < L; ++s) flags[s] = value[o[s]] != 0;
  } else {
    flags[0] = 1;
  }
  if (static_cast<int>(r.size()) == L - 1) {
    for (int j = 0; j + 1 < L; ++j) rhoFlags[j] = value[r[j]] != 0;
  } else if (L > 1) {
    rhoFlags[0] = 1;
  }
  samples->addBlockStarts(flags.data(), rhoFlags);
}

// An omega or rho of a trace row must be a finite number of 0 or more.
bool nonNegative(double x, const std::string& path, long long lineNumber, const char* what,
                 int index, std::string* why) {
  // The test for finite values also refuses NaN and infinity; the cap is the same one that
  // siteValueProblem applies to data files.
  if (std::isfinite(x) && x >= 0 && x <= kLargestSiteValue) return true;
  *why = path + ": line " + std::to_string(lineNumber) + ": " + what + " " +
         std::to_string(index + 1) + " is " + valueWord(x) +
         (x > kLargestSiteValue && std::isfinite(x)
              ? ", beyond the largest value a summary keeps (" + shortNumber(kLargestSiteValue) +
                    "): the chain has run off (a value drifting under an improper prior?)"
              : std::string(" (omega and rho must be finite numbers of 0 or more)"));
  return false;
}

// Second pass over a trace, using the layout and row list found by probeTrace. Every row is
// checked and offered to the series, while only rows selected by burn-in and thinning become
// samples.
bool readTrace(const RunHeader& h, const Selection& sel, ChainSamples* samples, std::string* why) {
  std::ifstream in(h.path, std::ios::binary);
  std::string line;
  // Steps over the label line, whose layout is already in the header.
  if (!in || !std::getline(in, line)) {
    *why = h.path + ": cannot read";
    return false;
  }
  const TraceLayout& layout = h.layout;
  std::array<bool, kScalars> present;
  for (int k = 0; k < kScalars; ++k) present[k] = layout.scalarColumn[k] >= 0;
  samples->reset(h.L, present);
  // Marks the columns that will be read. The others are not parsed, so they may hold text that is
  // no number.
  std::vector<char> used(layout.columns, 0);
  for (int c : layout.omegaColumn) used[c] = 1;
  for (int c : layout.rhoColumn) used[c] = 1;
  for (int c : layout.scalarColumn) {
    if (c >= 0) used[c] = 1;
  }
  if (layout.acceptedColumn >= 0) used[layout.acceptedColumn] = 1;
  for (int c : layout.omegaStartColumn) used[c] = 1;
  for (int c : layout.rhoStartColumn) used[c] = 1;
  const bool starts = layout.blockStarts;
  // The number of rows divided by kSeriesPoints and rounded up, at least 1, so that the series
  // stays within that many points.
  samples->series.step = std::max(
      1LL, static_cast<long long>(h.rowIteration.size() + kSeriesPoints - 1) / kSeriesPoints);
  std::vector<double> value(layout.columns, 0.0);
  std::vector<double> sites(h.L), intervals(h.L > 1 ? h.L - 1 : 1);
  const int likelihoodColumn = layout.scalarColumn[kLikelihood];
  double currentLikelihood = 0;
  long long previousIteration = -1;
  long long row = 0;
  long long lineNumber = 1;
  const long long rows = static_cast<long long>(h.rowIteration.size());
  // Stops at the number of rows the probe accepted, so a cut last row, which the probe left out,
  // is not parsed here.
  while (row < rows && std::getline(in, line)) {
    ++lineNumber;
    stripReturn(line);
    if (line.empty()) continue;
    const char* p = line.c_str();
    const char* lineEnd = p + line.size();
    int c = 0;
    // Walks the fields in place, without a string for each. When the loop ends, `c` is the index
    // of the last field, so c + 1 is their number.
    for (;; ++c) {
      const char* tab = static_cast<const char*>(std::memchr(p, '\t', lineEnd - p));
      const char* fieldEnd = tab != nullptr ? tab : lineEnd;
      if (c < layout.columns && (c == 0 || used[c])) {
        char* end = nullptr;
        // strtod skips leading white space, and a tab is white space: on an empty field it would
        // run on and return the next column's number. Such fields are refused before it is called.
        const bool blank = p == fieldEnd || std::isspace(static_cast<unsigned char>(*p));
        value[c] = blank ? 0 : std::strtod(p, &end);
        // The number must fill the field exactly, so "1.5x" is refused. Words such as "inf" and
        // "nan" do parse, and are left to the finite checks further down.
        if (blank || end != fieldEnd) {
          *why = h.path + ": line " + std::to_string(lineNumber) + ": \"" +
                 std::string(p, fieldEnd) + "\" in column " + std::to_string(c + 1) +
                 " is no number";
          return false;
        }
      }
      if (tab == nullptr) break;
      p = tab + 1;
    }
    if (c + 1 != layout.columns) {
      *why = h.path + ": line " + std::to_string(lineNumber) + " has " + std::to_string(c + 1) +
             " values, the header has " + std::to_string(layout.columns) + " columns";
      return false;
    }
    // Checked in every row, kept or not, so a bad value in the burn-in also ends the reading.
    for (int s = 0; s < h.L; ++s) {
      const double x = value[layout.omegaColumn[s]];
      if (!nonNegative(x, h.path, lineNumber, "omega of codon", s, why)) return false;
    }
    for (int j = 0; j + 1 < h.L; ++j) {
      const double x = value[layout.rhoColumn[j]];
      if (!nonNegative(x, h.path, lineNumber, "rho of interval", j, why)) return false;
    }
    const long long iteration = static_cast<long long>(value[0]);
    // The likelihood column is the proposal's. The current state's value is known at the
    // start row and at accepted rows; a rejected row keeps the value of the row before, which
    // is exact only when no iteration lies between them.
    if (likelihoodColumn >= 0) {
      // Without the accepted column nobody can tell whether the row's value belongs to the state,
      // so it is taken as it stands and every row after the first makes the likelihood
      // approximate.
      if (layout.acceptedColumn < 0) {
        currentLikelihood = value[likelihoodColumn];
        if (row > 0) samples->likelihoodApproximate = true;
      } else if (row == 0 || value[layout.acceptedColumn] == 1) {
        currentLikelihood = value[likelihoodColumn];
      } else if (iteration != previousIteration + 1) {
        samples->likelihoodApproximate = true;
      }
    }
    // Thinning counts rows from the top of the file, not iterations as for data files. Rows at 0,
    // 10, 20, 30 with a burn-in of 15 and a thin of 2 keep only 20, which is row 2.
    const bool keep = iteration >= sel.burnin && row % sel.thin == 0;
    double scalars[kScalars] = {};
    for (int k = 0; k < kScalars; ++k) {
      if (present[k]) scalars[k] = value[layout.scalarColumn[k]];
    }
    // Replaces the proposal's value copied by the loop above with that of the current state.
    // Without a likelihood column this is 0 and the scalar is marked absent.
    scalars[kLikelihood] = currentLikelihood;
    // The values of a state are finite: an infinite mean would be no summary of it.
    for (int k = 0; k < kScalars; ++k) {
      if (present[k] && !std::isfinite(scalars[k])) {
        *why = h.path + ": line " + std::to_string(lineNumber) + ": " +
               (k == kLikelihood ? std::string("the log-likelihood of the state")
                                 : std::string(scalarName(k))) +
               " is " + valueWord(scalars[k]) + " (the values of a state must be finite numbers)";
        return false;
      }
    }
    samples->addToSeries(row, iteration, iteration >= sel.burnin, scalars);
    if (keep) {
      for (int s = 0; s < h.L; ++s) sites[s] = value[layout.omegaColumn[s]];
      for (int j = 0; j + 1 < h.L; ++j) intervals[j] = value[layout.rhoColumn[j]];
      samples->add(sites.data(), intervals.data(), scalars);
      samples->noteIteration(iteration);
      if (starts) addTraceBlockStarts(layout, value, samples);
    }
    // Set for every row, kept or not, because the likelihood rule needs the row directly before
    // this one.
    previousIteration = iteration;
    ++row;
  }
  return true;
}

}  // namespace

// The alignment a data file names, when it is found: at its absolute name, or beside the data
// file (where runs write them). Its sequences and whole codons as a FASTA file holds them; false
// when there is no such regular file or it holds no record.
bool alignmentSize(const std::string& dataPath, const std::string& fasta, int* n,
                   long long* codons) {
  // A name with a line break cannot have come from one header line as a file name, so it is
  // treated as not found.
  if (fasta.empty() || fasta.find_first_of("\r\n") != std::string::npos) return false;
  std::string where = fasta;
  if (fasta[0] != '/') {
    // The directory of the data file is put in front, slash included: "runs/a.dat" and "x.fa" give
    // "runs/x.fa". Without a slash the name stays relative to the working directory.
    const std::size_t slash = dataPath.rfind('/');
    where = (slash == std::string::npos ? std::string() : dataPath.substr(0, slash + 1)) + fasta;
  }
  std::string text, why;
  // Reads at most 1 GiB; a file that cannot be read within that counts as not found.
  if (!readBoundedFile(where, std::size_t{1} << 30, &text, &why)) return false;
  // A UTF-8 byte order mark and blank lines may come before the first record, but the first other
  // character must be ">".
  std::size_t p = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  p = text.find_first_not_of(" \t\r\n", p);
  if (p == std::string::npos || text[p] != '>') return false;
  *n = 0;
  // Characters of the first record only, gaps and all, without line ends. Its length stands for
  // the alignment, so 100 characters give 100 / 3 = 33 whole codons.
  long long first = 0;
  bool atLineStart = true;
  bool header = false;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    const bool lineEnd = c == '\n' || c == '\r';
    // A ">" opens a record only at the start of a line; inside a header it is plain text. CR and
    // LF both end a line, so CRLF files count the same.
    if (c == '>' && atLineStart) {
      ++*n;
      header = true;
    } else if (lineEnd) {
      header = false;
    } else if (!header && *n == 1) {
      ++first;
    }
    atLineStart = lineEnd;
  }
  *codons = first / 3;
  return true;
}

// A data file whose header gives other sizes than the alignment it names (found beside it) is
// not that alignment's run: its L would be summarised as codons the chain never had.
bool headerFitsItsAlignment(const RunHeader& h, std::string* why) {
  int n = 0;
  long long codons = 0;
  // An alignment that cannot be found proves nothing against the run, so the header is accepted.
  if (!alignmentSize(h.path, h.fasta, &n, &codons)) return true;
  if (n == h.n && codons == h.L) return true;
  *why = h.path + ": its header gives n = " + std::to_string(h.n) +
         " and L = " + std::to_string(h.L) + ", but the alignment it names, " + h.fasta +
         ", holds " + std::to_string(n) + " sequences of " + std::to_string(codons) +
         " codons: the header does not belong to that alignment";
  return false;
}

// Finds the kind of file from its first line and fills the header that readRun, statesFrom and
// sameAlignment work from. The header is reset first, so nothing of an earlier probe remains.
bool probeRun(const std::string& path, RunHeader* header, std::string* why) {
  *header = RunHeader();
  header->path = path;
  // Tested before the file is opened, because opening something like a named pipe can block until
  // a writer appears.
  const std::string kind = specialFileKind(path);
  if (!kind.empty()) {
    *why = path + ": is " + kind + "; give a trace or data file of the sampler (a regular file)";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = path + ": cannot open the file";
    return false;
  }
  std::string first;
  bool tooLong = false;
  // The length is bounded because the file may be anything, and one without line ends would
  // otherwise be read whole into memory.
  if (!getBoundedLine(in, first, kLongestLine, &tooLong)) {
    *why = path + (tooLong ? ": the first line is longer than " + megabytesText(kLongestLine) +
                                 ": this is no trace or data file of the sampler"
                           : std::string(": the file is empty"));
    return false;
  }
  stripReturn(first);
  if (startsWith(first, (std::string(datafile::kVersion) + datafile::kKeySeparator).c_str())) {
    header->kind = RunKind::DataFile;
    // Back to the start, since readDataHeader reads the version line itself.
    in.seekg(0);
    return readDataHeader(in, path, header, why) && headerFitsItsAlignment(*header, why);
  }
  // The whole first label must be "iter", alone or before a tab, so a word that merely begins with
  // it is not taken for a trace.
  if (first == "iter" || startsWith(first, "iter\t"))
    return probeTrace(in, path, first, header, why);
  *why = path + ": neither a data file nor a trace file of the sampler";
  return false;
}

long long statesFrom(const RunHeader& header, long long burnin) {
  if (header.kind == RunKind::DataFile) {
    // Both ends count: a last iteration of 100 and a burn-in of 20 leave 81 states, 20 to 100. A
    // burn-in beyond the end gives 0, and a negative one counts as 0. Thinning is not applied
    // here.
    return std::max(0LL, header.lastIteration - std::max(0LL, burnin) + 1);
  }
  const auto& rows = header.rowIteration;
  // The first row at or after the burn-in, found by binary search: rows 0, 10, 20, 30 with a
  // burn-in of 15 leave 2.
  return static_cast<long long>(rows.end() - std::lower_bound(rows.begin(), rows.end(), burnin));
}

// Needs a header filled by a successful probeRun, as both readers use its sizes and layout without
// checking them again.
bool readRun(const RunHeader& header, const Selection& selection, ChainSamples* samples,
             std::string* why) {
  why->clear();
  if (header.kind == RunKind::DataFile) return readDataFile(header, selection, samples, why);
  return readTrace(header, selection, samples, why);
}

// Each run is compared with the first one by codon count, and each data file also with the first
// data file. Traces carry no n, pi or FASTA name, so the count is all they are judged by. An empty
// list passes.
bool sameAlignment(const std::vector<RunHeader>& runs, std::string* why,
                   std::vector<std::string>* warnings) {
  const RunHeader* data = nullptr;
  for (const RunHeader& r : runs) {
    if (r.L != runs[0].L) {
      *why = "runs of different alignments: " + runs[0].path + " has " + std::to_string(runs[0].L) +
             " codons, " + r.path + " has " + std::to_string(r.L);
      return false;
    }
    if (r.kind != RunKind::DataFile) continue;
    if (data == nullptr) {
      data = &r;
      continue;
    }
    std::string differs;
    // The checks go from firm to weak evidence, and the first difference is the one reported. The
    // frequencies are compared exactly, without a tolerance.
    if (r.n != data->n) {
      differs = "n = " + std::to_string(data->n) + " and " + std::to_string(r.n);
    } else if (r.pi != data->pi) {
      differs = "different codon frequencies (pi)";
    } else if (!sameFileName(r.fasta, data->fasta)) {
      // n, L and pi agree: most likely one alignment under two names.
      if (warnings == nullptr) {
        differs = "FASTA files " + data->fasta + " and " + r.fasta;
      } else {
        warnings->push_back(data->path + " and " + r.path + " name different FASTA files (" +
                            data->fasta + " and " + r.fasta +
                            "), but n, L and the codon frequencies agree: taken as one alignment");
      }
    }
    if (!differs.empty()) {
      *why =
          "runs of different alignments: " + data->path + " and " + r.path + " (" + differs + ")";
      return false;
    }
  }
  return true;
}
