// "Did you mean": the nearest of a list of names to a mistyped one, and the
// case-insensitive comparison that every name of the command line uses.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// ASCII letters folded to lower case; other bytes kept.
std::string LowerAscii(const std::string& s);
bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b);

// Edit distance (insertions, deletions, substitutions and swaps of two
// neighbours), ignoring case.
size_t EditDistance(const std::string& a, const std::string& b);

// The candidate nearest to `typed`, when it is near enough to be a typo (at
// most a third of its letters changed, at least one allowed) and no other
// candidate is as near; otherwise empty.
std::string NearestName(const std::string& typed, const std::vector<std::string>& candidates);

// " (did you mean X?)" for NearestName's answer, or empty.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& candidates);
