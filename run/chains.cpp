// Several independent chains in one run: each chain is a run of its own (its seed, its outputs,
// its share of the threads), moved side by side a stretch of iterations at a time; the driver
// shows one progress line, keeps every chain in one checkpoint and stops them all at the same
// iteration once their pooled diagnostics say that they agree.
#include "run/chains.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/run_options.h"
#include "foundation/diagnostics.h"
#include "foundation/posterior_stats.h"
#include "foundation/random.h"
#include "foundation/thread_pool.h"
#include "run/checkpoint.h"
#include "run/interrupt.h"
#include "run/progress.h"
#include "run/value_checks.h"
#include "run/veltrane.h"

// The order is fixed: entry q names value q of the array that followed() returns, and
// checkConvergence stores such indices as the worst quantities for checkText to look up here. A
// reordering must be made in both places.
const char* const kFollowedNames[kFollowed] = {
    "mu", "kappa", "thetaS", "indel", "omega blocks", "rho blocks", "log-likelihood"};

namespace {

const std::string kOrigin = "Veltrane::initialize(): ";

// The steady clock does not jump when the system time is changed, so differences between two
// readings are valid durations. A single reading has no meaning as a date.
std::int64_t nowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A whole number of at least `least`, or fatal naming the option.
int wholeOption(const std::string& text, const char* name, int least, int fallback) {
  // An empty text yields the fallback without the range test, so a fallback may lie outside the
  // range: burnin passes -1 although the least it accepts is 0.
  if (text.empty()) return fallback;
  double x;
  // Writing !(x >= least) instead of x < least also refuses NaN. The upper bound is the largest
  // int, which keeps the cast below defined; 2.5 fails the floor test.
  if (!numberIn(text, &x) || !(x >= least) || x != std::floor(x) || x > 2147483647.0) {
    error(kOrigin + name + " must be a whole number of " + std::to_string(least) +
          " or more, not \"" + printable(text) + "\"");
  }
  return static_cast<int>(x);
}

// A finite number in the range the check allows, or fatal naming the option and the range.
double realOption(const std::string& text, const char* name, double fallback, double low,
                  bool lowIncluded, double high, const char* range) {
  if (text.empty()) return fallback;
  double x;
  // The lower bound is either part of the range or not: maxSpread of exactly 0 is refused, minESS
  // of exactly 1 is accepted. The upper bound is part of the range in both cases.
  if (!numberIn(text, &x) || !std::isfinite(x) || (lowIncluded ? x < low : x <= low) || x > high) {
    error(kOrigin + name + " must be " + range + ", not \"" + printable(text) + "\"");
  }
  return x;
}

}  // namespace

// Reads the options into a local RunOptions with both echoes off, then turns the texts that
// concern several chains into checked numbers. The seed, file names, thread count, checkpoint and
// resume texts are copied as they are; runChains interprets them. The control file's text is kept
// in the plan, and runChains hands it to every chain.
ChainPlan readChainPlan(int argc, char** argv, const char* controlFile) {
  RunOptions o;
  std::string controlText;
  {
    // The run reads the options again and reports their warnings then; a fatal report here
    // is the one the run would give, and ends the program as it would.
    MessageCapture capture;
    capture.begin();
    try {
      ControlWizard control;
      ArgumentWizard arguments;
      registerOptions(control, arguments, o);
      control.set_echo(false);
      arguments.set_echo(false);
      controlText = ControlWizard::file_text(controlFile);
      std::istringstream text(controlText);
      control.read_stream(text, controlFile);
      arguments.read_arguments(argc, argv);
    } catch (const CapturedFatal&) {
      capture.end();
      capture.replay();
    }
    capture.end();
  }
  ChainPlan plan;
  plan.chains = wholeOption(o.chains, "chains", 1, 1);
  if (plan.chains > 64) error(kOrigin + "chains must be at most 64");
  // A trailing remark is cut at '#', and the blanks before it are trimmed next: "Converged  #
  // note" becomes "converged". Without a '#', find gives npos and substr keeps the whole text.
  const std::string stop = toLower(o.stop.substr(0, o.stop.find('#')));
  std::string word = stop;
  while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back()))) word.pop_back();
  if (word == "converged") {
    plan.stopConverged = true;
  } else if (!word.empty() && word != "niter") {
    error(kOrigin + "stop must be niter or converged, not \"" + printable(o.stop) + "\"");
  }
  plan.checkEvery = wholeOption(o.checkEvery, "checkEvery", 1, plan.checkEvery);
  // The fallback -1 means that no burn-in was given, and runChains then takes defaultBurnin. A
  // given 0 is a real choice: sampling starts at once.
  plan.burnin = wholeOption(o.burnin, "burnin", 0, -1);
  // The limit 1 itself is excluded because checkConvergence divides by maxRhat - 1. The same holds
  // for maxSpread below, which is a divisor there and so must be above 0.
  plan.maxRhat =
      realOption(o.maxRhat, "maxRhat", plan.maxRhat, 1.0, false, 1e300, "a finite number above 1");
  plan.minESS =
      realOption(o.minESS, "minESS", plan.minESS, 1.0, true, 1e300, "a finite number of 1 or more");
  plan.maxSpread = realOption(o.maxSpread, "maxSpread", plan.maxSpread, 0.0, false, 1.0,
                              "a number above 0 and at most 1");
  // With a single chain the lowest and highest share of a codon would be the same number, so the
  // spread test would hold without comparing anything.
  if (plan.stopConverged && plan.chains < 2) {
    error(kOrigin + "stop = converged compares chains: it needs chains of 2 or more");
  }
  plan.seedGiven = o.seed != kOptionUnsetInt;
  plan.seed = o.seed;
  plan.outfile = o.outfile;
  plan.datafile = o.datafile;
  plan.threads = o.threads;
  plan.checkpoint = o.checkpoint;
  plan.resume = o.resume;
  plan.summary = o.summary;
  plan.controlText = controlText;
  return plan;
}

// Chain 1 keeps the given seed, with 0 replaced by -1, and each later chain lies 104729 lower:
// seed -5 gives chain 3 the seed -5 - 209458 = -209463. Values below INT_MIN + 1 are moved up by
// 2147483647, so the result fits an int and can be negated. At most 64 chains span far less than
// that shift, so the seeds of one run stay distinct.
int chainSeed(int seed, int c) {
  long long s = (seed == 0 ? -1LL : static_cast<long long>(seed)) - 104729LL * (c - 1);
  while (s < static_cast<long long>(INT_MIN) + 1) s += 2147483647LL;
  return static_cast<int>(s);
}

// Puts the chain number before the extension: "out/run.txt" for chain 2 becomes
// "out/run_chain2.txt". An empty name stays empty, which later means that this output is not
// wanted.
std::string chainFileName(const std::string& name, int c) {
  if (name.empty()) return name;
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  // A dot inside a directory name, or one that opens the file name, does not start an extension:
  // "a.b/run" becomes "a.b/run_chain2" and ".trace" becomes ".trace_chain2".
  if (dot == std::string::npos || dot <= base) dot = name.size();
  return name.substr(0, dot) + "_chain" + std::to_string(c) + name.substr(dot);
}

// Takes one sample in two ways. The counts in `above` cover every sample, while the rows in `kept`
// are thinned to bound memory. Chains that have received equally many samples have the same factor
// and matching rows, which lets checkConvergence compare them index by index.
void ChainSamples::add(const std::array<double, kFollowed>& values,
                       const std::vector<char>& aboveOne) {
  if (above.size() != aboveOne.size()) above.assign(aboveOne.size(), 0);
  for (std::size_t k = 0; k < aboveOne.size(); ++k) above[k] += aboveOne[k];
  ++counted;
  // Only samples whose number is a multiple of `factor` get a row; the counts above have already
  // been updated for the others.
  if (counted % factor != 0) return;
  kept.push_back(values);
  if (kept.size() >= kMaxSamples) {
    // Keep every second sample: those `2 factor` intervals apart.
    std::size_t to = 0;
    // Row i holds sample (i + 1) * factor, so the odd rows are the multiples of twice the factor.
    // With factor 1 and rows for samples 1, 2, 3, 4, samples 2 and 4 remain, and the next row will
    // be sample 6, so the spacing stays even.
    for (std::size_t i = 1; i < kept.size(); i += 2) kept[to++] = kept[i];
    kept.resize(to);
    factor *= 2;
  }
}

// Judges the chains in two parts: R-hat and effective sample size for each followed quantity, then
// for each codon how far the chains' shares of samples with omega above one lie apart. Every test
// must hold for `converged`. Alongside, `slowest` collects the largest factor by which the run
// would have to grow, from which `more` is estimated.
ConvergenceCheck checkConvergence(const std::vector<const ChainSamples*>& chains,
                                  const ChainPlan& plan, int iteration, int burnin) {
  ConvergenceCheck c;
  c.iteration = iteration;
  c.sampled = iteration - burnin;
  c.worstRhat = 1.0;
  c.worstESS = std::numeric_limits<double>::infinity();
  double slowest = 1.0;  // how many times the iterations so far the slowest quantity needs
  bool ok = true;
  std::size_t shortest = chains.empty() ? 0 : chains[0]->kept.size();
  // The chains are cut to the shortest number of kept rows, so that the diagnostics get sequences
  // of equal length.
  for (const ChainSamples* s : chains) shortest = std::min(shortest, s->kept.size());
  for (int q = 0; q < kFollowed; ++q) {
    std::vector<std::vector<double>> values(chains.size());
    bool varies = false;
    for (std::size_t m = 0; m < chains.size(); ++m) {
      for (std::size_t i = 0; i < shortest; ++i) values[m].push_back(chains[m]->kept[i][q]);
      // Every value is compared with the first value of the first chain. Chains that each stand
      // still but at different values therefore count as varying, and their disagreement is not
      // skipped.
      for (double x : values[m]) varies = varies || x != values[0][0];
    }
    if (!varies && shortest > 0) continue;  // a quantity that never moves (fixed, or absent)
    const double rhat = rankNormalizedSplitRhat(values);
    const double ess = bulkEffectiveSampleSize(values);
    if (!(rhat <= c.worstRhat)) {
      c.worstRhat = rhat;
      c.worstRhatQuantity = q;
    }
    if (!(ess >= c.worstESS)) {
      c.worstESS = ess;
      c.worstESSQuantity = q;
    }
    // The negated comparisons also hold for NaN, so a diagnostic that cannot be computed prevents
    // convergence instead of passing unnoticed.
    if (!(rhat <= plan.maxRhat) || !(ess >= plan.minESS)) ok = false;
    // ESS grows with the iterations, R-hat - 1 falls about as their inverse.
    if (std::isfinite(ess) && ess > 0) slowest = std::max(slowest, plan.minESS / ess);
    // Only the excess over 1 counts: an R-hat of 1.03 against a limit of 1.01 asks for about 3
    // times the iterations. In the line above, an ESS of 100 against 400 asks for 4 times. A value
    // that is not finite gives no rate, so a doubling is assumed below.
    if (std::isfinite(rhat)) slowest = std::max(slowest, (rhat - 1.0) / (plan.maxRhat - 1.0));
    if (!std::isfinite(rhat) || !std::isfinite(ess)) slowest = std::max(slowest, 2.0);
  }
  const std::size_t codons = chains.empty() ? 0 : chains[0]->above.size();
  for (std::size_t k = 0; k < codons; ++k) {
    double low = 1.0, high = 0.0;
    for (const ChainSamples* s : chains) {
      // The share uses all counted samples, not just the kept rows. A chain without samples gets
      // 0, which avoids a division by zero.
      const double p = s->counted > 0 ? static_cast<double>(s->above[k]) / s->counted : 0.0;
      low = std::min(low, p);
      high = std::max(high, p);
    }
    const double spread = high - low;
    if (spread > c.worstSpread) {
      c.worstSpread = spread;
      c.worstSpreadCodon = static_cast<int>(k);
    }
  }
  if (codons > 0 && c.worstSpread > plan.maxSpread) {
    ok = false;
    // The spread of a share falls as the square root of the samples.
    const double r = c.worstSpread / plan.maxSpread;
    // Since the spread shrinks with the square root, the factor is squared: a spread of 0.2
    // against a limit of 0.1 needs about 4 times the samples.
    slowest = std::max(slowest, r * r);
  }
  // Fewer than four kept rows never count as converged, even when every quantity was skipped as
  // constant.
  if (shortest < 4) ok = false;
  c.converged = ok;
  // The factor includes the iterations already sampled, hence the - 1: a factor of 4 after 1000
  // sampled iterations gives 3000 more. When not converged the estimate is raised to at least
  // checkEvery, since no decision can fall before the next check.
  c.more = ok ? 0 : static_cast<long long>(std::ceil(std::max(0.0, slowest - 1.0) * c.sampled));
  if (!ok && c.more < plan.checkEvery) c.more = plan.checkEvery;
  return c;
}

std::string checkText(const ConvergenceCheck& c) {
  std::ostringstream out;
  out.precision(4);
  out << "after " << c.iteration << " iterations: R-hat ";
  if (std::isfinite(c.worstRhat)) {
    out << c.worstRhat;
  } else {
    out << "-";
  }
  if (c.worstRhatQuantity >= 0) out << " (" << kFollowedNames[c.worstRhatQuantity] << ")";
  out << ", ESS ";
  // The worst ESS is still infinite when every quantity was skipped as constant; a dash is printed
  // then, as for a value that is NaN.
  if (!std::isfinite(c.worstESS)) {
    out << "-";
  } else {
    out << std::floor(c.worstESS);
  }
  if (c.worstESSQuantity >= 0) out << " (" << kFollowedNames[c.worstESSQuantity] << ")";
  out << ", P(omega > 1) spread " << c.worstSpread;
  if (c.worstSpreadCodon >= 0) out << " (codon " << c.worstSpreadCodon + 1 << ")";
  return out.str();
}

// A given prefix is used unchanged. Otherwise it comes from the data file, or from the trace file
// if there is none, without its extension and usual ending: "out/flu_data.txt" gives "out/flu",
// and "flu_trace.txt" gives "flu".
std::string summaryPrefix(const std::string& given, const std::string& datafile,
                          const std::string& outfile) {
  if (!given.empty()) return given;
  const std::string& name = datafile.empty() ? outfile : datafile;
  const std::string tail = datafile.empty() ? "_trace" : "_data";
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot <= base) dot = name.size();
  std::string prefix = name.substr(0, dot);
  // The name must be longer than the ending, so a file called just "_data.txt" keeps "_data"
  // rather than leaving an empty file name.
  if (prefix.size() > base + tail.size() &&
      prefix.compare(prefix.size() - tail.size(), tail.size(), tail) == 0) {
    prefix.erase(prefix.size() - tail.size());
  }
  return prefix;
}

// Runs the summary program as a child process and waits for it. The copy beside the running
// executable is preferred, then the one at the built-in path. The result is -1 when no program is
// found or the fork fails, otherwise normally the child's exit status. A negative `converged`
// leaves the --converged option out.
int runSummary(const std::vector<std::string>& runs, long long burnin, const std::string& prefix,
               const std::string& verdict, int converged) {
  std::string tool;
  char self[4096];
  const ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
  if (got > 0) {
    // readlink does not terminate the text; one byte of the buffer was held back for this zero.
    self[got] = '\0';
    std::string dir = self;
    dir = dir.substr(0, dir.rfind('/') + 1);
    if (access((dir + "veltrane-summary").c_str(), X_OK) == 0) tool = dir + "veltrane-summary";
  }
  if (tool.empty() && access(VELTRANE_SUMMARY_BUILT, X_OK) == 0) tool = VELTRANE_SUMMARY_BUILT;
  if (tool.empty()) return -1;
  std::vector<std::string> args = {tool,       "--report", "--burnin",  std::to_string(burnin),
                                   "--prefix", prefix,     "--verdict", verdict};
  if (converged >= 0) {
    args.push_back("--converged");
    args.push_back(converged == 1 ? "yes" : "no");
  }
  args.push_back("--");
  for (const std::string& r : runs) args.push_back(r);
  std::vector<char*> argv;
  // The pointers refer to the strings inside `args`, so that vector must not change between here
  // and execv. The list must end in a null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Both buffers are emptied before the fork so that the text printed so far appears before the
  // child's, and the child does not inherit a copy of it.
  std::cout << std::flush;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execv(tool.c_str(), argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stream buffers, which belong
    // to the parent; 127 is the shell's usual status for a command that could not be run.
    _exit(127);
  }
  int status = 0;
  // A signal handler can interrupt the wait. That is no failure, so the wait is repeated for
  // EINTR.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The burn-in of a run: the tuned iterations, or a tenth of niter without tuning.
int defaultBurnin(const Veltrane& v) {
  const int tuned = v.priors.windows.tuneIterations;
  // Integer division: niter 5000 gives 500, and a niter below 10 gives no burn-in at all.
  return tuned > 0 ? tuned : v.settings.niter / 10;
}

// The message when the summary cannot be made, with the command that makes it.
void summaryFailed(int status, const std::vector<std::string>& runs, long long burnin,
                   const std::string& prefix) {
  std::cout << "WARNING: the summary " << (status < 0 ? "could not be started" : "failed")
            << "; run it with: veltrane-summary --report --burnin " << burnin << " --prefix "
            << prefix;
  for (const std::string& r : runs) std::cout << " " << r;
  std::cout << std::endl;
}

}  // namespace

// The summary of a run with one chain, without verdict or convergence answer. It returns 0 even
// when the summary fails, because the chain itself has finished; the user gets the command to
// repeat it.
int summarizeOneChain(const Veltrane& v, const std::string& prefix) {
  const std::string run = v.settings.datafile.empty() ? v.settings.outfile : v.settings.datafile;
  const int burnin = defaultBurnin(v);
  if (run.empty() || v.settings.niter <= burnin) {
    std::cout << "No summary: no output, or no iteration after the burn-in" << std::endl;
    return 0;
  }
  std::cout << "Summary of the chain after a burn-in of " << burnin << " iterations:" << std::endl;
  const int status = runSummary({run}, burnin, prefix, "", -1);
  if (status != 0) summaryFailed(status, {run}, burnin, prefix);
  return 0;
}

namespace {

std::string hexReal(double x) {
  char text[40];
  // Hexadecimal notation writes a double exactly, so a resumed run gets back the same bits and its
  // later checks are not changed by rounding. The longest finite value needs 24 characters.
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

}  // namespace

// For each chain, writes a header with the settings and both sizes, then one line per kept row,
// then one line of codon counts. readSamplesText reads in exactly this order, so the two must
// change together.
std::string samplesText(const std::vector<ChainSamples>& samples) {
  std::ostringstream out;
  for (const ChainSamples& s : samples) {
    out << "samples " << s.interval << ' ' << s.factor << ' ' << s.counted << ' ' << s.kept.size()
        << ' ' << s.above.size() << '\n';
    for (const auto& row : s.kept) {
      for (int q = 0; q < kFollowed; ++q) out << (q > 0 ? " " : "") << hexReal(row[q]);
      out << '\n';
    }
    for (std::size_t k = 0; k < s.above.size(); ++k) out << (k > 0 ? " " : "") << s.above[k];
    out << '\n';
  }
  return out.str();
}

// `samples` must already hold one element per chain, as the text does not state their number. On
// false some elements may have been overwritten, so the caller must not go on with them; runChains
// ends with an error.
bool readSamplesText(const std::string& text, std::vector<ChainSamples>& samples) {
  std::istringstream in(text);
  for (ChainSamples& s : samples) {
    std::string word;
    std::size_t kept = 0, codons = 0;
    // The sizes are checked before they are used for allocation, so a damaged header cannot ask
    // for an enormous amount of memory.
    if (!(in >> word >> s.interval >> s.factor >> s.counted >> kept >> codons) ||
        word != "samples" || s.interval < 1 || s.factor < 1 || s.counted < 0 ||
        kept > ChainSamples::kMaxSamples || codons > 100000000) {
      return false;
    }
    s.kept.assign(kept, {});
    for (auto& row : s.kept) {
      for (double& x : row) {
        if (!(in >> word)) return false;
        char* end = nullptr;
        // Each number is read as a word and converted by strtod, which accepts the hexadecimal
        // notation of hexReal. Characters left after the number mark the text as damaged.
        x = std::strtod(word.c_str(), &end);
        if (*end != '\0') return false;
      }
    }
    s.above.assign(codons, 0);
    for (long long& a : s.above) {
      if (!(in >> a) || a < 0 || a > s.counted) return false;
    }
  }
  std::string rest;
  // Anything left after the last chain means that the text does not fit this number of chains, and
  // is refused.
  return !(in >> rest);
}

namespace {

// The state of chain `v` as the stop rule follows it.
std::array<double, kFollowed> followed(const Veltrane& v) {
  // The order must match kFollowedNames. Without an indel state the fourth value is a constant 0,
  // which checkConvergence then skips as a quantity that never moves.
  const ChainState& c = v.coldChain();
  return {v.currentMu(),
          v.currentKappa(),
          v.thetaS(),
          v.alignment.maxCodon == 62 ? c.phi : 0.0,
          static_cast<double>(c.nblocks),
          static_cast<double>(c.nrblocks),
          c.currentLikelihood};
}

// Splits `threads` among `chains`: chains first (one group of threads per chain, or per chain
// that moves at a time when there are fewer threads than chains), then the rest of the threads
// among the groups, the first groups one more when they do not divide evenly.
int groupsOf(int threads, int chains) { return std::max(1, std::min(threads, chains)); }
// With 10 threads and 4 chains the groups get 3, 3, 2 and 2 threads. With 3 threads and 5 chains
// there are 3 groups of one thread, and the first two groups move two chains each in turn.
int groupThreads(int threads, int chains, int group) {
  const int groups = groupsOf(threads, chains);
  return std::max(1, threads / groups + (group < threads % groups ? 1 : 0));
}

}  // namespace

// Sets up the chains, restores them if resuming, then alternates between a parallel stretch and a
// serial part. Only the serial part prints, checks convergence, reacts to signals and writes
// checkpoints, so each of these sees the chains at rest at the same iteration. It returns 0 for a
// finished run, converged or not, and 128 plus the signal number for an interrupted one.
int runChains(const ChainPlan& plan, int argc, char** argv, const char* controlFile) {
  const int N = plan.chains;
  const bool seedFromClock = !plan.seedGiven;
  // The mask keeps 31 bits of the time, so the negation stays within int. The seed is printed
  // below, which allows the run to be repeated.
  const int seed = plan.seedGiven ? plan.seed : -static_cast<int>(std::time(nullptr) & 0x7fffffff);
  // Threads: as the run reads them (0: every core); a bad value is reported as a run reports it.
  int threads = 1;
  {
    std::string t = plan.threads.substr(0, plan.threads.find('#'));
    double x = 1;
    if (!t.empty() && numberIn(t, &x) && x >= 0 && x == std::floor(x) && x <= 4096) {
      threads = x == 0 ? availableCores() : static_cast<int>(x);
    }
  }
  const int groups = groupsOf(threads, N);
  std::cout << "Running " << N << " independent chains, " << groups
            << (groups == 1 ? " at a time" : " side by side") << " on " << threads
            << (threads == 1 ? " thread" : " threads") << "; chain seeds";
  for (int c = 1; c <= N; ++c) std::cout << (c > 1 ? ", " : " ") << chainSeed(seed, c);
  if (seedFromClock) std::cout << " (from the seed " << seed << ", drawn from the clock)";
  std::cout << std::endl;

  // The generators are declared before the chains, so they are destroyed after the chains that
  // were given pointers to them. Holding them by unique_ptr keeps their addresses fixed while the
  // vector grows.
  std::vector<std::unique_ptr<Random>> randoms;
  std::vector<std::unique_ptr<Veltrane>> chains;
  for (int c = 0; c < N; ++c) {
    ChainRole role;
    role.index = c;
    role.seed = chainSeed(seed, c + 1);
    role.outfile = chainFileName(plan.outfile, c + 1);
    role.datafile = chainFileName(plan.datafile, c + 1);
    // c % groups is the group that moves chain c in the task below, so the chain gets that group's
    // share of threads.
    role.threads = groupThreads(threads, N, c % groups);
    if (c > 0) {
      // The first chain's orderings are passed on row by row, so that the chains work with the
      // same ones. This is why the first chain must be initialized before the other roles are
      // filled in.
      const Matrix<int>& orderings = chains[0]->chain.orderings;
      for (int k = 0; k < orderings.rows; ++k) {
        for (int p = 0; p < orderings.cols; ++p) role.orders.push_back(orderings[k][p]);
      }
    }
    randoms.push_back(std::make_unique<Random>());
    // A process starts without a spare normal deviate; so does each chain's set-up, as when
    // the chain runs alone (the generators share the spare).
    RandomState fresh = randoms.back()->saveState();
    fresh.spareNormalValid = false;
    randoms.back()->restore(fresh);
    chains.push_back(std::make_unique<Veltrane>());
    chains.back()->setChainRole(role, plan.resume);
    chains.back()->setControlText(&plan.controlText);
    if (c == 0) {
      chains.back()->initialize(argc, argv, controlFile, randoms.back().get());
      continue;
    }
    // The other chains' set-up says what the first one's said, but for their seeds and
    // orderings: kept quiet unless it fails, and then written before its report.
    std::ostringstream quiet;
    // The console's buffer is swapped for a local one and must be put back on both ways out,
    // before `quiet` is destroyed; otherwise std::cout would write to a buffer that no longer
    // exists.
    std::streambuf* const console = std::cout.rdbuf(quiet.rdbuf());
    MessageCapture capture;
    capture.begin();
    try {
      chains.back()->initialize(argc, argv, controlFile, randoms.back().get());
    } catch (const CapturedFatal&) {
      capture.end();
      std::cout.rdbuf(console);
      std::cout << "Chain " << c + 1 << " of " << N << ":\n" << quiet.str() << std::flush;
      capture.replay();
    }
    capture.end();
    std::cout.rdbuf(console);
  }
  Veltrane& first = *chains[0];
  const int niter = first.settings.niter;
  const std::string checkpointFile = first.settings.checkpointFile;
  const std::string resumeFile = first.settings.resumeFile;

  // The stop rule's samples: every `thinning` iterations after the burn-in (the tuned
  // iterations, or a tenth of niter without tuning).
  const int burnin = plan.burnin >= 0 ? plan.burnin : defaultBurnin(first);
  const int interval = first.settings.thinning > 0 && first.settings.thinning != kUnsetInt
                           ? first.settings.thinning
                           : 1;
  std::vector<ChainSamples> samples(N);
  for (ChainSamples& s : samples) s.interval = interval;

  std::vector<CheckpointState> resumed;
  if (!resumeFile.empty()) {
    std::string driver;
    resumed = readChainsCheckpoint(resumeFile, first.settings.fingerprint, N, first.alignment.n,
                                   first.alignment.L, first.settings.norders, niter,
                                   first.settings.heatedChains, &driver);
    if (!readSamplesText(driver, samples)) {
      error("Veltrane::resume(): checkpoint " + resumeFile + " is damaged (samples)");
    }
  }
  // Every chain's outputs are checked before any of them is cut back to the checkpoint.
  for (int c = 0; c < N; ++c) chains[c]->claimOutputs(resumed.empty() ? nullptr : &resumed[c]);
  for (int c = 0; c < N; ++c) chains[c]->openOutputs(resumed.empty() ? nullptr : &resumed[c]);
  // One checkpoint holds every chain at the same iteration, so the first chain's count serves for
  // all of them.
  int done = resumed.empty() ? 0 : resumed[0].iteration;
  if (!resumed.empty()) {
    std::cout << "Resuming " << N << " chains from checkpoint " << resumeFile << " after " << done
              << " of " << niter << " iterations; seed " << seed << std::endl;
  }

  std::unique_ptr<ThreadPool> pool;
  try {
    pool = std::make_unique<ThreadPool>(groups);
  } catch (const std::system_error&) {
    error("Veltrane::initialize(): cannot start " + std::to_string(threads) + " threads");
  }
  std::vector<MessageCapture> captures(N);
  std::vector<std::ostringstream> consoles(N);
  // Each chain writes to a stream of its own, so the threads do not share one. The vector has its
  // final size already, which keeps these addresses valid.
  for (int c = 0; c < N; ++c) chains[c]->setConsole(&consoles[c]);
  const int L = first.alignment.L;

  installInterruptHandlers();
  const std::int64_t loopStart = nowMilliseconds();
  const bool terminal = isatty(STDOUT_FILENO) != 0;
  Progress progress(std::cout, niter, done, first.settings.coutput, terminal, loopStart);
  progress.begin();
  const bool checkpoints = !checkpointFile.empty();
  // Minutes become milliseconds. An interval of 3e16 ms or more is replaced by 2^55, which keeps
  // both the conversion and the later addition to the clock within 64 bits; such a checkpoint is
  // never due in practice.
  const double intervalMs = first.settings.checkpointEvery * 60000.0;
  const std::int64_t checkpointMs =
      intervalMs < 3e19 / 1e3 ? static_cast<std::int64_t>(intervalMs) : std::int64_t{1} << 55;
  std::int64_t nextCheckpoint = loopStart + checkpointMs;
  const auto saveCheckpoint = [&]() {
    std::vector<CheckpointState> states;
    for (auto& chain : chains) states.push_back(chain->checkpointNow());
    writeChainsCheckpoint(checkpointFile, first.settings.fingerprint, states, samplesText(samples));
  };

  int stopSignal = 0;
  bool converged = false;
  ConvergenceCheck last;
  bool checked = false;
  int stride = 1;  // iterations of a stretch: grows while stretches are short
  std::int64_t lastShown = -1;
  constexpr std::int64_t kCheckLineMs = 60000;
  while (done < niter) {
    // The sum is formed in 64 bits, as `done` plus the stride could exceed an int when niter is
    // near its limit.
    long long target = std::min<long long>(niter, static_cast<long long>(done) + stride);
    if (plan.stopConverged && done >= burnin) {
      // The next check lies a whole number of checkEvery after the burn-in: burn-in 500,
      // checkEvery 1000 and done 1700 give 500 + (1 + 1) * 1000 = 2500. Ending stretches there is
      // what makes the remainder test after the stretch succeed.
      const long long nextCheck =
          burnin + (static_cast<long long>(done - burnin) / plan.checkEvery + 1) * plan.checkEvery;
      target = std::min(target, nextCheck);
    } else if (plan.stopConverged) {
      target = std::min<long long>(target, burnin + plan.checkEvery);
    }
    const int end = static_cast<int>(target);
    const std::int64_t stretchStart = nowMilliseconds();
    // Group g moves chains g, g + groups, and so on, one after another. Each chain has its own
    // state, samples and capture, so no lock is needed; `done` and `end` are only read here and
    // change between stretches.
    auto task = [&](int g) {
      for (int c = g; c < N; c += groups) {
        Veltrane& v = *chains[c];
        ChainSamples& s = samples[c];
        MessageCapture& capture = captures[c];
        capture.begin();
        try {
          int at = done;
          std::vector<char> aboveOne(static_cast<std::size_t>(L), 0);
          while (at < end) {
            // Heated segments end at the next sample, so that every sample is a state.
            int stretchEnd = end;
            if (at >= burnin) {
              // Before the burn-in ends the segment stops there at the latest; afterwards it stops
              // at the next sample. With burn-in 500, interval 10 and iteration 507 this gives
              // 510.
              stretchEnd = std::min<long long>(
                  end, burnin + (static_cast<long long>(at - burnin) / interval + 1) * interval);
            } else {
              stretchEnd = std::min(end, burnin);
            }
            v.setStretchEnd(stretchEnd);
            at = v.advance(nullptr);
            // The state at the burn-in itself is not a sample; the first one follows a full
            // interval later.
            if (at > burnin && (at - burnin) % interval == 0) {
              for (int k = 0; k < L; ++k) aboveOne[k] = v.omegaAboveOne(k) ? 1 : 0;
              s.add(followed(v), aboveOne);
            }
          }
        } catch (const CapturedFatal&) {
        }
        // A fatal report stops only this chain's stretch and must not leave the task. The capture
        // keeps it, and the main thread replays it once the groups have finished.
        capture.end();
      }
    };
    pool->run(task);
    for (int c = 0; c < N; ++c) {
      // Chain output is printed after the stretch, in chain order, so lines of different chains do
      // not mix. A leading carriage return is removed because the prefix line supplies its own.
      const std::string text = consoles[c].str();
      if (!text.empty()) {
        progress.clear();
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
          if (!line.empty() && line[0] == '\r') line.erase(0, 1);
          std::cout << "\rChain " << c + 1 << ": " << line << std::endl;
        }
        consoles[c].str("");
      }
      if (!captures[c].text.empty() || captures[c].fatal) {
        progress.clear();
        captures[c].replay();
      }
    }
    done = end;
    const std::int64_t now = nowMilliseconds();
    // Stretches double from one iteration until one takes at least 100 ms or the stride reaches
    // 2^20. Short stretches keep the progress line and the reaction to signals prompt, long ones
    // save the cost of meeting between stretches.
    if (now - stretchStart < 100 && stride < (1 << 20)) stride *= 2;
    progress.update(done, now);
    if (plan.stopConverged && done > burnin && (done - burnin) % plan.checkEvery == 0) {
      std::vector<const ChainSamples*> all;
      for (const ChainSamples& s : samples) all.push_back(&s);
      last = checkConvergence(all, plan, done, burnin);
      checked = true;
      // A line for the first check, for a decision, and otherwise at most one a minute.
      if (first.settings.coutput &&
          (last.converged || lastShown < 0 || now - lastShown >= kCheckLineMs)) {
        lastShown = now;
        progress.clear();
        std::cout << "\rCheck " << checkText(last) << (last.converged ? ": converged" : ": not yet")
                  << std::endl;
      }
      // Only convergence before niter ends the loop early. At niter the loop ends by itself, and
      // the assignment below records the result for the stop note.
      if (last.converged && done < niter) {
        converged = true;
        break;
      }
      converged = last.converged;
    }
    // A signal takes effect only between stretches, when the chains stand at the same iteration.
    // One that arrives during the last stretch is ignored, and the run completes normally.
    if (done < niter && interruptSignal() != 0) {
      stopSignal = interruptSignal();
      break;
    }
    if (checkpoints && done < niter && nowMilliseconds() >= nextCheckpoint) {
      saveCheckpoint();
      // The next interval is counted from the end of the writing, so slow writes do not make
      // checkpoints follow each other without pause.
      nextCheckpoint = nowMilliseconds() + checkpointMs;
    }
  }
  progress.clear();
  if (stopSignal != 0 && checkpoints) saveCheckpoint();
  std::ostringstream stopNote;
  if (plan.stopConverged) {
    if (converged && done < niter) {
      stopNote << "converged after " << done << " iterations";
    } else if (converged) {
      stopNote << "converged at niter, " << done << " iterations";
    } else if (stopSignal == 0) {
      stopNote << "niter reached, " << done << " iterations, not converged";
    }
  }
  for (auto& chain : chains) {
    chain->closeTrace();
    // The note must be set before finishOutputs is called below. It stays empty after a signal or
    // when no stop rule was asked for.
    chain->settings.stopNote = stopNote.str();
  }
  const double minutes = chains[0]->records.compTime;
  if (stopSignal != 0) {
    for (auto& chain : chains) chain->finishOutputs(done, checkpoints || !resumeFile.empty());
    std::cout << "\rStopped by " << signalName(stopSignal) << " after " << done << " of " << niter
              << " iterations in " << minutes << " minutes; the outputs hold these iterations";
    if (checkpoints) std::cout << "; continue with -resume " << checkpointFile;
    std::cout << std::endl;
    // The shell's convention for a process ended by a signal: SIGINT, number 2, gives 130.
    return 128 + stopSignal;
  }
  if (converged && done < niter) {
    std::cout << "\rConverged: stopped every chain after " << done << " of " << niter
              << " iterations in " << minutes << " minutes" << std::endl;
  } else {
    std::cout << "\rCompleted " << niter << " of " << niter << " in " << minutes << " minutes"
              << std::endl;
  }
  for (int c = 0; c < N; ++c) {
    if (chains[c]->settings.heatedChains > 1) {
      std::cout << "Chain " << c + 1 << ": ";
      chains[c]->reportHeatedChains();
    }
    chains[c]->finishOutputs(done, false);
  }
  // The checkpoint is removed only here, after every chain's outputs are finished; an interrupted
  // run has returned above and keeps it.
  if (checkpoints) std::remove(checkpointFile.c_str());

  // The verdict: that of the last check, or of a check of the whole run when there was none.
  if (!checked && done > burnin) {
    std::vector<const ChainSamples*> all;
    for (const ChainSamples& s : samples) all.push_back(&s);
    last = checkConvergence(all, plan, done, burnin);
    checked = true;
  }
  std::string verdict;
  if (!checked) {
    verdict = "not checked: the run ended before the burn-in of " + std::to_string(burnin) +
              " iterations did";
  } else if (last.converged) {
    verdict = "converged " + checkText(last);
  } else {
    verdict = "not converged " + checkText(last) + "; the slowest quantity needs about " +
              std::to_string(last.more) + " more iterations";
  }
  // The summary of the chains, with the burn-in of the stop rule, and its answer.
  std::vector<std::string> runs;
  for (const auto& chain : chains) {
    runs.push_back(chain->settings.datafile.empty() ? chain->settings.outfile
                                                    : chain->settings.datafile);
  }
  const std::string prefix = summaryPrefix(plan.summary, plan.datafile, plan.outfile);
  // The chains' names derive from the same plan, so the first being empty stands for all of them.
  if (runs[0].empty() || done <= burnin) {
    std::cout << "No summary: no output, or no iteration after the burn-in" << std::endl;
  } else {
    std::cout << "Summary of the " << N << " chains after a burn-in of " << burnin
              << " iterations:" << std::endl;
    const int status =
        runSummary(runs, burnin, prefix, "Verdict: " + verdict, checked ? last.converged : -1);
    if (status != 0) summaryFailed(status, runs, burnin, prefix);
  }
  std::cout << "Verdict: " << verdict << std::endl;
  return 0;
}
