// Names the game's tables give as printf-style patterns ("eye%02d.rat", "face%02d_%d.t32", "BGM_%02d").
#pragma once

#include <initializer_list>
#include <string>

// The pattern with its integer conversions replaced by values, in order, and each "%%" by a percent sign.
// Refused (false, out empty) unless the pattern has exactly as many conversions as there are values, each a
// d, i, u, x or X with at most a 0 flag and a width up to 16. The pattern comes from a file, so it never
// reaches a formatter itself: each conversion is formatted on its own.
bool FormatTablePattern(const char* pattern, std::initializer_list<int> values, std::string& out);
