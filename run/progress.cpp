// The progress report of a run on the console.
#include "run/progress.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Turns the iteration counts and clock readings its caller passes in into progress text. update()
// decides whether a line is due and line() composes it. On a terminal, width_ carries the length
// of the shown text from begin() through update() to clear(), so that later output covers it
// fully.
constexpr std::int64_t kTerminalIntervalMs = 250;
constexpr std::int64_t kPlainIntervalMs = 60000;
constexpr int kSteps = 20;  // a plain line per 5 %

// The first iteration count at or beyond step s of the run.
std::int64_t stepIteration(int niter, int s) {
  // Rounds up: 50 iterations at step 1 give (50 + 19) / 20 = 3. The 64-bit product cannot overflow
  // for a large niter.
  return (static_cast<std::int64_t>(niter) * s + kSteps - 1) / kSteps;
}

std::string rateText(double perSecond) {
  char text[32];
  if (perSecond >= 100) {
    std::snprintf(text, sizeof text, "%.0f", perSecond);
  } else {
    std::snprintf(text, sizeof text, "%.3g", perSecond);
  }
  return text;
}

}  // namespace

std::string durationText(double seconds) {
  // The negated test also catches NaN and the HUGE_VAL that line() passes at rate 0, and keeps
  // llround() in range.
  if (!(seconds < 1e9)) return "unknown time";
  const long long s = std::llround(seconds);
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld h %02lld min", s / 3600, (s % 3600) / 60);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%lld min %02lld s", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld s", s);
  }
  return text;
}

// Steps a resumed run has already reached are skipped: with niter 100 and done 30, nextStep_
// starts at 7.
Progress::Progress(std::ostream& out, int niter, int done, bool enabled, bool terminal,
                   std::int64_t nowMs)
    : out_(out),
      niter_(niter),
      startDone_(done),
      enabled_(enabled),
      terminal_(terminal),
      startMs_(nowMs) {
  while (nextStep_ <= kSteps && stepIteration(niter_, nextStep_) <= done) ++nextStep_;
}

std::string Progress::line(int done, std::int64_t nowMs) const {
  const double seconds = static_cast<double>(nowMs - startMs_) * 0.001;
  // The rate counts only iterations since this start; the floor of 1 ms prevents division by zero.
  const double rate = (done - startDone_) / (seconds > 0.001 ? seconds : 0.001);
  const int percent = niter_ > 0 ? static_cast<int>(100.0 * done / niter_) : 100;
  const double left = rate > 0 ? (niter_ - done) / rate : HUGE_VAL;
  return "Completed " + std::to_string(done) + " of " + std::to_string(niter_) + " iterations (" +
         std::to_string(percent) + " %), " + rateText(rate) + " per second, about " +
         durationText(left) + " left";
}

void Progress::begin() {
  if (!enabled_ || !terminal_) return;
  const std::string text =
      "Completed " + std::to_string(startDone_) + " of " + std::to_string(niter_) + " iterations";
  out_ << text << std::flush;
  width_ = text.size();
}

void Progress::update(int done, std::int64_t nowMs) {
  if (!enabled_) return;
  if (terminal_) {
    // The last iteration is shown however recent the previous line is.
    if (nowMs - lastMs_ < kTerminalIntervalMs && done != niter_) return;
    lastMs_ = nowMs;
    std::string text = line(done, nowMs);
    const std::size_t length = text.size();
    if (length < width_) text.append(width_ - length, ' ');
    width_ = length;
    out_ << '\r' << text << std::flush;
    return;
  }
  if (nextStep_ > kSteps || done < stepIteration(niter_, nextStep_)) return;
  // Returning without advancing nextStep_ keeps the step due, so its line comes with the first
  // update after the minute.
  if (shown_ && nowMs - lastMs_ < kPlainIntervalMs) return;
  out_ << line(done, nowMs) << '\n' << std::flush;
  shown_ = true;
  lastMs_ = nowMs;
  while (nextStep_ <= kSteps && stepIteration(niter_, nextStep_) <= done) ++nextStep_;
}

void Progress::clear() {
  if (!enabled_ || !terminal_ || width_ == 0) return;
  out_ << '\r' << std::string(width_, ' ') << std::flush;
  width_ = 0;
}
