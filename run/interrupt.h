// Interrupts of a run: SIGINT, SIGTERM and SIGHUP ask the run to stop after the iteration in
// progress; a second one ends the process at once.
#pragma once

// Installs the handlers (SIGHUP's only when it is not ignored, as under nohup). The first
// SIGINT, SIGTERM or SIGHUP is noted and the run goes on until it
// looks; a second one ends the process immediately with status 128 + its number, as a shell
// reports a process killed by it. Also makes a write beyond the process's file-size limit fail
// as an ordinary write error (EFBIG) instead of killing the process.
void installInterruptHandlers();

// The number of the first signal received since installInterruptHandlers(), or 0.
int interruptSignal();

// "SIGINT", "SIGTERM", "SIGHUP" or "a signal".
const char* signalName(int signal);
