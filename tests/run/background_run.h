// Test support: a run of the real binary in the background, to be signalled or killed, and the
// data file without the lines that time the run.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"

// The data file without its two timing lines.
inline std::string withoutTimes(const std::string& data) {
  std::string out;
  for (const std::string& line : lines(data)) {
    if (line.rfind("memTime = ", 0) == 0 || line.rfind("compTime = ", 0) == 0) continue;
    out += line + "\n";
  }
  return out;
}

// A run of the program in the background, its console going to a file of the folder.
class Background {
 public:
  // With `fileSizeLimit` > 0 no file the program writes may grow beyond that many bytes; with
  // `hangUpIgnored` the program starts as under nohup, else as from a terminal.
  Background(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& log,
             long long fileSizeLimit = 0, bool hangUpIgnored = false) {
    pid_ = fork();
    if (pid_ == 0) {
      std::signal(SIGHUP, hangUpIgnored ? SIG_IGN : SIG_DFL);
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      if (std::freopen(log.c_str(), "w", stdout) == nullptr) _exit(126);
      if (fileSizeLimit > 0) {
        struct rlimit limit;
        limit.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
        limit.rlim_max = static_cast<rlim_t>(fileSizeLimit);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      }
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(VELTRANE_BINARY));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VELTRANE_BINARY, argv.data());
      _exit(127);
    }
  }
  ~Background() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  bool running() {
    if (finished_) return false;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      finished_ = true;
      raw_ = raw;
    }
    return !finished_;
  }
  void signal(int s) { kill(pid_, s); }
  pid_t pid() const { return pid_; }
  // Waits for the end; the exit status, or -1 when a signal ended it.
  int wait() {
    if (!finished_) {
      waitpid(pid_, &raw_, 0);
      finished_ = true;
    }
    return WIFEXITED(raw_) ? WEXITSTATUS(raw_) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool finished_ = false;
  int raw_ = 0;
};
