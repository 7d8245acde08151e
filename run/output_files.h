// Output files of a run: whether a name is the same file as another, and whether it can be
// written, decided without leaving anything behind.
#pragma once

#include <string>
#include <vector>

// Whether `a` and `b` name the same file however they are written (relative or absolute, with
// "." or ".." parts, through symbolic links, or as hard links of one file). Names of files that
// do not exist yet compare by their absolute form with every existing folder resolved.
bool sameFile(const std::string& a, const std::string& b);

// Whether `name` can be opened for writing. An existing file is opened for appending, so its
// content stays as it is; a file that had to be created to find out is removed again. Either
// way nothing is left behind that was not there before.
bool canWrite(const std::string& name);

// `name` without what a control file's text value takes in by mistake: a comment after a blank
// (" # ...") and blanks at the end. Equal to `name` when there is neither.
std::string nameWithoutComment(const std::string& name);

// Exclusive locks on the files a run writes as it goes (the trace, the data file's records), so
// that a second run given the same names is refused before it cuts them. A lock is held until
// the object is destroyed or the process ends, whatever ends it: the kernel drops the locks of a
// process that dies, so an interrupted or killed run never blocks the next one, and a resumed
// run takes them again.
class OutputLocks {
 public:
  OutputLocks() = default;
  ~OutputLocks();
  OutputLocks(const OutputLocks&) = delete;
  OutputLocks& operator=(const OutputLocks&) = delete;

  // Locks `path`, a regular file or, with `create`, a name not taken yet (created empty, never
  // cut). False when another process holds the lock, with `holder` naming it ("process 123:
  // veltrane run.ini" when the system says, else "another process"); a file this call created
  // is then removed.
  bool take(const std::string& path, bool create, std::string* holder);
  // Removes the files the locks created and releases every lock.
  void abandon();

 private:
  struct Held {
    int fd;
    std::string path;
    bool created;
  };
  std::vector<Held> held_;
};

// Whether the first `bytes` bytes of an output a checkpoint refers to are still as a run writes
// them: numbers separated by tabs and line ends (a data file's records), or, with `trace`, a
// line of labels and rows of as many numbers. "" when they are; else where they are not ("byte
// 1234"), or "its end" when the file is shorter.
std::string outputPrefixProblem(const std::string& path, long long bytes, bool trace);
