// Checkpoints of a run: writing, atomically, and reading back with every check.
#include "run/checkpoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/bounded_input.h"
#include "foundation/diagnostics.h"

namespace {

// Turns the state of a run into text lines of a key and its values, and turns such text back into
// state, ending in a fatal error on the first mismatch. On the way out, body() passes one Writer
// through the sections, a checksum line seals the text, and writeAtomically() puts it in place. On
// the way in, the format, checksum, fingerprints and sizes are checked in that order before a
// Reader takes the sections in the same sequence, and checkChain() then tests the indices. A run
// of several chains wraps one complete sealed checkpoint per chain, each preceded by its length,
// and adds the driver's text.
const char* const kMagic = "veltrane checkpoint format";
const char* const kChecksumKey = "checksum ";
const std::string kWriteOrigin = "Veltrane::checkpoint(): ";
const std::string kReadOrigin = "Veltrane::resume(): ";
// Far more than the checkpoint of a run of this size holds (a few hundred bytes per codon and
// chain, a few per entry of the orderings): a longer file is read no further.
std::size_t longestCheckpoint(int n, int L, int norders, int heatedChains) {
  // Each product starts from a double, so large sizes cannot overflow int. With n = 10, L = 100,
  // norders = 10 and one chain the limit is 67108864 + 409600 + 3200 = 67521664 bytes.
  const double bytes =
      (64.0 * (1 << 20) + 4096.0 * std::max(L, 0) + 32.0 * std::max(norders, 0) * std::max(n, 0)) *
      std::max(heatedChains, 1);
  // Converting a double too large for size_t is undefined, so from 1e15 on a fixed 2^50 is
  // returned.
  return bytes < 1e15 ? static_cast<std::size_t>(bytes) : std::size_t{1} << 50;
}

// Always 16 lower-case digits with leading zeros, so 255 gives 00000000000000ff. The readers
// depend on that: checksums and fingerprints are compared as text, and readOutputChecksums()
// refuses any other length or upper-case digits.
std::string hex64(std::uint64_t x) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, x);
  return text;
}

// Hexadecimal floating point keeps every bit of a finite double, so strtod() in realValue() gives
// back exactly the value written: 0.1 becomes 0x1.999999999999ap-4. Decimal text of a few digits
// would make a resumed run drift from the one that was saved.
std::string real(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

// Writing: one "key value..." line at a time.
class Writer {
 public:
  void section(const char* name) { out_ << '[' << name << "]\n"; }
  // The value goes through the stream's default formatting, which rounds a double to six
  // significant digits. Reals therefore go through putReal(), or are joined into a string with
  // real() first.
  template <class T>
  void put(const char* key, const T& value) {
    out_ << key << ' ' << value << '\n';
  }
  void putReal(const char* key, double value) { out_ << key << ' ' << real(value) << '\n'; }
  // An empty vector leaves the bare key on its line. Reader::line() accepts that, and getInts()
  // with a count of 0 reads it back.
  void putInts(const char* key, const std::vector<int>& values) {
    out_ << key;
    for (int v : values) out_ << ' ' << v;
    out_ << '\n';
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// Reading: the lines in order, each checked against the key the format puts there.
class Reader {
 public:
  Reader(const std::string& path, const std::string& body) : path_(path), in_(body) {}

  // Callers go straight on to use what they parsed, so this must not return. It names the file and
  // the part that failed.
  [[noreturn]] void damaged(const std::string& what) {
    error(kReadOrigin + "checkpoint " + path_ + " is damaged (" + what + ")");
  }

  // True when the next line holds `key`; reads nothing.
  bool nextIs(const char* key) {
    // Peeks by remembering the position, reading a line and going back. The comparison includes
    // the blank after the key, so a longer key with the same beginning does not match.
    const std::streampos at = in_.tellg();
    std::string text;
    const bool found = static_cast<bool>(std::getline(in_, text)) &&
                       text.compare(0, std::strlen(key) + 1, std::string(key) + " ") == 0;
    // A getline() that fails at the end of the text leaves the stream failed, and seekg() would
    // then do nothing; the state has to be cleared before going back.
    in_.clear();
    in_.seekg(at);
    return found;
  }

  void section(const char* name) {
    std::string line;
    if (!std::getline(in_, line) || line != std::string("[") + name + "]") {
      damaged(std::string("section [") + name + "] expected");
    }
  }
  // The values of the next line, which must start with `key`.
  std::istringstream line(const char* key) {
    // Takes the whole line off the input and returns it as a stream standing just behind the key.
    // The caller then draws the values one by one and closes with endOfLine(), so a line that is
    // too short or too long cannot shift the reading of the next one.
    std::string text;
    if (!std::getline(in_, text)) damaged(std::string("key ") + key + " missing");
    std::istringstream fields(text);
    std::string found;
    fields >> found;
    if (found != key) damaged(std::string("key ") + key + " expected, found " + found);
    return fields;
  }
  long long integer(std::istringstream& fields, const char* key) {
    std::string token;
    if (!(fields >> token)) damaged(std::string("value of ") + key + " missing");
    // strtoll() reports overflow only through errno, which it never resets, so errno is cleared
    // first. The token must also be used up: "12x" stops at the x and counts as damage.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(token.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') damaged(std::string("value of ") + key + " is no integer");
    return v;
  }
  // Reads the hexadecimal form real() writes, and plain decimals as well. "inf" and "nan" are
  // numbers to strtod() and pass.
  double realValue(std::istringstream& fields, const char* key) {
    std::string token;
    if (!(fields >> token)) damaged(std::string("value of ") + key + " missing");
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (*end != '\0') damaged(std::string("value of ") + key + " is no number");
    return v;
  }
  // Trailing blanks are skipped and do no harm; one more token on the line is damage.
  void endOfLine(std::istringstream& fields, const char* key) {
    std::string extra;
    if (fields >> extra) damaged(std::string("extra values after ") + key);
  }
  long long getInt(const char* key) {
    std::istringstream f = line(key);
    const long long v = integer(f, key);
    endOfLine(f, key);
    return v;
  }
  double getReal(const char* key) {
    std::istringstream f = line(key);
    const double v = realValue(f, key);
    endOfLine(f, key);
    return v;
  }
  // The count comes from the caller, never from the file. Too few values fail in integer() and too
  // many in endOfLine(), so the vector returned always has exactly `count` entries.
  std::vector<int> getInts(const char* key, std::size_t count) {
    std::istringstream f = line(key);
    std::vector<int> v(count);
    for (int& x : v) x = static_cast<int>(integer(f, key));
    endOfLine(f, key);
    return v;
  }
  void skipLine() {
    std::string text;
    std::getline(in_, text);
  }
  // The content ends with the newline of its last line, so after a complete reading getline()
  // finds nothing, not even an empty line.
  void end() {
    std::string rest;
    if (std::getline(in_, rest)) damaged("text after the last section");
  }

 private:
  std::string path_;
  std::istringstream in_;
};

// Both kinds of slot share four integers and differ in the fifth value: the model number for
// omega, the real rho otherwise. An omega slot might read "omegaSlot 0 4 -1 5 3": start 0, end 4,
// no previous slot, next slot 5, model 3.
void writeSlot(Writer& w, const char* key, const SlotState& s, bool omega) {
  std::ostringstream v;
  v << s.start << ' ' << s.end << ' ' << s.prev << ' ' << s.next << ' ';
  if (omega) {
    v << s.model;
  } else {
    v << real(s.rho);
  }
  w.put(key, v.str());
}

// `omega` must be what writeSlot() was given for this line. A rho in hexadecimal form read as a
// model number stops at its x and is reported as damage.
SlotState readSlot(Reader& r, const char* key, bool omega) {
  std::istringstream f = r.line(key);
  SlotState s;
  s.start = static_cast<int>(r.integer(f, key));
  s.end = static_cast<int>(r.integer(f, key));
  s.prev = static_cast<int>(r.integer(f, key));
  s.next = static_cast<int>(r.integer(f, key));
  if (omega) {
    s.model = static_cast<int>(r.integer(f, key));
  } else {
    s.rho = r.realValue(f, key);
  }
  r.endOfLine(f, key);
  return s;
}

// The sections, each a writer and a reader of the same keys in the same order. A new piece of
// state is a new pair here, a new entry in body() and readSections(), and kCheckpointFormat + 1.

void writeRun(Writer& w, const CheckpointState& s) {
  // These sizes come first because parseCheckpoint() compares them with the run before the later
  // sections use them to decide how many lines and values to read.
  w.section("run");
  w.put("n", s.n);
  w.put("L", s.L);
  w.put("norders", s.norders);
  w.put("niter", s.niter);
  w.put("iteration", s.iteration);
}

// Only reads; the comparison with the sizes of the run and the range of `iteration` are left to
// parseCheckpoint().
void readRun(Reader& r, CheckpointState& s) {
  r.section("run");
  s.n = static_cast<int>(r.getInt("n"));
  s.L = static_cast<int>(r.getInt("L"));
  s.norders = static_cast<int>(r.getInt("norders"));
  s.niter = static_cast<int>(r.getInt("niter"));
  s.iteration = static_cast<int>(r.getInt("iteration"));
}

// Everything in RandomState that is written here must come back for the resumed run to draw the
// same numbers. The spare normal is written even when its flag is 0, so the line always holds two
// values. `name` lets the heated chains and the swaps use the same layout under section names of
// their own.
void writeRandom(Writer& w, const RandomState& g, const char* name = "random") {
  w.section(name);
  w.put("state",
        std::to_string(g.state1) + " " + std::to_string(g.state2) + " " + std::to_string(g.last));
  w.putInts("table", std::vector<int>(g.table, g.table + RandomState::kTableSize));
  w.put("seed", g.seed);
  w.put("draws", g.draws);
  w.put("spareNormal", std::string(g.spareNormalValid ? "1 " : "0 ") + real(g.spareNormal));
}

// The section name must be the one given to writeRandom(), or the reading ends there as damaged.
void readRandom(Reader& r, RandomState& g, const char* name = "random") {
  r.section(name);
  {
    std::istringstream f = r.line("state");
    g.state1 = static_cast<std::int32_t>(r.integer(f, "state"));
    g.state2 = static_cast<std::int32_t>(r.integer(f, "state"));
    g.last = static_cast<std::int32_t>(r.integer(f, "state"));
    r.endOfLine(f, "state");
  }
  const std::vector<int> table = r.getInts("table", RandomState::kTableSize);
  for (int j = 0; j < RandomState::kTableSize; ++j) g.table[j] = table[j];
  g.seed = static_cast<std::int32_t>(r.getInt("seed"));
  g.draws = r.getInt("draws");
  std::istringstream f = r.line("spareNormal");
  g.spareNormalValid = r.integer(f, "spareNormal") != 0;
  g.spareNormal = r.realValue(f, "spareNormal");
  r.endOfLine(f, "spareNormal");
}

// Slots and models are written without their numbers: the position in the list is the number.
// Their order must therefore be kept, since the links between slots and the model numbers refer to
// it.
void writeChain(Writer& w, const CheckpointState& s, const char* name = "chain") {
  w.section(name);
  w.put("nblocks", s.nblocks);
  w.put("nrblocks", s.nrblocks);
  w.putReal("phi", s.phi);
  w.putReal("likelihood", s.currentLikelihood);
  w.put("stale", std::to_string(s.firstStaleAlpha) + " " + std::to_string(s.lastStaleBeta));
  for (const SlotState& slot : s.omegaSlots) writeSlot(w, "omegaSlot", slot, true);
  w.putInts("omegaBlockOf", s.omegaBlockOf);
  for (const SlotState& slot : s.rhoSlots) writeSlot(w, "rhoSlot", slot, false);
  w.putInts("rhoBlockOf", s.rhoBlockOf);
  w.putInts("spareModels", s.spareModels);
  for (const ModelState& m : s.models) {
    w.put("model", std::string(m.built ? "1 " : "0 ") + real(m.mu) + " " + real(m.kappa) + " " +
                       real(m.omega));
  }
  w.putInts("orderings", s.orderings);
  // The line appears only when there are learned values, and the number of values on it is not
  // stored separately; readChain() finds it from where the line ends.
  if (s.hasLearned) {
    std::string text;
    for (int i = 0; i < s.learnedCount; ++i) text += (i ? " " : "") + real(s.learned[i]);
    w.put("learned", text);
  }
}

// Sizes come from the run at hand (already checked against the [run] section).
void readChain(Reader& r, CheckpointState& s, const char* name = "chain") {
  // s.n, s.L and s.norders must be set before this is called, by readRun() or by copying as
  // readHeated() does. L codons have L - 1 intervals between them, and none when L is 0.
  const int L = s.L;
  const int intervals = L > 0 ? L - 1 : 0;
  r.section(name);
  s.nblocks = static_cast<int>(r.getInt("nblocks"));
  s.nrblocks = static_cast<int>(r.getInt("nrblocks"));
  s.phi = r.getReal("phi");
  s.currentLikelihood = r.getReal("likelihood");
  {
    std::istringstream f = r.line("stale");
    s.firstStaleAlpha = static_cast<int>(r.integer(f, "stale"));
    s.lastStaleBeta = static_cast<int>(r.integer(f, "stale"));
    r.endOfLine(f, "stale");
  }
  // Slots and models are appended, so the state passed in must have empty lists. For L = 100 there
  // are 100 omega slots, 99 rho slots, 100 spare model numbers and 200 models.
  for (int i = 0; i < L; ++i) s.omegaSlots.push_back(readSlot(r, "omegaSlot", true));
  s.omegaBlockOf = r.getInts("omegaBlockOf", L);
  for (int i = 0; i < intervals; ++i) s.rhoSlots.push_back(readSlot(r, "rhoSlot", false));
  s.rhoBlockOf = r.getInts("rhoBlockOf", intervals);
  s.spareModels = r.getInts("spareModels", L);
  for (int i = 0; i < 2 * L; ++i) {
    std::istringstream f = r.line("model");
    ModelState m;
    m.built = r.integer(f, "model") != 0;
    m.mu = r.realValue(f, "model");
    m.kappa = r.realValue(f, "model");
    m.omega = r.realValue(f, "model");
    r.endOfLine(f, "model");
    s.models.push_back(m);
  }
  // The cast comes before the product, which could exceed an int: 50000 orderings of 50000 entries
  // are 2.5e9 values.
  s.orderings = r.getInts("orderings", static_cast<std::size_t>(s.norders) * s.n);
  s.hasLearned = r.nextIs("learned");
  if (s.hasLearned) {
    std::istringstream f = r.line("learned");
    for (int i = 0; i < kLearnedValues; ++i) s.learned[i] = r.realValue(f, "learned");
    // The mixture's five values follow the six of the other learned priors when it is learned.
    f >> std::ws;
    // When only blanks are left, std::ws has reached the end of the line and the shorter count
    // holds. Anything further selects the longer count, so a line of seven values is taken as one
    // of eleven and fails at the eighth.
    s.learnedCount = f.eof() ? kLearnedValues : kLearnedValuesWithMixture;
    for (int i = kLearnedValues; i < s.learnedCount; ++i) s.learned[i] = r.realValue(f, "learned");
    r.endOfLine(f, "learned");
  }
}

// The move type comes first because it decides whether the inserted values follow; readRecord()
// asks carriesInsertedValues() the same question before it reads on.
void writeRecord(Writer& w, const MoveRecord& m) {
  std::string text = std::to_string(m.moveType) + " " + (m.accepted ? "1 " : "0 ") +
                     real(m.param0) + " " + real(m.param1) + " " + real(m.likelihood) + " " +
                     real(m.alpha);
  if (carriesInsertedValues(m.moveType)) {
    for (double x : m.inserted) text += " " + real(x);
  }
  w.put("record", text);
}

// A change to what carriesInsertedValues() answers for a move type changes the length of its
// record line, and endOfLine() or realValue() then refuses checkpoints written before.
MoveRecord readRecord(Reader& r) {
  MoveRecord m;
  std::istringstream f = r.line("record");
  m.moveType = static_cast<int>(r.integer(f, "record"));
  m.accepted = r.integer(f, "record") != 0;
  m.param0 = r.realValue(f, "record");
  m.param1 = r.realValue(f, "record");
  m.likelihood = r.realValue(f, "record");
  m.alpha = r.realValue(f, "record");
  if (carriesInsertedValues(m.moveType)) {
    for (double& x : m.inserted) x = r.realValue(f, "record");
  }
  r.endOfLine(f, "record");
  return m;
}

// A negative byte count stands for an output the run does not write. writeOutputChecksums() and
// its reader decide by that sign.
void writeOutputs(Writer& w, const CheckpointState& s) {
  w.section("outputs");
  w.put("traceBytes", s.traceBytes);
  w.put("recordsBytes", s.recordsBytes);
  w.putReal("memTime", s.memTime);
  w.putReal("compTime", s.compTime);
  writeRecord(w, s.record);
}

// Must run before readOutputChecksums(), which looks at the sizes read here to know which
// checksums to expect.
void readOutputs(Reader& r, CheckpointState& s) {
  r.section("outputs");
  s.traceBytes = r.getInt("traceBytes");
  s.recordsBytes = r.getInt("recordsBytes");
  s.memTime = r.getReal("memTime");
  s.compTime = r.getReal("compTime");
  s.record = readRecord(r);
}

// The per-slot values are turned round into one line per quantity, each with kWindowSlots entries,
// so a change of kWindowSlots changes the format: the reader demands exactly that many.
void writeWindows(Writer& w, const ProposalWindows& p, const char* name = "windows") {
  w.section(name);
  w.put("tuneIterations", p.tuneIterations);
  w.put("iterationsDone", p.iterationsDone);
  std::string windows;
  std::vector<int> proposals, acceptances, batches;
  for (int t = 0; t < kWindowSlots; ++t) {
    windows += (t ? " " : "") + real(p.window[t]);
    proposals.push_back(p.batchProposals[t]);
    acceptances.push_back(p.batchAcceptances[t]);
    batches.push_back(p.batches[t]);
  }
  w.put("window", windows);
  w.putInts("batchProposals", proposals);
  w.putInts("batchAcceptances", acceptances);
  w.putInts("batches", batches);
}

// The integer arrays are read whole into vectors, which checks their lengths, and then copied into
// the fixed arrays.
void readWindows(Reader& r, ProposalWindows& p, const char* name = "windows") {
  r.section(name);
  p.tuneIterations = r.getInt("tuneIterations");
  p.iterationsDone = r.getInt("iterationsDone");
  std::istringstream f = r.line("window");
  for (int t = 0; t < kWindowSlots; ++t) p.window[t] = r.realValue(f, "window");
  r.endOfLine(f, "window");
  const std::size_t count = static_cast<std::size_t>(kWindowSlots);
  const std::vector<int> proposals = r.getInts("batchProposals", count);
  const std::vector<int> acceptances = r.getInts("batchAcceptances", count);
  const std::vector<int> batches = r.getInts("batches", count);
  for (int t = 0; t < kWindowSlots; ++t) {
    p.batchProposals[t] = proposals[t];
    p.batchAcceptances[t] = acceptances[t];
    p.batches[t] = batches[t];
  }
}

// The outputs' checksums: the last line, after every section (of any format).
const char* const kOutputChecksumsKey = "outputChecksums";

void writeOutputChecksums(Writer& w, const CheckpointState& s) {
  // An output that is not written gets "-" in place of its checksum, so the line always has two
  // fields: "00000000000000ff -" is a trace with a checksum and no records.
  w.put(kOutputChecksumsKey,
        (s.traceBytes < 0 ? std::string("-") : hex64(s.traceChecksum)) + " " +
            (s.recordsBytes < 0 ? std::string("-") : hex64(s.recordsChecksum)));
}

void readOutputChecksums(Reader& r, CheckpointState& s) {
  // The line is optional: without it the checkpoint is still accepted, and hasOutputChecksums
  // tells the caller that there is nothing to compare.
  s.hasOutputChecksums = r.nextIs(kOutputChecksumsKey);
  if (!s.hasOutputChecksums) return;
  std::istringstream f = r.line(kOutputChecksumsKey);
  // Pairs each output, in the order written, with whether the run writes it and where its checksum
  // goes, so that one loop checks both fields.
  const struct {
    bool present;
    std::uint64_t* checksum;
  } outputs[] = {{s.traceBytes >= 0, &s.traceChecksum}, {s.recordsBytes >= 0, &s.recordsChecksum}};
  for (const auto& o : outputs) {
    std::string token;
    if (!(f >> token)) r.damaged("value of outputChecksums missing");
    if (!o.present) {
      if (token != "-") r.damaged("a checksum of an output the run does not write");
      continue;
    }
    // With exactly 16 hexadecimal digits strtoull() can neither overflow nor meet a sign, so its
    // result needs no further check.
    if (token.size() != 16 || token.find_first_not_of("0123456789abcdef") != std::string::npos) {
      r.damaged("value of outputChecksums is no checksum");
    }
    *o.checksum = std::strtoull(token.c_str(), nullptr, 16);
  }
  r.endOfLine(f, kOutputChecksumsKey);
}

std::string counts(const std::vector<long long>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i)
    text += (i ? " " : "") + std::to_string(values[i]);
  return text;
}

// Like getInts(), but in long long and refusing negative values, since these are totals that only
// grow from 0.
std::vector<long long> readCounts(Reader& r, const char* key, std::size_t count) {
  std::istringstream f = r.line(key);
  std::vector<long long> v(count);
  for (long long& x : v) {
    x = r.integer(f, key);
    if (x < 0) r.damaged(std::string("a negative count in ") + key);
  }
  r.endOfLine(f, key);
  return v;
}

// Format 3: the heated chains beside chain 0.
void writeHeated(Writer& w, const CheckpointState& s) {
  // The state itself is chain 0 and was written before, so s.chains holds only the others. The
  // records, by contrast, cover every chain, chain 0 included.
  w.section("heated");
  w.put("chains", s.heatedChains);
  w.putInts("atTemperature", s.atTemperature);
  w.put("movesAt", counts(s.movesAt));
  w.put("acceptedAt", counts(s.acceptedAt));
  w.put("swapsTried", counts(s.swapsTried));
  w.put("swapsAccepted", counts(s.swapsAccepted));
  for (const MoveRecord& m : s.chainRecords) writeRecord(w, m);
  writeRandom(w, s.swapRandom, "swapRandom");
  for (const CheckpointState& c : s.chains) {
    writeRandom(w, c.random, "chainRandom");
    writeChain(w, c, "heatedChain");
    writeWindows(w, c.windows, "chainWindows");
  }
}

void readHeated(Reader& r, CheckpointState& s) {
  r.section("heated");
  const long long K = r.getInt("chains");
  // Compared before K is used as a size. readSections() comes here only with more than one chain,
  // so k - 1 below is at least 1.
  if (K != s.heatedChains) r.damaged("another number of chains");
  const std::size_t k = static_cast<std::size_t>(K);
  s.atTemperature = r.getInts("atTemperature", k);
  s.movesAt = readCounts(r, "movesAt", k);
  s.acceptedAt = readCounts(r, "acceptedAt", k);
  // One count fewer than there are chains: four chains carry three.
  s.swapsTried = readCounts(r, "swapsTried", k - 1);
  s.swapsAccepted = readCounts(r, "swapsAccepted", k - 1);
  for (std::size_t m = 0; m < k; ++m) s.chainRecords.push_back(readRecord(r));
  readRandom(r, s.swapRandom, "swapRandom");
  for (std::size_t m = 1; m < k; ++m) {
    // The heated section repeats no sizes, so they are copied from chain 0; readChain() takes its
    // list lengths from them.
    CheckpointState c;
    c.n = s.n;
    c.L = s.L;
    c.norders = s.norders;
    readRandom(r, c.random, "chainRandom");
    readChain(r, c, "heatedChain");
    readWindows(r, c.windows, "chainWindows");
    s.chains.push_back(std::move(c));
  }
}

std::string body(const RunFingerprint& fingerprint, const CheckpointState& s) {
  Writer w;
  // A run without heated chains is written in the one-chain format, which has no heated section.
  // parseCheckpoint() uses this number to refuse a file of the wrong kind before reading any
  // state.
  w.put(kMagic, s.heatedChains > 1 ? kCheckpointFormat : kOneChainCheckpointFormat);
  // The fingerprint of each setting follows the two that identify the run.
  w.put("fingerprint", hex64(fingerprint.settings) + " " + hex64(fingerprint.alignment) +
                           (fingerprint.perSetting.empty() ? "" : " " + fingerprint.perSetting));
  writeRun(w, s);
  writeRandom(w, s.random);
  writeChain(w, s);
  writeOutputs(w, s);
  writeWindows(w, s.windows);
  if (s.heatedChains > 1) writeHeated(w, s);
  writeOutputChecksums(w, s);
  return w.text();
}

// After the [run] section, which readCheckpoint() checks against the run first.
void readSections(Reader& r, CheckpointState& s) {
  // The order must mirror body() exactly, as each section is recognised only at the place where it
  // is expected. s.heatedChains has been set from the run by then, not from the file.
  readRandom(r, s.random);
  readChain(r, s);
  readOutputs(r, s);
  readWindows(r, s.windows);
  if (s.heatedChains > 1) readHeated(r, s);
  readOutputChecksums(r, s);
  r.end();
}

// The error number is passed in because cleaning up, here or in the caller, can change errno. Only
// the .part file is removed; an earlier checkpoint at `path` stays as it was.
[[noreturn]] void writeFailure(const std::string& path, const std::string& part, int code) {
  std::remove(part.c_str());
  error(kWriteOrigin + "cannot write checkpoint " + path + " (" + std::strerror(code) + ")");
}

// The upper bound is exclusive, as for an index into `hi` elements.
bool inRange(int x, int lo, int hi) { return x >= lo && x < hi; }

// Slots that form one chain from slot 0 covering units 0 .. units - 1, the map pointing every
// unit at its block, and the block count.
bool consistentBlocks(const std::vector<SlotState>& slots, const std::vector<int>& blockOf,
                      int units, int count) {
  // With no units there is nothing to walk, and slots[0] would not exist; a count of 0 or 1 is
  // accepted.
  if (units <= 0) return count == 0 || count == 1;
  int expectedStart = 0;
  int blocks = 0;
  int previous = -1;
  int s = 0;
  // Follows the links from slot 0. For five units in blocks 0-2 and 3-4, slot 0 ends at 2 and
  // links to 3, slot 3 links back to 0, ends at 4 and links to -1: expectedStart is then 5 and
  // blocks 2.
  while (s != -1) {
    // The range test has to precede slots[s], as s comes from the file.
    if (!inRange(s, 0, units) || blocks > units) return false;
    const SlotState& b = slots[s];
    // A block lives in the slot numbered like its first unit, and starts where the last one ended.
    // Starts therefore rise at every step, and links that form a loop are refused rather than
    // followed for ever.
    if (b.start != s || b.start != expectedStart || b.end < b.start || b.end >= units) return false;
    if (b.prev != previous) return false;
    for (int u = b.start; u <= b.end; ++u) {
      if (blockOf[u] != s) return false;
    }
    ++blocks;
    expectedStart = b.end + 1;
    previous = s;
    s = b.next;
  }
  // Reaching the end of the links is not enough: a chain that stops early leaves expectedStart
  // below `units`.
  return expectedStart == units && blocks == count;
}

// One chain's state: every number that will become a pointer or an index must be in range.
void checkChain(Reader& r, const CheckpointState& s, int n, int L) {
  const int intervals = L > 0 ? L - 1 : 0;
  // Counts the holders of each model, omega slots and the spare list together. A model held twice
  // would let a change made through one holder alter the other.
  std::vector<int> uses(2 * L, 0);
  for (const SlotState& slot : s.omegaSlots) {
    if (slot.model != -1) {
      if (!inRange(slot.model, 0, 2 * L)) r.damaged("model number out of range");
      ++uses[slot.model];
    }
    // Every slot's links are tested, including slots no block uses, because consistentBlocks()
    // sees only those it reaches from slot 0.
    if (slot.prev < -1 || slot.prev >= L || slot.next < -1 || slot.next >= L) {
      r.damaged("omega slot link out of range");
    }
  }
  for (int m : s.spareModels) {
    if (!inRange(m, 0, 2 * L)) r.damaged("spare model number out of range");
    ++uses[m];
  }
  for (int u : uses) {
    if (u > 1) r.damaged("a model held twice");
  }
  for (const SlotState& slot : s.rhoSlots) {
    if (slot.prev < -1 || slot.prev >= intervals || slot.next < -1 || slot.next >= intervals) {
      r.damaged("rho slot link out of range");
    }
  }
  if (!consistentBlocks(s.omegaSlots, s.omegaBlockOf, L, s.nblocks)) {
    r.damaged("omega blocks inconsistent");
  }
  // Skipped with fewer than two codons, where there are no intervals and so no rho blocks to walk.
  if (intervals > 0 && !consistentBlocks(s.rhoSlots, s.rhoBlockOf, intervals, s.nrblocks)) {
    r.damaged("rho blocks inconsistent");
  }
  // A start of 0 or more marks a slot in use, which needs a model; an unused slot may have -1.
  for (const SlotState& slot : s.omegaSlots) {
    if (slot.start >= 0 && slot.model == -1) r.damaged("omega block without a model");
  }
  for (int x : s.orderings) {
    if (!inRange(x, 0, n)) r.damaged("ordering entry out of range");
  }
  // -1 and L are both allowed, one step outside the codons 0 to L - 1 at either end.
  if (s.firstStaleAlpha < -1 || s.firstStaleAlpha > L || s.lastStaleBeta < -1 ||
      s.lastStaleBeta > L) {
    r.damaged("stale markers out of range");
  }
}

// The settings whose fingerprints differ between two lists "key=hex ...", as text such as
// "niter differs" or "seed and niter differ"; a setting in one list only differs too. Empty when
// `stored` holds no list (a checkpoint written before settings had fingerprints of their own).
std::string differingSettings(const std::string& stored, const std::string& current) {
  // Splits at the first "=" of each token and passes over tokens without one.
  const auto parse = [](const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
      const std::string::size_type eq = token.find('=');
      if (eq != std::string::npos) pairs.emplace_back(token.substr(0, eq), token.substr(eq + 1));
    }
    return pairs;
  };
  const auto before = parse(stored);
  if (before.empty()) return std::string();
  const auto now = parse(current);
  // Returns an empty string for a key that is not in the list, which the loops below take as a
  // difference.
  const auto hashOf = [](const std::vector<std::pair<std::string, std::string>>& pairs,
                         const std::string& key) {
    for (const auto& p : pairs) {
      if (p.first == key) return p.second;
    }
    return std::string();
  };
  std::vector<std::string> names;
  for (const auto& p : now) {
    if (hashOf(before, p.first) != p.second) names.push_back(p.first);
  }
  // Adds only the settings that are gone now. Those in both lists were compared above, so none is
  // named twice.
  for (const auto& p : before) {
    if (hashOf(now, p.first).empty()) names.push_back(p.first);
  }
  if (names.empty()) return std::string();
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with "and", the ones before with commas: three names give "a, b and
    // c differ".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text + (names.size() == 1 ? " differs" : " differ");
}

// Writes `text` to `path` atomically: to path + ".part", flushed to the disk, then renamed.
void writeAtomically(const std::string& path, const std::string& text) {
  // The temporary file lies beside the target because rename() replaces a file in one step only
  // within a file system. O_TRUNC discards what an interrupted write may have left in it.
  const std::string part = path + ".part";
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) writeFailure(path, part, errno);
  std::size_t written = 0;
  while (written < text.size()) {
    // write() may take only part of the text, so the loop goes on from what was written; an
    // interruption by a signal is simply tried again.
    const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close() may overwrite errno and the message would then give the wrong
      // reason.
      const int code = errno;
      close(fd);
      writeFailure(path, part, code);
    }
    written += static_cast<std::size_t>(got);
  }
  // The data must reach the disk before the rename. Otherwise a power failure could leave the new
  // name on an incomplete file with the old checkpoint already gone.
  if (fsync(fd) != 0) {
    const int code = errno;
    close(fd);
    writeFailure(path, part, code);
  }
  // Some file systems report a failed write only on closing, so this too is checked before the old
  // checkpoint is replaced.
  if (close(fd) != 0) writeFailure(path, part, errno);
  if (std::rename(part.c_str(), path.c_str()) != 0) writeFailure(path, part, errno);
}

// Everything of a checkpoint before its checksum line, when the checksum holds; fatal otherwise.
std::string checkedContent(const std::string& path, const std::string& text) {
  // Searches from the end because a checkpoint of several chains contains a checksum line for each
  // chain, and only the last one covers the whole. The newline before the mark stays in the
  // content, as it was there when the hash was taken.
  const std::size_t mark = text.rfind(std::string("\n") + kChecksumKey);
  const std::string content = mark == std::string::npos ? "" : text.substr(0, mark + 1);
  const std::string stored =
      mark == std::string::npos ? "" : text.substr(mark + 1 + std::strlen(kChecksumKey));
  // The stored part must be the 16 digits and a newline with nothing after, so a file cut within
  // its last line or with text appended fails as well.
  if (mark == std::string::npos || stored != hex64(contentHash(content)) + "\n") {
    error(kReadOrigin + "checkpoint " + path +
          " is damaged or truncated: its checksum does not match its content");
  }
  return content;
}

// The whole checkpoint file, refused when it is a special file or longer than `maxBytes`.
std::string readWhole(const std::string& path, std::size_t maxBytes) {
  // Asked before the file is opened, since opening a named pipe, for one, can wait for ever for a
  // writer.
  const std::string kind = specialFileKind(path);
  if (!kind.empty()) {
    error(kReadOrigin + "checkpoint " + path + " is " + kind + "; it must be a regular file");
  }
  // Opened and closed only to give a missing or unreadable file its own message, apart from the
  // one about length below.
  std::ifstream in(path.c_str(), std::ios::binary);
  if (!in.is_open()) error(kReadOrigin + "cannot open checkpoint " + path);
  in.close();
  std::string text, why;
  if (!readBoundedFile(path, maxBytes, &text, &why)) {
    error(kReadOrigin + "checkpoint " + path + " " + why + ", more than any checkpoint holds");
  }
  return text;
}

CheckpointState parseCheckpoint(const std::string& path, const std::string& text,
                                const RunFingerprint& fingerprint, int n, int L, int norders,
                                int niter, int heatedChains) {
  const std::string magic = std::string(kMagic) + " ";
  if (text.compare(0, magic.size(), magic) != 0) error(kReadOrigin + path + " is no checkpoint");
  // atoi() stops at the newline after the number, so the rest of the text does not matter.
  const int format = std::atoi(text.c_str() + magic.size());
  if (format != kCheckpointFormat && format != kOneChainCheckpointFormat) {
    error(kReadOrigin + "checkpoint " + path + " has format " + std::to_string(format) +
          "; this program reads formats " + std::to_string(kOneChainCheckpointFormat) + " and " +
          std::to_string(kCheckpointFormat));
  }
  // The one-chain format implies one chain; the other stores its number in the heated section, so
  // the run's own is assumed here and readHeated() compares the two. A one-chain file in a run of
  // 4 fails on 1 != 4, and a heated file in a run of 1 on the second condition.
  const int chainsInFile = format == kOneChainCheckpointFormat ? 1 : heatedChains;
  if (chainsInFile != heatedChains || (format == kCheckpointFormat && heatedChains < 2)) {
    error(kReadOrigin + "checkpoint " + path + " has format " + std::to_string(format) +
          ", which is that of " + (format == kCheckpointFormat ? "heated chains" : "one chain") +
          "; this run has " + std::to_string(heatedChains) +
          (heatedChains == 1 ? " chain" : " heated chains"));
  }
  // Comes after the format check, so that a file of another format is reported as such and not as
  // damaged.
  const std::string content = checkedContent(path, text);

  Reader r(path, content);
  r.skipLine();  // the format line, checked above
  {
    std::istringstream f = r.line("fingerprint");
    std::string settings;
    std::string alignment;
    f >> settings >> alignment;
    // The alignment is tested first: on other data a list of differing settings would mislead.
    // Fields missing from the line stay empty, match no hash and end here too.
    if (alignment != hex64(fingerprint.alignment)) {
      error(kReadOrigin + "checkpoint " + path +
            " belongs to a run on another alignment (or another version of it)");
    }
    if (settings != hex64(fingerprint.settings)) {
      std::string storedSettings;
      // The two hashes have been taken off the line, so the rest is the list of single settings,
      // used only to name those that differ.
      std::getline(f, storedSettings);
      const std::string differ = differingSettings(storedSettings, fingerprint.perSetting);
      error(kReadOrigin + "checkpoint " + path + " belongs to a run with other settings" +
            (differ.empty() ? "" : " (" + differ + ")") +
            ": the control file and options must be those of the run that wrote it");
    }
  }

  CheckpointState s;
  s.heatedChains = heatedChains;
  readRun(r, s);
  // Must stand before readSections(), which sizes its vectors by these numbers.
  if (s.n != n || s.L != L || s.norders != norders || s.niter != niter) {
    error(kReadOrigin + "checkpoint " + path + " belongs to a run of another size");
  }
  if (s.iteration < 0 || s.iteration > niter) r.damaged("iteration out of range");
  readSections(r, s);
  // Runs once everything is read, since models, slots and maps are checked against each other.
  checkChain(r, s, n, L);
  for (const CheckpointState& c : s.chains) checkChain(r, c, n, L);
  if (s.heatedChains > 1) {
    std::vector<int> seen(static_cast<std::size_t>(s.heatedChains), 0);
    for (int m : s.atTemperature) {
      // There are exactly heatedChains entries, so in range and none twice makes a permutation:
      // for three chains 2 0 1 passes and 2 0 2 does not. The range test comes first because m
      // indexes `seen`.
      if (!inRange(m, 0, s.heatedChains) || seen[m]++ != 0) {
        r.damaged("the chains at the temperatures are no permutation");
      }
    }
  }
  return s;
}

}  // namespace

void writeCheckpoint(const std::string& path, const RunFingerprint& fingerprint,
                     const CheckpointState& state) {
  std::string text = body(fingerprint, state);
  // The hash covers the body with its final newline, exactly what checkedContent() cuts out again.
  text += kChecksumKey + hex64(contentHash(text)) + "\n";
  writeAtomically(path, text);
}

CheckpointState readCheckpoint(const std::string& path, const RunFingerprint& fingerprint, int n,
                               int L, int norders, int niter, int heatedChains) {
  return parseCheckpoint(path, readWhole(path, longestCheckpoint(n, L, norders, heatedChains)),
                         fingerprint, n, L, norders, niter, heatedChains);
}

namespace {

// The format number is part of the text compared, so another number is refused as no checkpoint of
// several chains. It also differs from kMagic, which keeps the two kinds of file apart.
const char* const kChainsMagic = "veltrane chains checkpoint format 1";

// "key value": the value, or fatal as a damaged checkpoint.
std::size_t sizeAfter(const std::string& path, const std::string& content, std::size_t& at,
                      const std::string& key) {
  // Reads the line at `at` and moves `at` behind it, to the bytes whose length it gives. The blank
  // in the prefix keeps "chains 4" from being taken for the key "chain".
  const std::size_t end = content.find('\n', at);
  const std::string line = content.substr(at, end == std::string::npos ? end : end - at);
  const std::string prefix = key + " ";
  char* stop = nullptr;
  const unsigned long long value = line.compare(0, prefix.size(), prefix) == 0
                                       ? std::strtoull(line.c_str() + prefix.size(), &stop, 10)
                                       : 0;
  // `stop` stays null when the key does not match. A value above the size of the content is
  // refused at once, which also keeps the callers' at + bytes from wrapping round.
  if (end == std::string::npos || stop == nullptr || *stop != '\0' || value > content.size()) {
    error(kReadOrigin + "checkpoint " + path + " is damaged (line " + key + " expected)");
  }
  at = end + 1;
  return static_cast<std::size_t>(value);
}

}  // namespace

void writeChainsCheckpoint(const std::string& path, const RunFingerprint& fingerprint,
                           const std::vector<CheckpointState>& chains, const std::string& driver) {
  std::string text = std::string(kChainsMagic) + "\nchains " + std::to_string(chains.size()) + "\n";
  for (std::size_t c = 0; c < chains.size(); ++c) {
    // Each chain is a complete checkpoint with a checksum of its own, so parseCheckpoint() reads
    // it like a single file.
    std::string one = body(fingerprint, chains[c]);
    one += kChecksumKey + hex64(contentHash(one)) + "\n";
    text += "chain " + std::to_string(one.size()) + "\n" + one;
  }
  // The length in front lets the driver's text hold any lines, even ones that look like keys of
  // this format. The final checksum covers the chains and the driver's part together.
  text += "driver " + std::to_string(driver.size()) + "\n" + driver;
  text += kChecksumKey + hex64(contentHash(text)) + "\n";
  writeAtomically(path, text);
}

std::vector<CheckpointState> readChainsCheckpoint(const std::string& path,
                                                  const RunFingerprint& fingerprint, int chains,
                                                  int n, int L, int norders, int niter,
                                                  int heatedChains, std::string* driver) {
  // Every chain's checkpoint, and the stop rule's samples beside them.
  const std::string text = readWhole(path, static_cast<std::size_t>(std::max(chains, 1)) *
                                                   longestCheckpoint(n, L, norders, heatedChains) +
                                               (std::size_t{256} << 20));
  const std::string magic = std::string(kChainsMagic) + "\n";
  if (text.compare(0, magic.size(), magic) != 0) {
    error(kReadOrigin + "checkpoint " + path + " is no checkpoint of a run of several chains");
  }
  const std::string content = checkedContent(path, text);
  std::size_t at = magic.size();
  if (sizeAfter(path, content, at, "chains") != static_cast<std::size_t>(chains)) {
    error(kReadOrigin + "checkpoint " + path + " belongs to a run of another number of chains");
  }
  std::vector<CheckpointState> states;
  for (int c = 0; c < chains; ++c) {
    const std::size_t bytes = sizeAfter(path, content, at, "chain");
    // substr() would shorten the piece without a word, so the length is tested here.
    if (at + bytes > content.size()) error(kReadOrigin + "checkpoint " + path + " is damaged");
    states.push_back(parseCheckpoint(path, content.substr(at, bytes), fingerprint, n, L, norders,
                                     niter, heatedChains));
    at += bytes;
    // The chains are saved together at one iteration and compared with each other by the stop
    // rule, so a set from different iterations cannot be continued.
    if (states.back().iteration != states.front().iteration) {
      error(kReadOrigin + "checkpoint " + path + " is damaged (chains at other iterations)");
    }
  }
  const std::size_t bytes = sizeAfter(path, content, at, "driver");
  // The driver's text is the last part and must end exactly where the content does.
  if (at + bytes != content.size()) error(kReadOrigin + "checkpoint " + path + " is damaged");
  if (driver != nullptr) *driver = content.substr(at, bytes);
  return states;
}
