// Fatal errors and warnings: the program's ways of speaking about trouble.
#pragma once

#include <string>

constexpr int kFatalStatus = 13;

// Writes "ERROR: " + message + "\n" to standard output and ends the process with status 13
// through the C library's normal exit, so buffered output is flushed.
[[noreturn]] void error(const std::string& message);

// Writes "WARNING: " + message + "\n" to standard output; the run goes on.
void warning(const std::string& message);

// `text` with every control character (bytes below 32, and 127) written as \xHH, so that a NUL
// or a line end inside an input cannot cut or break a message. Other bytes are kept.
std::string printable(const std::string& text);

// The control-file reader's own fatal form: "Run-time error in ControlWizard::" + message +
// "\n" + "Exiting to system...\n", status 13.
[[noreturn]] void controlWizardError(const std::string& message);

// The same form for the triangular array template ("Run-time error in LowerTriangularMatrix::").
[[noreturn]] void lowerTriangularMatrixError(const std::string& message);

// The random package's fatal form: "Random Package run-time error...\n" + message + "\n" +
// "...now exiting to system...\n", status 13.
[[noreturn]] void randomError(const std::string& message);

// Test seam. Every fatal report first writes its full text to standard output, then calls the
// installed handler with that text and the status. The default handler flushes and exits; a
// unit test may install one that throws, so exact texts can be checked without a child process.
// The handler must not return.
using FatalHandler = void (*)(const std::string& text, int status);
void setFatalHandlerForTests(FatalHandler handler);

// Messages of work that runs beside other work, kept so that they come out in a fixed order.
// While a capture is active on a thread, that thread's warnings are appended to `text` instead
// of being written; a fatal report appends its text, sets `fatal` and throws CapturedFatal,
// which the work's own caller must catch on that thread. replay() then writes the text from the
// thread that owns the outputs and, after a fatal report, ends the process as the report would
// have. One capture per thread at a time.
struct CapturedFatal {};

class MessageCapture {
 public:
  void begin();  // activates on the calling thread
  void end();    // deactivates (also after a CapturedFatal)
  // Writes the kept text; after a fatal report ends the process with its status. Empties it.
  void replay();
  std::string text;
  bool fatal = false;
};
