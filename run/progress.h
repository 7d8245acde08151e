// The progress report of a run on the console: a line rewritten in place on a terminal, a
// plain line now and then otherwise.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

class Progress {
 public:
  // A run of `niter` iterations of which `done` are already done (a resumed run). With
  // `enabled` false nothing is ever printed. `terminal` chooses the rewritten line; otherwise
  // a plain line is printed at each further 5 % of the run, but after the first at most one a
  // minute. `nowMs` is the clock in milliseconds.
  Progress(std::ostream& out, int niter, int done, bool enabled, bool terminal, std::int64_t nowMs);

  // On a terminal: "Completed k of N iterations", the line later updates rewrite.
  void begin();
  // After each iteration: `done` iterations are done at time `nowMs`. On a terminal the line
  // is rewritten at most four times a second, with the rate and the estimated time left.
  void update(int done, std::int64_t nowMs);
  // On a terminal: blanks the rewritten line, so that what follows starts on a clean line
  // (after a '\r'). Elsewhere nothing.
  void clear();

  // The line for `done` iterations at `nowMs` (without '\r' or newline), as both forms show it:
  // "Completed k of N iterations (p %), R per second, about T left".
  std::string line(int done, std::int64_t nowMs) const;

 private:
  std::ostream& out_;
  int niter_;
  int startDone_;
  bool enabled_;
  bool terminal_;
  std::int64_t startMs_;
  std::int64_t lastMs_ = 0;
  bool shown_ = false;
  int nextStep_ = 1;       // the next 5 % step (1..20) a plain line waits for
  std::size_t width_ = 0;  // length of the rewritten line on the terminal
};

// "2 h 05 min", "3 min 07 s", "12 s".
std::string durationText(double seconds);
