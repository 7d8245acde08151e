// Output files of a run: whether a name is the same file as another, and whether it can be
// written, decided without leaving anything behind.
#pragma once

#include <string>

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
