// The one "not given" mark of the program: an integer or real setting that still holds it was
// not set by the user (options, starting values, the indel frequency).
#pragma once

constexpr int kUnsetInt = -28091980;
constexpr double kUnsetDouble = -28091980.0;
