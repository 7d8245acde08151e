// Reading files whose length is bounded: devices, pipes and other special files are refused
// before they are opened (reading /dev/zero would never end, opening a pipe waits for a
// writer), and no whole file or single line read may grow past a limit.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

// What `path` is when it is no regular file: "a directory", "a pipe (FIFO)", "a device" or "not
// a regular file"; "" for a regular file or a name that does not exist (opening it says so).
std::string specialFileKind(const std::string& path);

// Reads the whole regular file `path` into `text`. False with `why` ("is a device", "cannot be
// opened", "is longer than 64 MB") when it is special, cannot be opened or holds more than
// `maxBytes` bytes.
bool readBoundedFile(const std::string& path, std::size_t maxBytes, std::string* text,
                     std::string* why);

// std::getline that gives up on a line longer than `maxBytes` bytes: false at the end of the
// input, and false with `tooLong` set for such a line (the rest of the input is not read).
bool getBoundedLine(std::istream& in, std::string& line, std::size_t maxBytes, bool* tooLong);

// "64 MB" for a byte count.
std::string megabytesText(std::size_t bytes);
