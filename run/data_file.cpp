// The data file: settings, data sizes, codon frequencies, timings, the starting state and every
// iteration's record, as text with 16 significant digits. The records are streamed to a file
// beside the data file while the chain runs; the finished file replaces the data file in one
// rename.
#include "run/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "run/veltrane.h"
#include "sampler/data_file_format.h"

namespace {

// Bytes moved per read when finish() copies the records, 1 MiB, so memory use does not grow with
// the length of the chain.
constexpr std::size_t kCopyBuffer = 1 << 20;

// Separators go between values, with none after the last, and a count of 0 writes nothing. Works
// for anything that can be indexed; `count` must not exceed its length.
template <class Sequence>
void writeList(std::ostream& out, const Sequence& values, int count) {
  for (int i = 0; i < count; ++i) {
    if (i > 0) out << datafile::kListSeparator;
    out << values[i];
  }
}

// One header line, key first. The value is printed with the stream's current precision, which
// writeDataHeader() sets beforehand.
template <class T>
void writeLine(std::ostream& out, const char* key, const T& value) {
  out << key << datafile::kKeySeparator << value << '\n' << std::flush;
}

void writePair(std::ostream& out, const char* key, const double* pair) {
  out << key << datafile::kKeySeparator;
  writeList(out, pair, 2);
  out << '\n' << std::flush;
}

// Gives -1 when the file cannot be examined, a value no real length can have.
std::int64_t fileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// A block-prior ratio is not finite when there is no block prior (a constant model) or when
// every unit is its own block (an independent model, a block length of 1, or L = 1): the file
// holds 0 then, so that every reader gets a number.
double writtenRatio(double ratio) { return std::isfinite(ratio) ? ratio : 0.0; }

}  // namespace

// The one exit for failed writes of the data file and its records. It does not return, so callers
// need no recovery code after it.
void dataFileWriteFailure() {
  error("ostream& operator<<(ostream&, VeltraneBase&): write failure");
}

// The lines up to the compute time are always written, in this order; those after it appear only
// when their setting is in use. The precision set on `out` stays set after the call.
void writeDataHeader(std::ostream& out, const VeltraneBase& v, int niterShown) {
  out.precision(datafile::kRecordPrecision);
  writeLine(out, datafile::kVersion, v.veltraneVersion);
  writeLine(out, datafile::kInitialized, v.initialized);
  writeLine(out, datafile::kConsoleOutput, v.settings.coutput);
  writeLine(out, datafile::kAlignment, v.settings.hapfile);
  writeLine(out, datafile::kEfficientLikelihood, v.settings.efficientLikelihood);
  writeLine(out, datafile::kStickyDebugEval, v.settings.stickyDebugEval);
  writeLine(out, datafile::kOmegaBlockPrior, v.priors.oBlock.endProbability);
  writeLine(out, datafile::kOmegaBlockPriorRatio, writtenRatio(v.priors.oBlock.logRatio));
  writeLine(out, datafile::kRhoBlockPrior, v.priors.rBlock.endProbability);
  writeLine(out, datafile::kRhoBlockPriorRatio, writtenRatio(v.priors.rBlock.logRatio));
  writeLine(out, datafile::kWriteBinary, v.settings.writeBinary);
  // The joint moves' probabilities are written only when one of them is proposed, the inner
  // blocks' (and the unused slot of the swap record before them) only when one of those is.
  int moveSlots = kClassicMoveTypes;
  for (int t = kClassicMoveTypes; t < kMoveTypes; ++t) {
    // Slots run upwards, so the last nonzero one decides and the list never shrinks again. A
    // nonzero probability below kJointMoveTypes extends it to the joint moves, one at or above it
    // to the full kMoveTypes. Zeros inside the chosen length are still written, so a value's
    // position keeps identifying its move.
    if (v.priors.prMOVE[t] != 0) moveSlots = t < kJointMoveTypes ? kJointMoveTypes : kMoveTypes;
  }
  out << datafile::kMoveProbabilities << datafile::kKeySeparator;
  writeList(out, v.priors.prMOVE, moveSlots);
  out << '\n' << std::flush;
  writeLine(out, datafile::kOmegaModel, blockModelName(v.priors.omegaModel));
  writeLine(out, datafile::kRhoModel, blockModelName(v.priors.rhoModel));
  writeLine(out, datafile::kMuPrior, v.priors.mu.type);
  writeLine(out, datafile::kKappaPrior, v.priors.kappa.type);
  writeLine(out, datafile::kOmegaPrior, v.priors.omega.type);
  writeLine(out, datafile::kRhoPrior, v.priors.rho.type);
  writeLine(out, datafile::kIndelPrior, v.priors.indel.type);
  writePair(out, datafile::kMuPriorParam, v.priors.mu.param);
  writePair(out, datafile::kKappaPriorParam, v.priors.kappa.param);
  writePair(out, datafile::kOmegaPriorParam, v.priors.omega.param);
  writePair(out, datafile::kRhoPriorParam, v.priors.rho.param);
  writePair(out, datafile::kIndelPriorParam, v.priors.indel.param);
  writeLine(out, datafile::kSequences, v.alignment.n);
  writeLine(out, datafile::kCodons, v.alignment.L);
  writeLine(out, datafile::kOrderings, v.settings.norders);
  out << datafile::kFrequencies << datafile::kKeySeparator;
  writeList(out, v.alignment.pi, v.alignment.pi.size);
  out << '\n' << std::flush;
  // The caller chooses this number; it is not read from the run's settings.
  writeLine(out, datafile::kIterations, niterShown);
  writeLine(out, datafile::kSeed, v.random->seed());
  writeLine(out, datafile::kCodonStates, v.alignment.maxCodon);
  writeLine(out, datafile::kMemoryTime, v.records.memTime);
  writeLine(out, datafile::kComputeTime, v.records.compTime);
  // Only when not the default, so that default runs keep their header line for line.
  if (v.alignment.ambiguousAsMissing) writeLine(out, datafile::kAmbiguous, datafile::kMissing);
  if (v.alignment.terminalGapsAsMissing) {
    writeLine(out, datafile::kTerminalGaps, datafile::kMissing);
  }
  if (windowsChanged(v.records.windows)) {
    writeLine(out, datafile::kTune, v.records.windows.tuneIterations);
    // The keys are matched to the moves by position alone: kWindowKeys must list them in the order
    // of kWindowedMoves, or a width would be stored under another move's key.
    int i = 0;
    for (const WindowedMove& m : kWindowedMoves) {
      writeLine(out, datafile::kWindowKeys[i++], v.records.windows.window[m.moveType]);
    }
  }
  // Only a run in the non-default mode says so, so that exact runs keep their files.
  if (v.settings.fastLikelihood) writeLine(out, datafile::kLikelihood, datafile::kFast);
  if (v.settings.heatedChains > 1) {
    writeLine(out, datafile::kHeatedChains, v.settings.heatedChains);
    writeLine(out, datafile::kHeat, v.settings.heat);
    writeLine(out, datafile::kSwapEvery, v.settings.swapEvery);
    // By adjacent pair of temperatures, the share of accepted swaps; by temperature, of moves.
    std::vector<double> swaps, moves;
    for (std::size_t t = 0; t < v.records.swapsTried.size(); ++t) {
      // A pair with no swap tried is written as 0, which avoids dividing by zero. Otherwise 30
      // accepted of 120 tried gives 0.25; the cast keeps the division from being done in integers.
      swaps.push_back(v.records.swapsTried[t] > 0
                          ? static_cast<double>(v.records.swapsAccepted[t]) /
                                v.records.swapsTried[t]
                          : 0.0);
    }
    for (std::size_t t = 0; t < v.records.movesAt.size(); ++t) {
      moves.push_back(v.records.movesAt[t] > 0
                          ? static_cast<double>(v.records.acceptedAt[t]) / v.records.movesAt[t]
                          : 0.0);
    }
    out << datafile::kSwapAcceptance << datafile::kKeySeparator;
    writeList(out, swaps, static_cast<int>(swaps.size()));
    out << '\n' << datafile::kMoveAcceptance << datafile::kKeySeparator;
    writeList(out, moves, static_cast<int>(moves.size()));
    out << '\n' << std::flush;
  }
  for (const WindowedMove& m : kExtendReaches) {
    // A factor of exactly 1.0 leaves no line, so a header without the key stands for 1.0. The key
    // is the option's own label, and the same holds for the split windows below.
    if (v.records.windows.window[m.moveType] != 1.0) {
      writeLine(out, m.option, v.records.windows.window[m.moveType]);
    }
  }
  for (const WindowedMove& m : kSplitWindows) {
    if (v.records.windows.window[m.moveType] != 1.0) {
      writeLine(out, m.option, v.records.windows.window[m.moveType]);
    }
  }
  if (v.priors.omegaSweepEvery > 0) {
    writeLine(out, datafile::kOmegaSweepEvery, v.priors.omegaSweepEvery);
  }
  // The table holds references into `v`, so nothing is copied, and the omega line comes before the
  // rho line when both are learned.
  const struct {
    const char* key;
    const BlockStartPrior& prior;
  } blockPriors[] = {{datafile::kOmegaBlockBeta, v.priors.oBlockBeta},
                     {datafile::kRhoBlockBeta, v.priors.rBlockBeta}};
  for (const auto& b : blockPriors) {
    if (!b.prior.learned) continue;
    const double ab[] = {b.prior.a, b.prior.b};
    writePair(out, b.key, ab);
  }
  const struct {
    const char* key;
    const HierarchicalPrior& prior;
  } valuePriors[] = {{datafile::kOmegaHierarchical, v.priors.omegaHyper},
                     {datafile::kRhoHierarchical, v.priors.rhoHyper}};
  for (const auto& h : valuePriors) {
    if (!h.prior.learned) continue;
    // Four values in fixed order, m0, v0, a0, b0; the line carries no names for them, so the order
    // is part of the format.
    const std::vector<double> hyper = {h.prior.m0, h.prior.v0, h.prior.a0, h.prior.b0};
    out << h.key << datafile::kKeySeparator;
    writeList(out, hyper, 4);
    out << '\n' << std::flush;
  }
  if (v.priors.omegaMixture.learned) {
    const MixturePrior& m = v.priors.omegaMixture;
    // Ten values without names: four of the low component, four of the high one, then aw and bw.
    // The count passed to writeList() has to follow any change to this list.
    const std::vector<double> hyper = {m.low.m0,  m.low.v0,  m.low.a0,  m.low.b0, m.high.m0,
                                       m.high.v0, m.high.a0, m.high.b0, m.aw,     m.bw};
    out << datafile::kOmegaMixture << datafile::kKeySeparator;
    writeList(out, hyper, 10);
    out << '\n' << std::flush;
  }
  if (!v.settings.stopNote.empty()) writeLine(out, datafile::kStop, v.settings.stopNote);
  // Must come last: this line separates the settings from the records that finish() appends
  // directly after it.
  out << datafile::kHeaderEnd << '\n' << std::flush;
}

// Does not delete the records file; in this class only finish() does. A run that ends early
// therefore leaves its records on disk, where resume() can pick them up.
DataFileWriter::~DataFileWriter() = default;

// A missing file counts as renameable, but any other stat() error, such as a folder that may not
// be searched, does not.
bool DataFileWriter::renameable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

// Derived from the data file's path alone, so resume() finds the records of an earlier run without
// having stored their name.
std::string DataFileWriter::recordsPath(const std::string& path) { return path + ".records"; }

// Records normally go beside the data file. When that path is a device or a pipe, a neighbour file
// makes no sense, so they go to a uniquely named scratch file in TMPDIR, or in /tmp when that is
// unset or empty.
void DataFileWriter::start(const std::string& path) {
  path_ = path;
  if (renameable(path)) {
    recordsPath_ = recordsPath(path);
  } else {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/veltrane-records-XXXXXX";
    // mkstemp() replaces the X's in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) error("Veltrane::initialize(): cannot create a scratch file for " + path);
    // mkstemp() has already created the file, which reserves the name; the stream below opens it
    // again by path.
    close(fd);
    recordsPath_ = name.data();
  }
  records_.open(recordsPath_.c_str(), std::ios::out | std::ios::trunc | std::ios::binary);
  if (!records_.is_open()) {
    error("Veltrane::initialize(): " + recordsPath_ + " cannot open for writing");
  }
  // The header and the records use the same precision; it belongs to the stream, so resume() has
  // to set it again.
  records_.precision(datafile::kRecordPrecision);
}

void DataFileWriter::resume(const std::string& path, std::int64_t bytes) {
  path_ = path;
  recordsPath_ = recordsPath(path);
  // Cutting comes before opening: records written after the checkpoint belong to iterations the
  // resumed chain makes again, and would otherwise stand in the file twice.
  if (truncate(recordsPath_.c_str(), static_cast<off_t>(bytes)) != 0) {
    error("Veltrane::resume(): " + recordsPath_ + " cannot be cut back to the checkpoint");
  }
  // Append mode keeps the records that remain after the cut; the truncating mode of start() would
  // erase them.
  records_.open(recordsPath_.c_str(), std::ios::out | std::ios::app | std::ios::binary);
  if (!records_.is_open()) {
    error("Veltrane::resume(): " + recordsPath_ + " cannot open for writing");
  }
  records_.precision(datafile::kRecordPrecision);
}

void DataFileWriter::writeStart(const StartRecord& s) {
  std::ostream& out = records_;
  datafile::writeStartRecord(out, s);
  // The stream buffers, so a full disk may show only at a later write or in flush(), which checks
  // again.
  if (out.fail()) dataFileWriteFailure();
}

void DataFileWriter::write(const MoveRecord& r) {
  std::ostream& out = records_;
  datafile::writeMoveRecord(out, r);
  if (out.fail()) dataFileWriteFailure();
}

// The length is asked of the file system, so the buffer has to be emptied first or its bytes would
// not be counted. The result is a position resume() can cut back to.
std::int64_t DataFileWriter::flush() {
  records_.flush();
  if (records_.fail()) dataFileWriteFailure();
  return fileSize(recordsPath_);
}

void DataFileWriter::sync() {
  flush();
  // fsync() needs a descriptor, so the file is opened a second time; it acts on the file's data,
  // whichever descriptor wrote it.
  const int fd = open(recordsPath_.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Closes the records, writes the header and a copy of the records to the target, and puts the
// result in place. It ends the writer's work: the records stream is closed afterwards.
void DataFileWriter::finish(const VeltraneBase& v, int niterShown, bool keepRecords) {
  flush();
  records_.close();
  if (records_.fail()) dataFileWriteFailure();

  const bool beside = renameable(path_);
  // The temporary file lies in the same folder as the data file, because rename() replaces a file
  // in one step only within one file system.
  const std::string target = beside ? path_ + ".part" : path_;
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (out == nullptr) dataFileWriteFailure();
  // The header is written by stream code but the target is a C file, so it is formatted in memory
  // and then written as one block.
  std::ostringstream header;
  writeDataHeader(header, v, niterShown);
  const std::string text = header.str();
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  std::FILE* in = std::fopen(recordsPath_.c_str(), "rb");
  // A missing records file counts as a failure; the copy loop is then skipped, so `in` is never
  // read while null.
  if (in == nullptr) ok = false;
  std::vector<char> buffer(kCopyBuffer);
  while (ok) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got) ok = false;
    // A short read means the end or an error, and ferror() tells which. Records of 2.5 MiB take
    // reads of 1, 1 and 0.5 MiB; a length that is an exact multiple ends with a read of 0 bytes.
    if (got < buffer.size()) {
      if (std::ferror(in)) ok = false;
      break;
    }
  }
  if (in != nullptr) std::fclose(in);
  if (std::fflush(out) != 0) ok = false;
  // The contents must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file. Pipes and devices do not generally support this, so it applies only to the
  // temporary file.
  if (beside && fsync(fileno(out)) != 0) ok = false;
  if (std::fclose(out) != 0) ok = false;
  // Happens only if every earlier step succeeded; until then an existing data file is untouched.
  if (ok && beside && std::rename(target.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) {
    // With a temporary file, only that is deleted and the records stay beside the data file.
    // Otherwise the scratch records are deleted, since the target is a device or pipe that must
    // not be removed.
    std::remove(beside ? target.c_str() : recordsPath_.c_str());
    dataFileWriteFailure();
  }
  // Scratch records go even when `keepRecords` is set: resume() looks only beside the data file
  // and could not find them.
  if (!keepRecords || !beside) std::remove(recordsPath_.c_str());
}
