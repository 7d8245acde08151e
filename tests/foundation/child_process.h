// Test support: runs a function in a forked child and captures its standard output and status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

struct ChildResult {
  std::string output;
  int status = -1;  // exit status, or -1 when the child did not exit normally
};

// Forks; the child sends its standard output into a pipe, runs `body` and, if `body` returns,
// flushes and exits with status 0. The parent collects everything the child printed.
inline ChildResult runInChild(const std::function<void()>& body) {
  ChildResult result;
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
  close(fds[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}
