// Fatal errors and warnings.
#include "foundation/diagnostics.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void defaultFatal(const std::string&, int status) { std::exit(status); }

FatalHandler fatalHandler = nullptr;

// Each thread has its own pointer, so a capture begun on one thread leaves the messages of the
// others alone.
thread_local MessageCapture* activeCapture = nullptr;

// An active capture takes precedence: the text is kept and the throw unwinds to the work's caller,
// with nothing written and no handler called.
[[noreturn]] void fatal(const std::string& text) {
  if (activeCapture != nullptr) {
    activeCapture->text += text;
    activeCapture->fatal = true;
    throw CapturedFatal();
  }
  std::fputs(text.c_str(), stdout);
  if (fatalHandler != nullptr) {
    fatalHandler(text, kFatalStatus);
  }
  defaultFatal(text, kFatalStatus);
}

}  // namespace

void setFatalHandlerForTests(FatalHandler handler) { fatalHandler = handler; }

void error(const std::string& message) { fatal("ERROR: " + message + "\n"); }

void warning(const std::string& message) {
  if (activeCapture != nullptr) {
    activeCapture->text += "WARNING: " + message + "\n";
    return;
  }
  std::printf("WARNING: %s\n", message.c_str());
}

void MessageCapture::begin() { activeCapture = this; }

void MessageCapture::end() {
  // Ending a capture that is not the active one leaves the active one in place.
  if (activeCapture == this) activeCapture = nullptr;
}

void MessageCapture::replay() {
  // Copied and cleared first because ::fatal does not return. Call end() before this, or a fatal
  // text goes back into the active capture.
  const std::string kept = text;
  const bool wasFatal = fatal;
  text.clear();
  fatal = false;
  if (wasFatal) ::fatal(kept);
  std::fputs(kept.c_str(), stdout);
}

std::string printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    // Where char is signed, bytes from 128 up would be negative and pass the test below 32.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      shown += "\\x";
      // High half first: a line feed, byte 10, gives 0 and then A, so \x0A.
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

void controlWizardError(const std::string& message) {
  fatal("Run-time error in ControlWizard::" + message + "\nExiting to system...\n");
}

void lowerTriangularMatrixError(const std::string& message) {
  fatal("Run-time error in LowerTriangularMatrix::" + message + "\nExiting to system...\n");
}

void randomError(const std::string& message) {
  fatal("Random Package run-time error...\n" + message + "\n...now exiting to system...\n");
}
