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
